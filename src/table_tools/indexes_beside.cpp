/*
 * Looks through the table's folder for .ntx files the caller did not name and whose key works on
 * the table. The named files are resolved first; each directory entry is then filtered by suffix,
 * file kind and identity, and only what remains is opened by belongsTo. Unreadable candidates are
 * passed over without a report.
 */
#include "table_tools/indexes_beside.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/expr/expression.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/ntx/ntx_file.h"

namespace kuvo::tools {
namespace {

namespace fs = std::filesystem;

bool endsInNtx(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ntx";
}

// Whether the index at `path` reads and its key evaluates on `table`.
bool belongsTo(table::Table& table, const std::string& path) {
  try {
    const auto file = table::ntx::NtxFile::open(path, table.environment());
    const table::Expression key = table::Expression::compile(file->header().expression, table);
    // At end of file there is no current record to evaluate on, so compiling the key against the
    // table has to be enough.
    if (!table.eof()) key.evaluate(table);
    return true;
  } catch (const table::TableError&) {
    return false;  // not an index, another table's, or not readable now
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> unnamedIndexesBeside(table::Table& table, const std::string& tableName,
                                              const std::vector<std::string>& named) {
  std::vector<fs::path> namedFiles;
  for (const std::string& name : named) {
    if (name.empty()) continue;
    std::error_code error;
    const fs::path path = table::resolveExisting(table.environment(), table::withDefaultExtension(name, ".ntx"));
    if (fs::exists(path, error)) namedFiles.push_back(path);
  }
  // The scan follows the table's own path, while results are spelled with tableName's folder. A
  // bare file name has no parent, so the current directory is scanned.
  const fs::path folder = fs::path(table.path()).parent_path();
  const fs::path shownFolder = fs::path(tableName).parent_path();
  std::vector<std::string> found;
  std::error_code error;
  // A directory error ends the loop without throwing; what was found until then is returned.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A tool's own files (a pack's new index, a temporary one) are no index of the table.
    if (!endsInNtx(name) || name.rfind(".kuvo2-", 0) == 0) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    // equivalent compares the files themselves, so another spelling of a named path still matches.
    const bool isNamed = std::any_of(namedFiles.begin(), namedFiles.end(), [&](const fs::path& p) {
      std::error_code same;
      return fs::equivalent(p, it->path(), same);
    });
    if (isNamed || !belongsTo(table, it->path().string())) continue;
    found.push_back((shownFolder / name).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

}  // namespace kuvo::tools
