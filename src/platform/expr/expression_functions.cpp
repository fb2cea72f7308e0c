// The functions of the expression language, one table: each entry's name,
// its arguments and its implementation together.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/expr/expression_node.h"
#include "platform/files/errors.h"
#include "platform/values/date_text.h"
#include "platform/values/number_shape.h"
#include "platform/values/number_text.h"
#include "platform/text/blanks.h"

namespace kuvo::table::expr {
namespace {

int count(double n) { return n < 0 ? 0 : n > 65535 ? 65535 : static_cast<int>(n); }

// text:: means the namespace here although expr also has a function called text: C++ passes over
// functions when it looks up a name before "::".
std::string trimRight(std::string_view s) { return std::string(text::trimRight(s)); }
std::string trimLeft(std::string_view s) { return std::string(text::trimLeft(s)); }

// An empty date becomes eight blanks, so the width of a key stays 8 and empty dates sort before
// all digits. Other dates sort as text in calendar order.
std::string dtos(std::int32_t d) {
  if (d == 0) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", d);
  return buf;
}

Value str(const CallArgs& a, bool zeros) {
  // Each a[i] evaluates its argument anew, so the value is taken once and kept.
  const Value x = a[0];
  number(x, "STR");
  int width = 10, decimals = 0;
  // Only a bare field as the sole argument brings its own width and decimals. STR(f, 8) takes 8
  // and no decimals, whatever the field has.
  if (a.size() == 1 && a.fieldOf(0) != 0) {
    const NumberShape shape = numberShape(a.record().fieldDesc(a.fieldOf(0)));
    width = shape.width;
    decimals = shape.decimals;
  }
  if (a.size() >= 2) width = count(number(a[1], "STR"));
  if (a.size() >= 3) decimals = count(number(a[2], "STR"));
  std::string s = strOf(x, width, decimals);
  if (zeros) {
    const bool negative = s.find('-') != std::string::npos;
    std::erase(s, '-');
    for (char& c : s)
      if (c == ' ') c = '0';
    if (negative && !s.empty()) s[0] = '-';
  }
  return Value::text(s);
}

enum class Side { kRight, kLeft, kCentre };

// Numbers are padded as whole numbers without leading blanks. What is neither text nor number must
// pass as a date, or date() refuses it.
Value pad(const CallArgs& a, Side side) {
  const Value v = a[0];
  const std::string s = v.isText()                          ? v.asText()
                        : v.type() == Value::Type::kNumber ? trimLeft(strOf(v, 20, 0))
                                                            : dateText(date(v, "PAD"));
  const auto width = static_cast<std::size_t>(count(number(a[1], "PAD")));
  // The added blank makes sure there is a first byte, so an empty fill text means blanks.
  const char fill = a.size() >= 3 ? (text(a[2], "PAD") + " ")[0] : ' ';
  // A text that is too long is cut: PADL keeps its end, the others its beginning, so width 3 turns
  // "12345" into "345" or "123". Past this line the gap is at least 1, and the subtraction below
  // cannot wrap around.
  if (s.size() >= width) return Value::text(side == Side::kLeft ? s.substr(s.size() - width) : s.substr(0, width));
  const std::size_t gap = width - s.size();
  switch (side) {
    case Side::kRight: return Value::text(s + std::string(gap, fill));
    case Side::kLeft: return Value::text(std::string(gap, fill) + s);
    case Side::kCentre: break;
  }
  // An odd gap puts the extra byte on the right: "AB" in width 5 gets one fill byte before it and
  // two after.
  return Value::text(std::string(gap / 2, fill) + s + std::string(gap - gap / 2, fill));
}

Value substr(const CallArgs& a) {
  // The copy is needed: a[0] is a temporary that is gone after this statement.
  const std::string s = text(a[0], "SUBSTR");
  long start = clampedLong(number(a[1], "SUBSTR"));
  // A negative start counts from the end: -2 in "ABCDE" becomes 5 - 2 + 1 = 4 and gives "DE".
  // Zero, or a start still before the text, is moved to 1 below.
  if (start < 0) start = static_cast<long>(s.size()) + start + 1;
  if (start < 1) start = 1;
  // std::string::substr throws when the position lies past the end, so such a start is answered
  // here. An empty text always leaves at this point.
  if (static_cast<std::size_t>(start) > s.size()) return Value::text("");
  const std::size_t len = a.size() >= 3 ? static_cast<std::size_t>(count(number(a[2], "SUBSTR"))) : std::string::npos;
  return Value::text(s.substr(static_cast<std::size_t>(start - 1), len));
}

// Turns the sort order around, so that an ascending index lists the highest first. Each byte c
// becomes 256 - c: "A" goes from 65 to 191 and "B" from 66 to 190. The modulo keeps byte 0 at 0,
// and a second DESCEND restores the text. Dates and logicals are refused.
Value descend(const CallArgs& a) {
  const Value v = a[0];
  if (v.isText()) {
    std::string s = v.asText();
    for (char& c : s) c = static_cast<char>((256 - static_cast<unsigned char>(c)) % 256);
    return Value::text(s);
  }
  if (v.type() == Value::Type::kNumber)
    return v.exactNumber() ? Value::number(v.exactNumber()->negated()) : Value::number(-v.asNumber());
  typeError("DESCEND");
}

Value ctod(const CallArgs& a) {
  return Value::date(dateFromText(text(a[0], "CTOD"), kClassicCenturyMiddle));
}

// False and nil count as empty, like zero and the empty date. A text is empty when it holds
// nothing but blanks, tabs and line ends; a zero byte is content.
Value empty(const CallArgs& a) {
  const Value v = a[0];
  switch (v.type()) {
    case Value::Type::kNumber: return Value::logical(v.asNumber() == 0);
    case Value::Type::kDate: return Value::logical(v.asDate() == 0);
    case Value::Type::kLogical: return Value::logical(!v.asLogical());
    case Value::Type::kNil: return Value::logical(true);
    default: return Value::logical(v.asText().find_first_not_of(" \r\n\t") == std::string::npos);
  }
}

Value iif(const CallArgs& a) {
  const Value c = a[0];
  if (c.type() != Value::Type::kLogical) typeError("IIF");
  return c.asLogical() ? a[1] : a[2];
}

// The size is tested before each copy, so the result may pass 65535 by less than one copy: 10
// bytes repeated 10000 times stop at 6554 copies, 65540 bytes.
Value replicate(const CallArgs& a) {
  const std::string s = text(a[0], "REPLICATE");
  std::string out;
  const int times = count(number(a[1], "REPLICATE"));
  for (int i = 0; i < times && out.size() < 65535; ++i) out += s;
  return Value::text(out);
}

Value lower(const CallArgs& a) {
  std::string s = text(a[0], "LOWER");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Value::text(s);
}

Value right(const CallArgs& a) {
  const std::string s = text(a[0], "RIGHT");
  // Without the minimum, RIGHT("ABC", 5) would subtract 5 from 3 and wrap around; with it the
  // whole text comes back.
  const auto k = std::min<std::size_t>(static_cast<std::size_t>(count(number(a[1], "RIGHT"))), s.size());
  return Value::text(s.substr(s.size() - k));
}

// TTOC(t, 1): "YYYYMMDDhhmmss", the form index keys use; TTOC(t): the
// shown date and time. Dates are taken at midnight; a date-time field's
// value carries its exact date-time (its shown text alone could not give
// the century).
Value ttoc(const CallArgs& a) {
  const DateTime t = a[0].asDateTime() ? *a[0].asDateTime() : DateTime{date(a[0], "TTOC"), 0};
  const int form = a.size() >= 2 ? static_cast<int>(number(a[1], "TTOC")) : 0;
  if (form == 1) return Value::text(dateTimeKey(t).substr(0, 14));
  return Value::text(dateTimeText(t));
}

// BINTOC(n [, size]): n as a size-byte (1, 2, 4 or 8) big-endian integer
// with its sign bit flipped, so that the bytes sort as the numbers do.
Value bintoc(const CallArgs& a) {
  const double n = number(a[0], "BINTOC");
  const int size = a.size() >= 2 ? static_cast<int>(number(a[1], "BINTOC")) : 4;
  if (size != 1 && size != 2 && size != 4 && size != 8) throw ExpressionError("BINTOC takes a size of 1, 2, 4 or 8");
  const double high = std::ldexp(1.0, 8 * size - 1);  // 2^(bits - 1)
  // Size 1 takes -128 up to, but not including, 128. Written as a negation, the test refuses NaN
  // too, and it must come before the conversion below, which is undefined for values out of range.
  if (!(n >= -high && n < high)) throw ExpressionError("BINTOC: the number does not fit " + std::to_string(size) + " bytes");
  const auto whole = static_cast<long long>(std::trunc(n));
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  // With size 1, -1 is FF and becomes 7F, 0 becomes 80 and 1 becomes 81, in rising order. A
  // negative number also has its higher bytes set, but the loop writes only the low `size` bytes,
  // the highest of them first.
  const std::uint64_t bits = (static_cast<std::uint64_t>(whole) ^ sign);
  std::string out(static_cast<std::size_t>(size), '\0');
  for (int i = 0; i < size; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * (size - 1 - i)));
  return Value::text(out);
}

// Names must be in capitals, as findFunction compares them exactly. The argument counts matter to
// the code behind them: iif reads a[2] and pad reads a[1] without asking size(), so a lower
// minimum needs a test there. prefixOf knows UPPER, LEFT and SUBSTR by these names and relies on
// what they do.
const Function kFunctions[] = {
    {"UPPER", 1, 1, [](const CallArgs& a) { return Value::text(upperAscii(text(a[0], "UPPER"))); }},
    {"LOWER", 1, 1, lower},
    {"STR", 1, 3, [](const CallArgs& a) { return str(a, false); }},
    {"STRZERO", 1, 3, [](const CallArgs& a) { return str(a, true); }},
    {"DTOS", 1, 1, [](const CallArgs& a) { return Value::text(dtos(date(a[0], "DTOS"))); }},
    {"DTOC", 1, 1, [](const CallArgs& a) { return Value::text(dateText(date(a[0], "DTOC"))); }},
    {"SUBSTR", 2, 3, substr},
    {"LEFT", 2, 2,
     [](const CallArgs& a) {
       return Value::text(text(a[0], "LEFT").substr(0, static_cast<std::size_t>(count(number(a[1], "LEFT")))));
     }},
    {"RIGHT", 2, 2, right},
    {"TRIM", 1, 1, [](const CallArgs& a) { return Value::text(trimRight(text(a[0], "TRIM"))); }},
    {"RTRIM", 1, 1, [](const CallArgs& a) { return Value::text(trimRight(text(a[0], "TRIM"))); }},
    {"LTRIM", 1, 1, [](const CallArgs& a) { return Value::text(trimLeft(text(a[0], "LTRIM"))); }},
    {"ALLTRIM", 1, 1, [](const CallArgs& a) { return Value::text(std::string(text::trim(text(a[0], "ALLTRIM")))); }},
    {"VAL", 1, 1, [](const CallArgs& a) { return Value::number(parseNumber(text(a[0], "VAL"))); }},
    {"IIF", 3, 3, iif},
    {"IF", 3, 3, iif},
    {"DESCEND", 1, 1, descend},
    {"RECNO", 0, 0, [](const CallArgs& a) { return Value::number(a.record().recno()); }},
    {"PADR", 2, 3, [](const CallArgs& a) { return pad(a, Side::kRight); }},
    {"PADL", 2, 3, [](const CallArgs& a) { return pad(a, Side::kLeft); }},
    {"PADC", 2, 3, [](const CallArgs& a) { return pad(a, Side::kCentre); }},
    {"SPACE", 1, 1,
     [](const CallArgs& a) {
       return Value::text(std::string(static_cast<std::size_t>(count(number(a[0], "SPACE"))), ' '));
     }},
    {"REPLICATE", 2, 2, replicate},
    {"CHR", 1, 1,
     [](const CallArgs& a) {
       // Only the low byte counts, so 321 gives the same as 65, "A". CHR(0) is a text of one zero
       // byte, not an empty one.
       return Value::text(std::string(1, static_cast<char>(static_cast<int>(number(a[0], "CHR")) & 0xFF)));
     }},
    {"YEAR", 1, 1, [](const CallArgs& a) { return Value::number(date(a[0], "YEAR") / 10000); }},
    {"MONTH", 1, 1, [](const CallArgs& a) { return Value::number((date(a[0], "MONTH") / 100) % 100); }},
    {"DAY", 1, 1, [](const CallArgs& a) { return Value::number(date(a[0], "DAY") % 100); }},
    {"LEN", 1, 1, [](const CallArgs& a) { return Value::number(static_cast<double>(text(a[0], "LEN").size())); }},
    {"ASC", 1, 1,
     [](const CallArgs& a) {
       const std::string s = text(a[0], "ASC");
       // Without the cast, a byte above 127 would come out negative where char is signed.
       return Value::number(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
     }},
    {"DELETED", 0, 0, [](const CallArgs& a) { return Value::logical(a.record().deleted()); }},
    {"CTOD", 1, 1, ctod},
    {"EMPTY", 1, 1, empty},
    {"TTOC", 1, 2, ttoc},
    {"BINTOC", 1, 2, bintoc},
};

}  // namespace

// The pointer leads into a static table, so a tree node can keep it for as long as the program
// runs.
const Function* findFunction(std::string_view upperName) {
  for (const Function& f : kFunctions)
    if (upperName == f.name) return &f;
  return nullptr;
}

}  // namespace kuvo::table::expr
