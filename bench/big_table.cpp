/*
 * Has the table library create an empty .dbf, then fills in the records as raw bytes, gathered in
 * chunks of about 4 MB. The header and record lengths are read back from the new file, so the
 * offsets follow what createTable wrote. bigTablePath builds under a temporary name and renames at
 * the end, so a file found under the final name counts as complete and is reused.
 */
#include "big_table.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dbf/create_table.h"
#include "platform/files/db_file.h"
#include "platform/files/le.h"
#include "platform/dbf/table.h"

namespace kuvo::bench {

void writeBigTable(const std::string& path, std::uint32_t records) {
  using namespace kuvo::table;
  createTable(path, {{"NAME", 'C', 40}, {"CITY", 'C', 30}, {"CODE", 'C', 10}, {"AMOUNT", 'N', 12, 2},
                     {"BORN", 'D', 8}, {"ACTIVE", 'L', 1}, {"NOTE", 'C', 48}});
  DbFile file(kuvo::system::systemEnvironment(), path, DbFile::Mode::kReadWrite);
  std::uint8_t head[32];
  file.readExact(0, head, 32, "the header");
  const std::uint16_t headerLength = le16(head + 8);
  const std::uint16_t recordLength = le16(head + 10);
  static const char* kCities[] = {"Barcelona", "Girona", "Lleida", "Tarragona", "Valencia", "Palma", "Andorra"};
  std::string chunk;
  std::uint64_t offset = headerLength;
  std::uint32_t seed = 12345;
  char buf[256];
  for (std::uint32_t r = 1; r <= records; ++r) {
    seed = seed * 1103515245u + 12345u;
    // The widths must add up to the record length: 1 status byte + 40 + 30 + 10 + 12 + 8 + 1 + 48
    // = 150. Precisions such as .40 cut text that would push later fields along. For r = 1 the
    // seed is 3554416254, which gives "NAME 405592 1", Valencia, C1, -5837.46, 19540719 and F.
    std::snprintf(buf, sizeof buf, " %-40.40s%-30.30s%-10.10s%12.2f%04u%02u%02u%c%-48.48s",
                  ("NAME " + std::to_string(seed % 1000003) + " " + std::to_string(r)).c_str(),
                  kCities[seed % 7], ("C" + std::to_string(r % 99991)).c_str(),
                  static_cast<double>(static_cast<int>(seed % 2000000) - 1000000) / 100.0,
                  1950 + seed % 70, 1 + seed % 12, 1 + seed % 28, (seed & 1) ? 'T' : 'F',
                  "benchmark row");
    chunk.append(buf, recordLength);
    if (chunk.size() >= (4u << 20) || r == records) {
      file.writeAt(offset, chunk.data(), chunk.size());
      offset += chunk.size();
      chunk.clear();
    }
  }
  file.writeAt(offset, "\x1A", 1);
  // The count goes in after the rows it covers; with zero records only the end mark and this count
  // are written.
  putLe32(head + 4, records);
  file.writeAt(4, head + 4, 4);
}

std::string bigTablePath(std::uint32_t records) {
  const char* dir = std::getenv("KUVO2_BENCH_DIR");
  std::filesystem::path folder = dir ? dir : "/tmp/kuvo2-bench";
  std::filesystem::create_directories(folder);
  std::string path = (folder / ("big" + std::to_string(records) + ".dbf")).string();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "writing %u records to %s ...\n", records, path.c_str());
    std::string temp = path + ".tmp";
    writeBigTable(temp, records);
    std::filesystem::rename(temp, path);
  }
  return path;
}

}  // namespace kuvo::bench
