/*
 * Converts between a field's stored bytes and its Value, keeping no state between calls. Reading
 * tries the sortable big-endian forms first, then the little-endian binaries whose width fits
 * their type, and last the text forms, so a binary type of an unexpected width ends up as plain
 * text. Writing checks the value's type first, then whether it fits, and refuses with StoreRefused
 * before any bytes are returned. A V field needs one bit more than its bytes can hold, so that bit
 * travels beside them: out of encodeValue in EncodedField, into decodeField as an argument.
 */
#include "platform/dbf/field_codec.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/le.h"
#include "platform/values/date_time.h"
#include "platform/values/number_text.h"

namespace kuvo::table {
namespace {

const char* typeName(char type) {
  switch (type) {
    case 'C': case 'V': return "text";
    case 'N': case 'F': case 'I': case 'Y': case 'B': case 'O': case '+': return "number";
    case 'D': return "date";
    case 'T': case '@': return "date and time";
    case 'L': return "logical";
    case 'M': return "memo text";
    default: return "value";
  }
}

// A raw value that is not 8 bytes wide comes back as text. Within 8 bytes a single character that
// is no digit makes the whole date empty, which is how blanks read. "20240115" splits into 2024, 1
// and 15.
Value decodeDate(std::string_view raw) {
  if (raw.size() != 8) return Value::text(std::string(raw));
  int y = 0, m = 0, d = 0;
  for (int i = 0; i < 8; ++i) {
    char c = raw[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return Value::date(0);
    int digit = c - '0';
    if (i < 4) y = y * 10 + digit;
    else if (i < 6) m = m * 10 + digit;
    else d = d * 10 + digit;
  }
  return Value::date(makeDate(y, m, d));
}

const std::uint8_t* bytesOf(std::string_view raw) { return reinterpret_cast<const std::uint8_t*>(raw.data()); }

// The letter alone does not decide: a B field of 10 bytes is not a double and takes the text path
// in decodeField and blankBytes. T is here too, as its two longs need the same zero-filled blank.
bool binaryNumber(const FieldDesc& f) {
  return (f.type == 'I' && f.length == 4) || ((f.type == 'Y' || f.type == 'B' || f.type == 'T') && f.length == 8);
}

std::uint64_t be64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4);
}

// A dBASE 7 long: big-endian with its sign bit flipped.
std::int32_t sortableLong(const std::uint8_t* p) { return static_cast<std::int32_t>(be32(p) ^ 0x80000000u); }

// dBASE 7's binary fields (FieldDesc::sortableBinary). The published
// layout gives the long (I, +) as big-endian with the sign bit flipped.
// For the double (O) and the timestamp (@) it gives no byte order; they
// are read as other readers of these tables read them, which no table of
// dBASE 7's own could be checked against here: the double big-endian,
// its sign bit set when positive and every bit inverted when negative;
// the timestamp as two such longs, the Julian day number and the
// milliseconds since midnight.
Value decodeSortable(const FieldDesc& f, std::string_view raw) {
  const std::uint8_t* p = bytesOf(raw);
  switch (f.type) {
    case 'O': {
      std::uint64_t bits = be64(p);
      if (bits == 0) return Value::number(0.0);  // an empty value
      // 1.0 is stored as BF F0 and six zero bytes: the top bit is set, so clearing it gives
      // 3FF0000000000000. -1.0 is stored as 40 0F and six FF bytes: the top bit is clear, so
      // inverting everything gives BFF0000000000000.
      bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value::number(std::isfinite(d) ? d : 0.0);
    }
    case '@': return Value::text(dateTimeText(dbase7Timestamp(raw)));
    default:  // I, +; all zeros (the smallest long) are taken as empty, as a new record holds them
      if (raw.find_first_not_of('\0') == std::string_view::npos) return Value::number(Decimal::ofInteger(0));
      // 80 00 00 07 reads as 7, and 7F FF FF FF as -1.
      return Value::number(Decimal::ofInteger(sortableLong(p)));
  }
}

}  // namespace

DateTime dbase7Timestamp(std::string_view raw) {
  if (raw.size() != 8 || raw.find_first_not_of('\0') == std::string_view::npos) return {};
  const std::int32_t day = sortableLong(bytesOf(raw)), millis = sortableLong(bytesOf(raw) + 4);
  // Checked while both are still signed: the casts below would turn a negative day or time into a
  // huge positive one.
  if (day <= 0 || millis < 0) return {};
  return dateTimeOfJulian(static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(millis));
}

