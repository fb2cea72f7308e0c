#include "platform/dbf/dbf_header.h"

#include <cstring>
#include <set>
#include <string_view>

#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table {
namespace {

constexpr std::uint8_t kSystemField = 0x01;
constexpr std::uint8_t kNullable = 0x02;
constexpr std::uint8_t kAutoIncrement = 0x0C;

bool validNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool knownType(char t) { return std::string_view("CNFDLMIYBTVQGPW0").find(t) != std::string_view::npos; }

// What this program does with a field of its type and size in a table of
// `kind`: whether it stores into it, and whether its value lies in the
// memo file.
void classify(FieldDesc& f, const TableKind& kind) {
  const bool pointer = f.length == 10 || (kind.visualFoxPro && f.length == 4);
  switch (f.type) {
    case 'C': case 'L': case 'V': break;
    case 'N': case 'F': f.writable = f.length <= 20 && f.decimals < f.length; break;
    case 'D': f.writable = f.length == 8; break;
    case 'M':
      f.inMemoFile = pointer && !kind.readOnly;
      f.writable = f.inMemoFile;  // another size, or an unknown memo file: shown raw
      break;
    case 'B':
      if (f.length == 8) break;  // a Visual FoxPro double
      [[fallthrough]];           // a dBASE IV binary memo
    case 'G': case 'P': case 'W':
      f.inMemoFile = pointer && !kind.readOnly;
      f.binaryMemo = true;
      f.writable = false;
      break;
    case 'I': f.writable = f.length == 4; break;
    case 'Y': case 'T': f.writable = f.length == 8; break;
    default: f.writable = false; break;  // Q: bytes, shown as a marker
  }
  if (f.autoIncrement) f.writable = false;
  if (kind.readOnly) f.writable = false;
}

}  // namespace

std::string DbfHeader::foreignIndexName() const {
  if (kind.memo == MemoLayout::kFoxPro) return ".cdx";
  if (kind.memo == MemoLayout::kDbase4) return ".mdx";
  return ".mdx/.cdx";
}

