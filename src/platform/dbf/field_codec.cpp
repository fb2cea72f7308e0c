#include "platform/dbf/field_codec.h"

#include <cstdio>

#include "platform/files/errors.h"
#include "platform/values/number_text.h"

namespace kuvo::table {
namespace {

const char* typeName(char type) {
  switch (type) {
    case 'C': return "text";
    case 'N': case 'F': return "number";
    case 'D': return "date";
    case 'L': return "logical";
    case 'M': return "memo text";
    default: return "value";
  }
}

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

}  // namespace

Value decodeField(const FieldDesc& f, std::string_view raw) {
  switch (f.type) {
    case 'N':
    case 'F':
      if (!f.writable && f.type == 'N' && f.length > 20) return Value::text(std::string(raw));
      return Value::number(parseNumber(raw));
    case 'D': return decodeDate(raw);
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      return Value::logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default: return Value::text(std::string(raw));
  }
}

std::string encodeField(const FieldDesc& f, const Value& value, const std::string& where) {
  auto wrongType = [&]() {
    return StoreRefused(where + ": field " + f.name + " needs a " + typeName(f.type) + " value");
  };
  const auto width = static_cast<std::size_t>(f.length);
  switch (f.type) {
    case 'C': {
      if (!value.isText()) throw wrongType();
      std::string s = value.asText();
      s.resize(width, ' ');
      return s;
    }
    case 'N':
    case 'F': {
      if (value.type() != Value::Type::kNumber) throw wrongType();
      auto text = formatNumber(value, f.length, f.decimals);
      if (!text) {
        const std::string shown = value.exactNumber() ? value.exactNumber()->text() : std::to_string(value.asNumber());
        throw StoreRefused(where + ": the number " + shown + " does not fit field " + f.name + " (" +
                           std::to_string(f.length) + " positions, " + std::to_string(f.decimals) + " decimals)");
      }
      return *text;
    }
    case 'D': {
      if (value.type() != Value::Type::kDate) throw wrongType();
      if (value.asDate() == 0) return std::string(8, ' ');
      const int d = value.asDate();
      if (!isValidDate(d / 10000, (d / 100) % 100, d % 100))
        throw StoreRefused(where + ": " + std::to_string(d) + " is not a date; field " + f.name + " keeps its value");
      char buf[16];
      std::snprintf(buf, sizeof buf, "%08d", value.asDate());
      return buf;
    }
    case 'L':
      if (value.type() != Value::Type::kLogical) throw wrongType();
      return value.asLogical() ? "T" : "F";
    case 'M':
      if (!value.isText()) throw wrongType();
      return {};  // the table writes the memo and its pointer
    default: throw wrongType();
  }
}

}  // namespace kuvo::table
