/*
 * Converts the stored bytes of one table field into a value for export: a number as its digits,
 * text as UTF-8, a truth value or nothing. exportField picks the route from the field's
 * description and calls the helpers above it, which read dates and decimal text without going
 * through floating point. Bytes that make no sense for their type give nothing and a message in
 * `problem`; a merely empty field gives nothing and no message.
 */
#include "table_tools/exported_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files/le.h"
#include "platform/values/date_time.h"
#include "platform/values/dates.h"

namespace kuvo::tools {
namespace {

using table::FieldDesc;

ExportedValue number(std::string digits) { return {ExportedValue::Kind::kNumber, std::move(digits)}; }
ExportedValue text(std::string utf8) { return {ExportedValue::Kind::kText, std::move(utf8)}; }
ExportedValue nothing() { return {}; }

// Drops blanks and zero bytes from the end. The explicit length 2 matters: without it the set
// would end at its own zero byte and hold just the blank.
std::string_view cutTrailing(std::string_view s) {
  const std::size_t end = s.find_last_not_of(std::string_view(" \0", 2));
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// True for an empty view as well, which storedNumberParts relies on for "5." and ".5".
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The scaled integer `units` / 10^scale as exact decimal text.
std::string scaledText(std::int64_t units, int scale) {
  const bool negative = units < 0;
  // The magnitude as unsigned: the most negative value has no positive twin.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  std::string digits = std::to_string(magnitude);
  if (scale > 0) {
    // Pads so that one digit stands before the point: 5 at scale 4 becomes "00005", then "0.0005".
    if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
  }
  return negative ? "-" + digits : digits;
}

ExportedValue isoDate(std::string_view raw, const FieldDesc& f, std::string& problem) {
  if (raw.find_first_not_of(' ') == std::string_view::npos || raw == "00000000") return nothing();
  // The check guarantees eight digits, so the cuts below stay in range: "20240131" becomes
  // "2024-01-31".
  if (storedDate(raw))
    return text(std::string(raw.substr(0, 4)) + "-" + std::string(raw.substr(4, 2)) + "-" + std::string(raw.substr(6, 2)));
  problem = "field " + f.name + " holds \"" + std::string(raw) + "\", which is no date";
  return nothing();
}

}  // namespace

// Splits the text of a numeric field without converting it, so its digits survive as written: "
// -007.50" gives negative and "7.50". Blank text gives nullopt, as does anything but a sign,
// digits and one point.
std::optional<NumberParts> storedNumberParts(std::string_view raw) {
  const std::size_t start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view s = raw.substr(start, raw.find_last_not_of(' ') - start + 1);
  NumberParts parts;
  if (s.front() == '-' || s.front() == '+') {
    parts.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  // A lone point or sign is refused here. A second point or an exponent lands in one of the two
  // parts and fails the digit test.
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  // Leading zeros go, but one before the point stays ("0.5", not ".5").
  std::size_t first = 0;
  while (first + 1 < whole.size() && whole[first] == '0') ++first;
  parts.zeroFirst = whole.empty();
  // Without decimals the cut stops before the point, so "5." becomes "5".
  parts.digits = s.substr(first, fraction.empty() ? whole.size() - first : std::string_view::npos);
  return parts;
}

// Puts the parts together again; a plus sign is dropped, and ".50" becomes "0.50" with its last
// zero kept.
std::optional<std::string> storedNumber(std::string_view raw) {
  const std::optional<NumberParts> parts = storedNumberParts(raw);
  if (!parts) return std::nullopt;
  std::string out = parts->negative ? "-" : "";
  if (parts->zeroFirst) out += '0';
  out += parts->digits;
  return out;
}

bool storedDate(std::string_view raw) {
  // The length is tested first, because the lines below index eight characters.
  if (raw.size() != 8 || !allDigits(raw)) return false;
  const int y = (raw[0] - '0') * 1000 + (raw[1] - '0') * 100 + (raw[2] - '0') * 10 + (raw[3] - '0');
  const int m = (raw[4] - '0') * 10 + (raw[5] - '0'), d = (raw[6] - '0') * 10 + (raw[7] - '0');
  return table::isValidDate(y, m, d);
}

void appendJsonString(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character.
    // Such bytes go out unchanged, so `value` has to be UTF-8 already.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string base64(std::string_view bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each group of three bytes, a partial group included.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned stop a high byte from spreading its sign bit over its neighbours.
    const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. They are filled up with zero bits and the missing characters
  // become "=": "M" gives "TQ==", "Ma" gives "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The order of the tests matters: null first, then memo fields, whose raw bytes are not the value
// itself, then the dBASE 7 binary forms, which share type letters with little-endian fields below.
// A field whose width does not suit its type leaves the switch and is exported as text.
ExportedValue exportField(table::Table& table, int index, const CodePageText& codePage, std::string& problem) {
  const FieldDesc& f = table.fieldDesc(index);
  if (table.fieldNull(index)) return nothing();
  const std::string_view raw = table.rawField(index);
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  const bool binary8 = raw.size() == 8;
  if (f.inMemoFile) {
    if (!table.hasMemo(index)) {
      // No memo is normal for an empty field, so a message is set just for a damaged one.
      if (table.fieldDamaged(index)) problem = "field " + f.name + " points at no memo";
      return nothing();
    }
    const std::string memo = table.fieldValue(index).asText();
    return text(f.binaryMemo ? base64(memo) : codePage.toUtf8(memo));
  }
  if (f.sortableBinary) {  // dBASE 7's I, +, O and @
    if (f.type == '@') {
      const table::DateTime dt = table::dbase7Timestamp(raw);
      return dt.date == 0 ? nothing() : text(table::dateTimeExportText(dt));
    }
    const table::Value v = table.fieldValue(index);
    // The exact decimal is preferred; a double without one is written in the shortest form that
    // reads back the same.
    if (const auto exact = v.exactNumber()) return number(exact->text());
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v.asNumber());
    return number(std::string(buf, result.ptr));
  }
  switch (f.type) {
    case 'N':
    case 'F':
      if (raw.find_first_not_of(' ') == std::string_view::npos) return nothing();
      if (auto digits = storedNumber(raw)) return number(std::move(*digits));
      problem = "field " + f.name + " holds \"" + std::string(raw) + "\", which is no number";
      return nothing();
    case 'I':
      // The width test keeps the four-byte read inside the field.
      if (raw.size() == 4) return number(std::to_string(static_cast<std::int32_t>(table::le32(p))));
      break;
    case 'Y':
      // The stored integer counts ten-thousandths: 125000 is written as "12.5000".
      if (binary8) return number(scaledText(static_cast<std::int64_t>(table::le64(p)), 4));
      break;
    case 'B':
      if (binary8) {
        double d;
        const std::uint64_t bits = table::le64(p);
        // Copies the bit pattern into the double; a pointer cast would break the aliasing rules.
        std::memcpy(&d, &bits, sizeof d);
        // JSON numbers have no form for NaN or infinity.
        if (!std::isfinite(d)) {
          problem = "field " + f.name + " holds no finite number";
          return nothing();
        }
        char buf[32];
        const auto result = std::to_chars(buf, buf + sizeof buf, d);
        std::string digits(buf, result.ptr);
        // JSON has no "1e+20"-free form requirement, but it does need a
        // digit before any exponent: to_chars gives one.
        return number(std::move(digits));
      }
      break;
    case 'D': return isoDate(raw, f, problem);
    case 'T':
      if (binary8) {
        // Both halves zero mean an empty date-time, so this must come before the conversion, whose
        // zero date is reported as a problem.
        if (table::le32(p) == 0 && table::le32(p + 4) == 0) return nothing();
        const table::DateTime dt = table::dateTimeOfJulian(table::le32(p), table::le32(p + 4));
        if (dt.date == 0) {
          problem = "field " + f.name + " holds no date-time";
          return nothing();
        }
        return text(table::dateTimeExportText(dt));
      }
      // A field of another width: blank is empty, other content goes out as text.
      if (raw.find_first_not_of(' ') == std::string_view::npos) return nothing();
      break;
    case 'L': {
      const char c = raw.empty() ? ' ' : raw[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return {ExportedValue::Kind::kTrue, {}};
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return {ExportedValue::Kind::kFalse, {}};
      // A blank, "?" or other letter is neither true nor false.
      return nothing();
    }
    case 'V': return text(codePage.toUtf8(cutTrailing(table.fieldValue(index).asText())));
    case 'Q': {
      // Only the stored bytes: a short value's length is in the last byte,
      // which with the padding before it is no part of the value.
      std::string_view bytes = raw;
      // The length byte is capped at the bytes before it: in a 10-byte field a last byte of 3
      // gives 3 bytes, one of 200 gives 9.
      if (table.fieldShort(index) && !raw.empty())
        bytes = raw.substr(0, std::min<std::size_t>(p[raw.size() - 1], raw.size() - 1));
      return text(base64(bytes));
    }
    default: break;
  }
  // Character fields end here, along with types that have no case above.
  return text(codePage.toUtf8(cutTrailing(raw)));
}

}  // namespace kuvo::tools
