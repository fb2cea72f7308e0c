#include "platform/dbf/dbf_header.h"

#include <cstring>
#include <set>

#include "platform/files/db_file.h"
#include "platform/files/errors.h"
#include "platform/files/le.h"

namespace kuvo::table {
namespace {

// Versions whose layout we read; only 0x03 and 0x83 are also written.
bool knownVersion(std::uint8_t v) {
  static const std::set<std::uint8_t> kKnown = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43,
                                                0x63, 0x7B, 0x83, 0x8B, 0xCB, 0xE5, 0xF5, 0xFB};
  return kKnown.count(v) != 0;
}

bool validNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

}  // namespace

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
  if (!knownVersion(h.version))
    throw NotATable(path + ": not a dBASE table (unknown version byte " + hex + ")");
  if (h.version == 0x02)
    throw NotATable(path + ": a table of the oldest dBASE format (version byte 0x02), which is not supported");
  if (h.headerLength < DbfHeader::kFixedSize + DbfHeader::kDescriptorSize + 1)
    throw NotATable(path + ": not a dBASE table (header length " + std::to_string(h.headerLength) +
                    " is too small to hold one field)");
  if (h.headerLength > fileSize)
    throw TruncatedFile(path + ": the header says " + std::to_string(h.headerLength) +
                        " bytes but the file has only " + std::to_string(fileSize) + " (truncated file)");

  h.rawDescriptors.resize(h.headerLength - DbfHeader::kFixedSize);
  file.readExact(DbfHeader::kFixedSize, h.rawDescriptors.data(), h.rawDescriptors.size(), "the field list");

  int offset = 1;
  std::set<std::string> names;
  std::size_t pos = 0;
  const auto* d = reinterpret_cast<const std::uint8_t*>(h.rawDescriptors.data());
  for (;;) {
    if (pos >= h.rawDescriptors.size())
      throw CorruptFile(path + ": the field list has no end mark within the header length");
    if (d[pos] == 0x0D) break;
    if (pos + DbfHeader::kDescriptorSize > h.rawDescriptors.size())
      throw CorruptFile(path + ": the field list runs past the header length");
    const std::uint8_t* e = d + pos;
    FieldDesc f;
    for (int i = 0; i < 11 && e[i] != 0; ++i) f.name += static_cast<char>(e[i]);
    const std::string fieldNo = "field " + std::to_string(h.fields.size() + 1);
    if (f.name.empty()) throw NotATable(path + ": not a dBASE table (" + fieldNo + " has no name)");
    for (unsigned char c : f.name)
      if (!validNameChar(c))
        throw NotATable(path + ": not a dBASE table (" + fieldNo + " has an invalid name)");
    for (char& c : f.name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!names.insert(f.name).second) throw CorruptFile(path + ": the field name " + f.name + " occurs twice");
    f.type = static_cast<char>(e[11]);
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 'a' + 'A');
    if (f.type < 'A' || f.type > 'Z') {
      if (f.type != '@' && f.type != '+')
        throw NotATable(path + ": not a dBASE table (field " + f.name + " has no type letter)");
    }
    f.length = e[16];
    f.decimals = e[17];
    if (f.type == 'C') {
      f.length = e[16] + 256 * e[17];  // wide character fields keep the high byte in the decimals
      f.decimals = 0;
    }
    if (f.length == 0) throw CorruptFile(path + ": field " + f.name + " has length 0");
    switch (f.type) {
      case 'C': case 'N': case 'F': case 'D': case 'L': break;
      case 'M': f.writable = true; break;
      default: f.writable = false; break;
    }
    if ((f.type == 'N' || f.type == 'F') && (f.length > 20 || f.decimals >= f.length)) f.writable = false;
    if (f.type == 'D' && f.length != 8) f.writable = false;
    if (f.type == 'M' && f.length != 10) f.writable = false;  // no room for a block number: shown raw
    f.offset = offset;
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += DbfHeader::kDescriptorSize;
  }
  if (h.fields.empty()) throw NotATable(path + ": not a dBASE table (it has no fields)");
  if (offset != h.recordLength)
    throw CorruptFile(path + ": the record length " + std::to_string(h.recordLength) +
                      " does not match the fields, which need " + std::to_string(offset));
  if (DbfHeader::kFixedSize + pos + 1 > h.headerLength)
    throw CorruptFile(path + ": the field list is longer than the header length");

  // The size read again after the header: another program may have
  // appended since the first look (a table only grows while it is shared).
  const std::uint64_t needed = h.headerLength + static_cast<std::uint64_t>(h.recordCount) * h.recordLength;
  if (needed > fileSize) fileSize = file.size();
  if (needed > fileSize)
    throw TruncatedFile(path + ": the header counts " + std::to_string(h.recordCount) + " records (" +
                        std::to_string(needed) + " bytes) but the file has only " + std::to_string(fileSize) +
                        " bytes (truncated file)");

  bool dbase3 = h.version == 0x03 || h.version == 0x83;
  h.readOnlyDialect = !dbase3;
  h.hasMemoFile = h.version == 0x83;
  for (auto& f : h.fields) {
    if (f.type == 'M' && !dbase3) f.writable = false;  // other memo formats are shown raw
    if (h.readOnlyDialect) f.writable = false;
  }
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

int codePageOfLanguageDriver(std::uint8_t b) {
  switch (b) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19: case 0x1B:
      return 437;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D: case 0x25:
    case 0x37:
      return 850;
    case 0x03: case 0x57: case 0x58: case 0x59: return 1252;
    case 0x64: case 0x1F: case 0x22: case 0x23: return 852;
    case 0x65: case 0x08: case 0x17: return 865;
    case 0x66: case 0x26: return 866;
    case 0x67: return 861;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    case 0x24: return 860;
    case 0x1C: return 863;
    default: return 0;
  }
}

}  // namespace kuvo::table
