/*
 * Builds dBASE and FoxPro tables byte by byte in memory, and runs python3 scripts that write or
 * read tables independently. Records and memo blocks grow together: each memo text is added as its
 * field is met, and the block number it lands on goes into the record. Header values that depend
 * on totals are filled in afterwards. Both files are written last, so a field of the wrong width
 * throws before either is touched.
 */
#include "support/family_tables.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/run_command.h"
#include "support/table_files.h"

namespace kuvo::testing {
namespace {

std::string be32Bytes(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (3 - i)));
  return out;
}

// What `command` printed, or "" when it failed.
std::string outputOf(const std::string& command) {
  const CommandResult result = runCommand(command);
  return result.status == 0 ? result.out : std::string();
}

// A 'B' field of 8 bytes holds its value in the record itself; at another width it refers to the
// memo file.
bool isMemoType(char type, int length) {
  return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length != 8);
}

}  // namespace

std::string le32Bytes(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

std::string le64Bytes(std::uint64_t v) { return le32Bytes(static_cast<std::uint32_t>(v)) + le32Bytes(static_cast<std::uint32_t>(v >> 32)); }

void writeFamilyTable(const std::string& path, const FamilyTable& t) {
  const bool vfp = t.version == 0x30 || t.version == 0x31 || t.version == 0x32;
  std::vector<FamilyField> fields = t.fields;
  const std::size_t nullLength = t.nullFlags.empty() ? 0 : t.nullFlags[0].size();
  // Added to the copy only: it counts in the record length and the descriptors, while the record
  // loop walks t.fields and appends the flag bytes itself.
  if (nullLength) fields.push_back({"_NullFlags", '0', static_cast<int>(nullLength), 0, 0x05});

  // The memo file: each memo at the next free block.
  const std::uint32_t bs = t.blockSize;
  std::string memo;
  if (t.memo == FamilyMemo::kFoxPro) {
    memo.assign(512, '\0');
    memo.replace(6, 2, std::string{static_cast<char>(bs >> 8), static_cast<char>(bs)});
    // Rounding up to whole blocks keeps memo.size() / bs the next block number: the first memo is
    // block 8 with 64-byte blocks, block 1 with 512 or 1024.
    memo.resize((memo.size() + bs - 1) / bs * bs, '\0');
  } else if (t.memo != FamilyMemo::kNone) {
    memo.assign(512, '\0');
    if (t.memo == FamilyMemo::kDbase4) {
      memo.replace(8, 4, "TEST");
      memo.replace(20, 2, le32Bytes(bs).substr(0, 2));
    } else {
      memo[16] = 0x03;
    }
    memo.resize((memo.size() + bs - 1) / bs * bs, '\0');
  }
  auto addMemo = [&](const std::string& text) -> std::uint32_t {
    const auto block = static_cast<std::uint32_t>(memo.size() / bs);
    std::string framed;
    if (t.memo == FamilyMemo::kFoxPro) {
      framed = be32Bytes(1) + be32Bytes(static_cast<std::uint32_t>(text.size())) + text;
    } else if (t.memo == FamilyMemo::kDbase4) {
      // The explicit 4 keeps the literal's zero byte. The stored length counts this 8-byte frame,
      // so "note" is stored as 12; the end marks stay outside it.
      framed = std::string("\xFF\xFF\x08\x00", 4) + le32Bytes(static_cast<std::uint32_t>(text.size() + 8)) + text;
      if (t.dbase4EndMarks) framed += "\x1A\x1A";
    } else {
      framed = text + "\x1A\x1A";
    }
    framed.resize((framed.size() + bs - 1) / bs * bs, '\0');
    memo += framed;
    return block;
  };

  std::string records;
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.length;
  for (std::size_t r = 0; r < t.records.size(); ++r) {
    std::string rec(1, !t.deleted.empty() && t.deleted[r] ? '*' : ' ');
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const FamilyField& f = t.fields[i];
      std::string bytes = t.records[r].at(i);
      if (isMemoType(f.type, f.length) && t.memo != FamilyMemo::kNone) {
        // An empty text takes no block and is stored as 0, or as blanks in the ten-character form;
        // block 8 there is nine blanks and an 8.
        const std::uint32_t block = bytes.empty() ? 0 : addMemo(bytes);
        if (f.length == 4) {
          bytes = le32Bytes(block);
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%10u", block);
          bytes = block == 0 ? std::string(10, ' ') : buf;
        }
      }
      // Checked after a memo text became its block number, so a field pointing into the memo file
      // must be 4 or 10 wide.
      if (bytes.size() != static_cast<std::size_t>(f.length))
        throw std::invalid_argument("field " + f.name + ": " + std::to_string(bytes.size()) + " bytes for width " +
                                    std::to_string(f.length));
      rec += bytes;
    }
    if (nullLength) rec += t.nullFlags.at(r);
    records += rec;
  }
  if (t.memo == FamilyMemo::kFoxPro) memo.replace(0, 4, be32Bytes(static_cast<std::uint32_t>(memo.size() / bs)));
  else if (t.memo != FamilyMemo::kNone) memo.replace(0, 4, le32Bytes(static_cast<std::uint32_t>(memo.size() / bs)));

  std::string descriptors;
  int offset = 1;
  for (const auto& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    if (vfp) d.replace(12, 4, le32Bytes(static_cast<std::uint32_t>(offset)));
    d[16] = static_cast<char>(f.length & 0xFF);
    // A 'C' field wider than 255 carries its high byte where others have decimals: 300 becomes
    // 0x2C, 0x01.
    d[17] = static_cast<char>(f.type == 'C' ? f.length >> 8 : f.decimals);
    d[18] = static_cast<char>(f.flags);
    d.replace(19, 4, le32Bytes(f.nextValue));
    d[23] = static_cast<char>(f.step);
    descriptors += d;
    offset += f.length;
  }
  descriptors += '\x0D';
  // Counted in the header length below, so the records start right after it: one field gives 32 +
  // 32 + 1 + 263 = 328.
  if (vfp) descriptors += std::string(263, '\0');
  std::string header(32, '\0');
  header[0] = static_cast<char>(t.version);
  header[1] = 26;
  header[2] = 12;
  header[3] = 17;
  header.replace(4, 4, le32Bytes(static_cast<std::uint32_t>(t.records.size())));
  header.replace(8, 2, le32Bytes(static_cast<std::uint32_t>(32 + descriptors.size())).substr(0, 2));
  header.replace(10, 2, le32Bytes(static_cast<std::uint32_t>(recordLength)).substr(0, 2));
  header[28] = static_cast<char>(t.flags);
  header[29] = static_cast<char>(t.codePage);
  writeFile(path, header + descriptors + records + "\x1A");
  if (t.memo != FamilyMemo::kNone) {
    const std::string base = path.substr(0, path.rfind('.'));
    writeFile(base + (t.memo == FamilyMemo::kFoxPro ? ".fpt" : ".dbt"), memo);
  }
}

bool writeFoxTables(const std::string& folder) {
  // The echo runs only if the script succeeds, and the script itself must print nothing for the
  // text to match.
  return outputOf("/usr/bin/python3 " KUVO2_SOURCE_DIR "/tests/tools/make_fox_tables.py '" + folder + "' && echo ok") ==
         "ok\n";
}

std::string independentCells(const std::string& path) {
  return outputOf("/usr/bin/python3 " KUVO2_SOURCE_DIR "/tests/tools/dbf_cells.py '" + path + "'");
}

std::string runPython(const std::string& program, const std::string& path) {
  const std::string script = path + ".py";
  writeFile(script, program);
  return outputOf("/usr/bin/python3 '" + script + "' '" + path + "'");
}

}  // namespace kuvo::testing