Value decodeField(const FieldDesc& f, std::string_view raw, bool shortValue) {
  if (f.sortableBinary && raw.size() == static_cast<std::size_t>(f.length)) return decodeSortable(f, raw);
  if (binaryNumber(f) && raw.size() == static_cast<std::size_t>(f.length)) {
    const std::uint8_t* p = bytesOf(raw);
    switch (f.type) {
      case 'I': return Value::number(Decimal::ofInteger(static_cast<std::int32_t>(le32(p))));
      // Stored units of 12345 read as 1.2345.
      case 'Y': return Value::number(Decimal::ofScaled(static_cast<std::int64_t>(le64(p)), 4));
      case 'B': {
        double d;
        const std::uint64_t bits = le64(p);
        std::memcpy(&d, &bits, sizeof d);
        // NaN and the infinities read as 0, so damaged bytes put no such value into later
        // arithmetic.
        return Value::number(std::isfinite(d) ? d : 0.0);
      }
      default: {  // T; blanks are an empty date-time too
        // Taken as numbers, eight blanks would be day 538976288 (0x20202020), so they are caught
        // before the two longs are read.
        if (raw.find_first_not_of(' ') == std::string_view::npos) return Value::dateTime({});
        return Value::dateTime(dateTimeOfJulian(le32(p), le32(p + 4)));
      }
    }
  }
  switch (f.type) {
    case 'N':
    case 'F':
      // Such a wide field, when it cannot be written, shows its characters as they stand instead
      // of being parsed. A writable one of the same width is still a number.
      if (!f.writable && f.length > 20) return Value::text(std::string(raw));
      return Value::number(parseNumber(raw));
    case 'D': return decodeDate(raw);
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      // There is no third state: '?', a blank and an empty raw value read as false, like F and N.
      return Value::logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case 'V': {
      std::string text(raw);
      if (shortValue && !raw.empty()) {
        // The cast to unsigned keeps a length above 127 from turning negative where char is
        // signed. The minimum below holds a damaged length inside the field: 200 in a field of 10
        // yields the 9 bytes before the length byte.
        const auto length = static_cast<std::size_t>(static_cast<std::uint8_t>(raw.back()));
        text = std::string(raw.substr(0, std::min(length, raw.size() - 1)));
        text.resize(raw.size(), ' ');
      }
      return Value::text(std::move(text));
    }
    default: return Value::text(std::string(raw));
  }
}

std::string blankBytes(const FieldDesc& f) {
  const auto width = static_cast<std::size_t>(f.length);
  if (binaryNumber(f)) return std::string(width, '\0');
  if (f.inMemoFile && f.length == 4) return std::string(4, '\0');
  if (f.type == 'Q') return std::string(width, '\0');
  return std::string(width, ' ');
}