DbfHeader readDbfHeader(const DbFile& file, const std::string& path) {
  std::uint64_t fileSize = file.size();
  if (fileSize == 0) throw NotATable(path + ": the file is empty, not a table");
  if (fileSize < DbfHeader::kFixedSize)
    throw TruncatedFile(path + ": the file is too short to hold a table header (truncated or not a table)");

  DbfHeader h;
  h.rawHeader.resize(DbfHeader::kFixedSize);
  file.readExact(0, h.rawHeader.data(), DbfHeader::kFixedSize, "the table header");
  const auto* raw = reinterpret_cast<const std::uint8_t*>(h.rawHeader.data());
  h.version = raw[0];
  h.recordCount = le32(raw + 4);
  h.headerLength = le16(raw + 8);
  h.recordLength = le16(raw + 10);

  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", h.version);
  const std::optional<TableKind> kind = tableKindOf(h.version);
  if (!kind) throw NotATable(path + ": not a dBASE table (unknown version byte " + hex + ")");
  h.kind = *kind;
  // Byte 0x02 is also the first byte of the oldest layout of all, whose
  // header this one is not: the checks below tell it apart.
  const std::string oldest = h.version == 0x02 ? std::string(" (or a table of the oldest dBASE layout, which is not supported)") : "";
  // dBASE 7: after the 32 bytes of every header come the language driver's
  // name (32 bytes) and 4 reserved ones; then descriptors of 48 bytes:
  // name (32), type (1), length (1), decimals (1), reserved (2), a
  // production-index flag (1), reserved (2), the next autoincrement value
  // (4), reserved (4). The field-properties area after the end mark lies
  // within the header length and is kept as read.
  const bool dbase7 = h.version == 0x04 || h.version == 0x8C;
  const std::size_t descriptorsAt = dbase7 ? 68 : DbfHeader::kFixedSize;
  const std::size_t descriptorSize = dbase7 ? 48 : DbfHeader::kDescriptorSize;
  const std::size_t nameLength = dbase7 ? 32 : 11;
  const std::size_t typeAt = dbase7 ? 32 : 11;
  if (h.headerLength < descriptorsAt + 1)
    throw NotATable(path + ": not a dBASE table (header length " + std::to_string(h.headerLength) +
                    " is too small to hold the field list)" + oldest);
  if (h.headerLength > fileSize)
    throw TruncatedFile(path + ": the header says " + std::to_string(h.headerLength) +
                        " bytes but the file has only " + std::to_string(fileSize) + " (truncated file)" + oldest);

  h.rawDescriptors.resize(h.headerLength - DbfHeader::kFixedSize);
  file.readExact(DbfHeader::kFixedSize, h.rawDescriptors.data(), h.rawDescriptors.size(), "the field list");

  int offset = 1;
  std::size_t pos = descriptorsAt - DbfHeader::kFixedSize;
  int nullBits = 0;
  const auto* d = reinterpret_cast<const std::uint8_t*>(h.rawDescriptors.data());
  for (;;) {
    if (pos >= h.rawDescriptors.size())
      throw CorruptFile(path + ": the field list has no end mark within the header length" + oldest);
    if (d[pos] == 0x0D) break;
    if (pos + descriptorSize > h.rawDescriptors.size())
      throw CorruptFile(path + ": the field list runs past the header length" + oldest);
    const std::uint8_t* e = d + pos;
    FieldDesc f;
    for (std::size_t i = 0; i < nameLength && e[i] != 0; ++i) f.name += static_cast<char>(e[i]);
    const std::string fieldNo = "field " + std::to_string(h.fields.size() + 1);
    if (f.name.empty()) throw NotATable(path + ": not a dBASE table (" + fieldNo + " has no name)" + oldest);
    for (unsigned char c : f.name)
      if (!validNameChar(c))
        throw NotATable(path + ": not a dBASE table (" + fieldNo + " has an invalid name)" + oldest);
    for (char& c : f.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A name may occur twice (some programs write such tables): each is
    // a column; a name in an expression means the first.
    f.type = static_cast<char>(e[typeAt]);
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    if (!(knownType(f.type) || (dbase7 && (f.type == '+' || f.type == '@' || f.type == 'O')))) {
      char shown[8];
      if (e[typeAt] >= 0x21 && e[typeAt] < 0x7F) std::snprintf(shown, sizeof shown, "'%c'", e[typeAt]);
      else std::snprintf(shown, sizeof shown, "0x%02X", e[typeAt]);
      throw NotATable(path + ": field " + f.name + " has type " + shown + ", which this program does not know" + oldest);
    }
    f.length = e[dbase7 ? 33 : 16];
    f.decimals = e[dbase7 ? 34 : 17];
    if (f.type == 'C' && !dbase7) {
      f.length = e[16] + 256 * e[17];  // wide character fields keep the high byte in the decimals
      f.decimals = 0;
    }
    if (f.length == 0) throw CorruptFile(path + ": field " + f.name + " has length 0");
    f.offset = offset;
    offset += f.length;
    if (h.kind.visualFoxPro) {
      f.flags = e[18];
      if (f.type == '0' || (f.flags & kSystemField)) {
        // The null flags (or another system field): part of the record,
        // never a column.
        if (f.type == '0' && h.nullFlagsLength == 0) {
          h.nullFlagsOffset = f.offset;
          h.nullFlagsLength = f.length;
        }
        pos += DbfHeader::kDescriptorSize;
        continue;
      }
      // Bits of the null flags go to the fields in their order: a V or Q
      // field's length bit first, then the null bit of a nullable field.
      if (f.type == 'V' || f.type == 'Q') {
        f.lengthBit = nullBits++;
      }
      if (f.flags & kNullable) f.nullBit = nullBits++;
      if ((f.flags & kAutoIncrement) == kAutoIncrement && f.type == 'I') {
        f.autoIncrement = true;
        h.autoIncrements.push_back({static_cast<int>(h.fields.size() + 1), DbfHeader::kFixedSize + pos + 19});
      }
    } else if (f.type == '0') {
      throw NotATable(path + ": field " + f.name + " has type '0', which only Visual FoxPro tables have");
    }
    classify(f, h.kind);
    if (dbase7 && (((f.type == 'I' || f.type == '+') && f.length == 4) || ((f.type == 'O' || f.type == '@') && f.length == 8)))
      f.sortableBinary = true;
    if (dbase7) f.writable = false;  // the table is only read
    h.fields.push_back(std::move(f));
    pos += descriptorSize;
  }
  if (h.fields.empty()) throw NotATable(path + ": the table has no fields");
  if (offset != h.recordLength)
    throw CorruptFile(path + ": the record length " + std::to_string(h.recordLength) +
                      " does not match the fields, which need " + std::to_string(offset) + oldest);
  if (DbfHeader::kFixedSize + pos + 1 > h.headerLength)
    throw CorruptFile(path + ": the field list is longer than the header length");
  // The null flags hold exactly the bits handed out above, nothing is
  // guessed: a flags field too short for them (or none at all) leaves
  // nulls and varchar lengths unknowable, and the table is refused.
  if (nullBits > h.nullFlagsLength * 8) {
    const std::string need = std::to_string(nullBits) + (nullBits == 1 ? " bit" : " bits");
    if (h.nullFlagsLength == 0)
      throw CorruptFile(path + ": its nullable and varchar fields need " + need +
                        " of null flags, but the table has no null-flags field");
    throw CorruptFile(path + ": its nullable and varchar fields need " + need + " of null flags, but the null-flags field holds only " +
                      std::to_string(h.nullFlagsLength * 8));
  }

  // The size read again after the header: another program may have
  // appended since the first look (a table only grows while it is shared).
  const std::uint64_t needed = h.headerLength + static_cast<std::uint64_t>(h.recordCount) * h.recordLength;
  if (needed > fileSize) fileSize = file.size();
  if (needed > fileSize)
    throw TruncatedFile(path + ": the header counts " + std::to_string(h.recordCount) + " records (" +
                        std::to_string(needed) + " bytes) but the file has only " + std::to_string(fileSize) +
                        " bytes (truncated file)");

  h.readOnlyDialect = h.kind.readOnly || dbase7;
  h.hasMemoFile = h.version == 0x83 || h.version == 0x8C;
  h.foreignIndex = (raw[28] & 0x01) != 0;
  return h;
}

void stampDate(std::string& rawHeader, int year, int month, int day) {
  rawHeader[1] = static_cast<char>(year % 100);
  rawHeader[2] = static_cast<char>(month);
  rawHeader[3] = static_cast<char>(day);
}

void stampToday(system::Environment& env, std::string& rawHeader) {
  const system::CivilDate today = env.clock().today();
  stampDate(rawHeader, today.year, today.month, today.day);
}

}  // namespace kuvo::table
