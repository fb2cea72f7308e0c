/*
 * Builds the table's bytes in memory and touches the disk only once the field list has passed, so
 * a refused list leaves an existing file as it was. Descriptors are built before the header is
 * filled in, because their size, the record length and the memo flag go into it. A memo field adds
 * a second file, created after the table.
 */
#include "platform/dbf/create_table.h"

#include <cstdio>

#include <set>

#include "platform/files/db_file.h"
#include "platform/dbf/dbf_header.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/le.h"
#include "platform/dbf/memo_file.h"

namespace kuvo::table {

void createTable(const std::string& path, const std::vector<FieldSpec>& fields, system::Environment& env) {
  if (fields.empty() || fields.size() > 1000) throw StoreRefused(path + ": a table needs 1 to 1000 fields");
  std::string header(32, '\0');
  std::string descriptors;
  // Starts at 1 for the deletion mark ahead of the fields in each record.
  int recordLength = 1;
  bool memo = false;
  std::set<std::string> names;
  for (const auto& f : fields) {
    int length = f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.type == 'M' ? 10 : f.length;
    bool okName = !f.name.empty() && f.name.size() <= 10 && names.insert(f.name).second;
    bool okType = std::string("CNDLM").find(f.type) != std::string::npos;
    bool okLength = length >= 1 && (f.type != 'N' || (length <= 20 && f.decimals < length)) && length <= 65535;
    if (!okName || !okType || !okLength) throw StoreRefused(path + ": field " + f.name + " is not a valid field");
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(length & 0xFF);
    // A C field keeps its length's high byte here: 300 is stored as 44 and 1, which readDbfHeader
    // rejoins as 44 + 256 * 1.
    d[17] = static_cast<char>(f.type == 'C' ? (length >> 8) : f.decimals);
    descriptors += d;
    recordLength += length;
    memo = memo || f.type == 'M';
  }
  if (recordLength > 65535) throw StoreRefused(path + ": the records would be longer than 65535 bytes");
  descriptors += "\x0D";
  // Appended as a char, since a "\0" literal would add nothing.
  descriptors += '\0';
  auto* h = reinterpret_cast<std::uint8_t*>(header.data());
  h[0] = memo ? 0x83 : 0x03;
  stampToday(env, header);
  // Two fields give 32 + 2 * 32 + 2 = 98.
  putLe16(h + 8, static_cast<std::uint32_t>(32 + descriptors.size()));
  putLe16(h + 10, static_cast<std::uint32_t>(recordLength));

  env.remove(path);
  DbFile file(env, path, DbFile::Mode::kCreateExclusive);
  std::string bytes = header + descriptors + "\x1A";
  file.writeAt(0, bytes.data(), bytes.size());
  if (memo) {
    std::string memoPath = withExtension(path, ".dbt");
    env.remove(memoPath);
    DbFile memoFile(env, memoPath, DbFile::Mode::kCreateExclusive);
    const std::string empty = MemoShape{}.emptyFile("");
    memoFile.writeAt(0, empty.data(), empty.size());
  }
}

}  // namespace kuvo::table