EncodedField encodeValue(const FieldDesc& f, const Value& value, const std::string& where, int nearYear) {
  auto wrongType = [&]() {
    return StoreRefused(where + ": field " + f.name + " needs a " + typeName(f.type) + " value");
  };
  auto tooBig = [&](const std::string& limits) {
    const std::string shown = value.exactNumber() ? value.exactNumber()->text() : std::to_string(value.asNumber());
    return StoreRefused(where + ": the number " + shown + " does not fit field " + f.name + " (" + limits + ")");
  };
  const auto width = static_cast<std::size_t>(f.length);
  EncodedField out;
  switch (f.type) {
    case 'C': {
      if (!value.isText()) throw wrongType();
      out.bytes = value.asText();
      // Text longer than the field is cut without an error; shorter text is padded.
      out.bytes.resize(width, ' ');
      return out;
    }
    case 'V': {
      if (!value.isText()) throw wrongType();
      std::string text = value.asText();
      // The cut comes before the trim, so blanks that end up last after the cut are dropped too.
      // decodeField pads to the width again, so trailing blanks make no difference to the value
      // read.
      if (text.size() > width) text.resize(width);
      const std::size_t end = text.find_last_not_of(' ');
      text.resize(end == std::string::npos ? 0 : end + 1);
      out.shortValue = text.size() < width;
      out.bytes = text;
      out.bytes.resize(width, ' ');
      // The last byte is free because the text is shorter than the field. "abc" in a field of 10
      // becomes abc, six blanks and the byte 3; text of blanks alone gets the length 0. Text that
      // fills the field has no length byte, and shortValue stays false to say so.
      if (out.shortValue) out.bytes.back() = static_cast<char>(text.size());
      return out;
    }
    case 'N':
    case 'F': {
      if (value.type() != Value::Type::kNumber) throw wrongType();
      // Unlike text, a number that does not fit is refused, not cut.
      auto text = formatNumber(value, f.length, f.decimals);
      if (!text)
        throw tooBig(std::to_string(f.length) + " positions, " + std::to_string(f.decimals) + " decimals");
      out.bytes = *text;
      return out;
    }
    case 'I':
    case 'Y': {
      if (value.type() != Value::Type::kNumber) throw wrongType();
      const int scale = f.type == 'Y' ? 4 : 0;
      const std::optional<Decimal> exact = value.exactNumber() ? value.exactNumber() : Decimal::ofDouble(value.asNumber());
      std::optional<std::int64_t> units;
      if (exact && exact->rounded(scale) == *exact) units = exact->scaledUnits(scale);
      if (!units || (f.type == 'I' && (*units < INT32_MIN || *units > INT32_MAX)))
        throw tooBig(f.type == 'I' ? "whole numbers from -2147483648 to 2147483647"
                                   : "from -922337203685477.5808 to 922337203685477.5807, 4 decimals");
      out.bytes.assign(width, '\0');
      auto* p = reinterpret_cast<std::uint8_t*>(out.bytes.data());
      if (f.type == 'I') putLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(*units)));
      else putLe64(p, static_cast<std::uint64_t>(*units));
      return out;
    }
    case 'B': {
      if (value.type() != Value::Type::kNumber) throw wrongType();
      // Converting to the nearest double is accepted here, so a decimal such as 0.1 is stored
      // although a double cannot hold it exactly.
      const double d = value.exactNumber() ? value.exactNumber()->toDouble() : value.asNumber();
      if (!std::isfinite(d)) throw tooBig("a double");
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof d);
      out.bytes.assign(width, '\0');
      putLe64(reinterpret_cast<std::uint8_t*>(out.bytes.data()), bits);
      return out;
    }
    case 'T': {
      if (!value.isText()) throw wrongType();
      // A date-time read from a field goes back exact, milliseconds and all.
      const std::optional<DateTime> dt =
          value.asDateTime() ? value.asDateTime() : dateTimeFromText(value.asText(), nearYear);
      if (!dt)
        throw StoreRefused(where + ": \"" + value.asText() + "\" is not a date and time (dd-mm-yy hh:mm:ss); field " +
                           f.name + " keeps its value");
      out.bytes.assign(width, '\0');
      auto* p = reinterpret_cast<std::uint8_t*>(out.bytes.data());
      putLe32(p, julianOf(dt->date));
      // An empty date takes no time of day with it, so a stray time cannot make an empty date-time
      // look filled.
      putLe32(p + 4, dt->date == 0 ? 0 : static_cast<std::uint32_t>(dt->millis));
      return out;
    }
    case 'D': {
      if (value.type() != Value::Type::kDate) throw wrongType();
      // The empty date is stored as blanks, since 0 would fail the check below.
      if (value.asDate() == 0) {
        out.bytes.assign(8, ' ');
        return out;
      }
      const int d = value.asDate();
      // 20240230 splits into 2024, 2 and 30 and is refused.
      if (!isValidDate(d / 10000, (d / 100) % 100, d % 100))
        throw StoreRefused(where + ": " + std::to_string(d) + " is not a date; field " + f.name + " keeps its value");
      char buf[16];
      // The zero padding keeps years before 1000 at eight characters: 9991231 becomes "09991231".
      std::snprintf(buf, sizeof buf, "%08d", value.asDate());
      out.bytes = buf;
      return out;
    }
    case 'L':
      if (value.type() != Value::Type::kLogical) throw wrongType();
      out.bytes = value.asLogical() ? "T" : "F";
      return out;
    case 'M':
      if (!value.isText()) throw wrongType();
      return out;  // the table writes the memo and its pointer
    // Types without a case above, such as O, + and @, can be read but not stored.
    default: throw wrongType();
  }
}

}  // namespace kuvo::table
