// Tables of the later members of the family, written byte by byte here
// from the format facts (not by the engine under test): dBASE IV with its
// memo file, Visual FoxPro fields the other writers in the tests cannot
// write (V, Q, W, autoincrement), any version byte and header flag. And
// the FoxPro tables python3-dbf writes, with the readers' view of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kuvo::testing {

struct FamilyField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
  std::uint8_t flags = 0;       // Visual FoxPro descriptor flags
  std::uint32_t nextValue = 0;  // autoincrement
  std::uint8_t step = 0;
};

enum class FamilyMemo { kNone, kDbase3, kDbase4, kFoxPro };

struct FamilyTable {
  std::uint8_t version = 0x8B;
  std::vector<FamilyField> fields;
  // Per record, per field: the stored bytes, except for a memo field
  // (in the memo file), where it is the memo's text ("" for none).
  std::vector<std::vector<std::string>> records;
  std::vector<bool> deleted;  // per record; none when empty
  std::uint8_t flags = 0;     // header byte 28
  std::uint8_t codePage = 0;  // header byte 29
  FamilyMemo memo = FamilyMemo::kNone;
  std::uint32_t blockSize = 512;
  // The dBASE IV memos end with 0x1A 0x1A after their stated length, as
  // some writers leave them.
  bool dbase4EndMarks = false;
  // Visual FoxPro null flags: their bytes per record (added as the last,
  // hidden field when not empty).
  std::vector<std::string> nullFlags;
};

// Writes `table` to `path` (and its memo file beside it, ".dbt" or
// ".fpt" replacing the extension).
void writeFamilyTable(const std::string& path, const FamilyTable& table);

// Little-endian bytes of a number, for binary fields.
std::string le32Bytes(std::uint32_t v);
std::string le64Bytes(std::uint64_t v);

// Writes fox.dbf/fox.fpt (FoxPro 2) and vfp.dbf/vfp.fpt (Visual FoxPro)
// into `folder` with python3-dbf (tests/tools/make_fox_tables.py); false
// when it could not run.
bool writeFoxTables(const std::string& folder);

// Every cell of the table at `path` as the independent readers see it
// (tests/tools/dbf_cells.py); "" when they could not run.
std::string independentCells(const std::string& path);

// Runs a python3 one-off `program` with `path` as its argument and returns
// its standard output ("" when it failed).
std::string runPython(const std::string& program, const std::string& path);

}  // namespace kuvo::testing
