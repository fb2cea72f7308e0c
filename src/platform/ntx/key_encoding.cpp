#include "platform/ntx/key_encoding.h"

#include <cstdio>

#include "platform/files/errors.h"
#include "platform/values/number_text.h"

namespace kuvo::table {

std::string encodeKey(const Value& value, int length, int decimals) {
  const auto width = static_cast<std::size_t>(length);
  switch (value.type()) {
    case Value::Type::kText:
    case Value::Type::kMemo: {
      std::string key = value.asText();
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kDate: {
      std::string key(8, ' ');
      if (value.asDate() != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08d", value.asDate());
        key = buf;
      }
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kLogical: {
      std::string key(value.asLogical() ? "T" : "F");
      key.resize(width, ' ');
      return key;
    }
    case Value::Type::kNumber: {
      auto text = formatNumber(value, length, decimals);
      if (!text) throw StoreRefused("the number does not fit the index key of " + std::to_string(length) + " positions");
      std::string key = *text;
      bool negative = false;
      for (char& c : key) {
        if (c == ' ') c = '0';
        else if (c == '-') {
          c = '0';
          negative = true;
        } else {
          break;
        }
      }
      if (negative)
        for (char& c : key) c = static_cast<char>(0x5C - c);
      return key;
    }
    case Value::Type::kNil: break;
  }
  throw StoreRefused("an index key needs a text, number, date or logical value");
}

}  // namespace kuvo::table
