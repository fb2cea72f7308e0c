/*
 * Carries the rewrite of a table's files through a journal, so that one stopped partway can be
 * finished or undone later. PackJournal writes the list of new and old names and syncs it;
 * commit() adds the deciding line, after which complete() renames, while abandon() removes the new
 * files. finishInterruptedPack works from the other side: it locks the same byte of the same
 * journal, lets parseJournal and checkFiles refuse one that does not fit the table, and then does
 * the remaining renames or the removal. The calls go constructor, commit(), complete();
 * destruction before commit undoes the rewrite.
 */
#include "platform/dbf/pack_journal.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "platform/dbf/dbf_header.h"
#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"

namespace kuvo::table {
namespace {

// The constructor writes this line and parseJournal demands it byte for byte, so changing it makes
// journals already on disk refused rather than followed.
constexpr const char* kFirstLine = "kuvo2 pack journal 2";
// Shared by the journal's own name and the new files' names. parseJournal rebuilds names from it,
// so a changed prefix would leave an interrupted pack under the old one unnoticed.
constexpr const char* kNewPrefix = ".kuvo2-pack-";
// A journal lists a table, its memo and its indexes: a few hundred bytes.
constexpr std::uint64_t kMaxJournal = 64 * 1024;

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the slash of the folder part: "/data/a.dbf" with "b" gives "/data/b". A path without a
// slash gives the bare name, which stays relative to the current folder.
std::string inFolderOf(const std::string& path, const std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// Folds ASCII letters only, independent of the locale; bytes of other characters must match
// exactly.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".dbf" has none, and stemOf
  // returns it whole.
  return dot == std::string::npos || dot == 0 ? std::string() : lower(name.substr(dot));
}

std::string stemOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return lower(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

// A plain name of a file in the folder: no folder part, no "." or "..",
// nothing that is no printable character.
bool plainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise
  // be negative and count as control characters.
  for (const char c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// A journal that this program will not act on: the reason, and how to
// look at it.
CorruptFile refusedJournal(const std::string& journal, const std::string& why) {
  return CorruptFile(journal + ": this file is not a pack journal of the table that this program can follow (" + why +
                     "), so the table is not opened and nothing was changed; look at it (cat -A " + journal +
                     ") and remove it once no pack of the table runs");
}

// The journal as read and checked: the rewrite's files, by path.
struct ReadJournal {
  // In the order of the journal's lines, which is the order in which the renames or removals are
  // done.
  std::vector<std::pair<std::string, std::string>> files;  // (new, target)
  bool committed = false;
};

// Accepts the lines the constructor and commit() write and throws on others. The table, memo and
// index lines say which targets are allowed, so each must come before the pair that uses it.
// Nothing on disk is touched here.
ReadJournal parseJournal(const std::string& text, const std::string& journal, const std::string& tablePath) {
  const std::string tableName = fileNameOf(tablePath);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short: it was being written when the writer stopped
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The unfinished tail is not parsed. A journal ending in "commit" without its newline therefore
  // counts as not committed, and its new files are removed.
  const bool cutShort = start < text.size();
  // A journal cut before its first line was whole: the pack was stopped
  // as it began it, before anything was written beside the table.
  if (lines.empty() && std::string(kFirstLine).compare(0, text.size(), text) == 0) return ReadJournal{};
  if (lines.empty() || lines.front() != kFirstLine) throw refusedJournal(journal, "its first line is not \"" + std::string(kFirstLine) + "\"");
  ReadJournal read;
  std::string table, memo;
  std::set<std::string> indexes, targets;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "line " + std::to_string(i + 1);
    if (read.committed) throw refusedJournal(journal, where + " follows the commit line");
    if (line == "commit") {
      read.committed = true;
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos)
      throw refusedJournal(journal, where + " is not two names");
    const std::string first = line.substr(0, tab), second = line.substr(tab + 1);
    // With no slash possible in either name, the paths inFolderOf builds below stay in the table's
    // folder.
    if (!plainName(second) || (first != "table" && first != "memo" && first != "index" && !plainName(first)))
      throw refusedJournal(journal, where + " names a file outside the table's folder");
    if (first == "table") {
      if (second != tableName || !table.empty()) throw refusedJournal(journal, where + " names another table");
      table = second;
    } else if (first == "memo") {
      const std::string ext = extensionOf(second);
      // For "orders.dbf" both "orders.dbt" and "orders.dbf.dbt" pass: the first has the stem
      // "orders", the second the stem "orders.dbf", the whole table name. Letter case is ignored.
      if (!memo.empty() || (ext != ".dbt" && ext != ".fpt") ||
          (stemOf(second) != stemOf(tableName) && stemOf(second) != lower(tableName)))
        throw refusedJournal(journal, where + " names a file that is not the table's memo file");
      memo = second;
    } else if (first == "index") {
      // Without this check an index line could make another table or memo in the folder an allowed
      // target.
      const std::string ext = extensionOf(second);
      if (ext == ".dbf" || ext == ".dbt" || ext == ".fpt" || lower(second) == lower(tableName))
        throw refusedJournal(journal, where + " names a table or memo file as an index");
      indexes.insert(second);
    } else {
      if (table.empty()) throw refusedJournal(journal, where + " comes before the line naming the table");
      if (first != kNewPrefix + second) throw refusedJournal(journal, where + ": \"" + first + "\" is not the new form of \"" + second + "\"");
      // An unset memo is the empty string, which cannot match here because plainName has already
      // refused an empty name.
      if (second != table && second != memo && indexes.count(second) == 0)
        throw refusedJournal(journal, where + ": \"" + second + "\" is neither the table, its memo file nor an index the journal names");
      if (!targets.insert(second).second) throw refusedJournal(journal, where + " names \"" + second + "\" twice");
      read.files.emplace_back(inFolderOf(tablePath, first), inFolderOf(tablePath, second));
    }
  }
  if (cutShort && read.committed) throw refusedJournal(journal, "it goes on past its commit line");
  if (table.empty() && !read.files.empty()) throw refusedJournal(journal, "it names no table");
  // Also catches a commit without a table line: the table name is then empty and never among the
  // targets.
  if (read.committed && targets.count(table) == 0) throw refusedJournal(journal, "its commit names no new table");
  return read;
}

// Every file a journal would act on is a regular file of its own (never a
// link, a folder or a device), and a new table reads as a table: else the
// journal is refused before anything is touched.
void checkFiles(Environment& env, const ReadJournal& read, const std::string& journal, const std::string& tablePath) {
  for (const auto& [fresh, target] : read.files) {
    const std::optional<FileInfo> made = env.infoAt(fresh, false);
    if (made && (made->isLink || !made->isRegular))
      throw refusedJournal(journal, fresh + " is not a regular file of its own");
    // Without a commit the target is left alone, and without a new file there is nothing to
    // rename, so the target needs no check in either case.
    if (!read.committed || !made) continue;
    const std::optional<FileInfo> old = env.infoAt(target, false);
    if (old && (old->isLink || !old->isRegular)) throw refusedJournal(journal, target + " is not a regular file of its own");
    if (fileNameOf(target) == fileNameOf(tablePath)) {
      try {
        const DbFile file(env, fresh, DbFile::Mode::kReadOnly);
        readDbfHeader(file, fresh);
      } catch (const TableError& e) {
        throw refusedJournal(journal, "its new table does not read as a table: " + std::string(e.what()));
      }
    }
  }
}

}  // namespace

std::string packJournalPath(const std::string& tablePath) {
  // "/data/orders.dbf" gives "/data/.kuvo2-pack-orders.dbf.journal". Since the name depends on the
  // table alone, two packs of one table meet at the same file.
  return inFolderOf(tablePath, kNewPrefix + fileNameOf(tablePath) + ".journal");
}

std::string packNewPath(const std::string& target) { return inFolderOf(target, kNewPrefix + fileNameOf(target)); }

PackJournal::PackJournal(Environment& env, const PackFiles& files) : env_(env), path_(packJournalPath(files.table)) {
  std::string text = std::string(kFirstLine) + "\n";
  // File names without their folder, since parseJournal resolves them beside the table.
  text += "table\t" + fileNameOf(files.table) + "\n";
  if (!files.memo.empty()) text += "memo\t" + fileNameOf(files.memo) + "\n";
  for (const std::string& index : files.indexes) text += "index\t" + fileNameOf(index) + "\n";
  // The table last: until it moves, readers see the old records.
  std::vector<std::string> targets;
  if (!files.memo.empty()) targets.push_back(files.memo);
  for (const std::string& index : files.indexes) targets.push_back(index);
  targets.push_back(files.table);
  for (const std::string& target : targets) {
    files_.emplace_back(packNewPath(target), target);
    text += fileNameOf(packNewPath(target)) + "\t" + fileNameOf(target) + "\n";
  }
  try {
    // Exclusive creation settles which of two packs goes on: the second finds the name taken.
    journal_ = DbFile(env, path_, DbFile::Mode::kCreateExclusive, 0600);
  } catch (const TableError&) {
    throw LockedError(files.table + ": another program is rewriting the table (its journal " + path_ + " exists)");
  }
  if (!journal_.lock(0, 1)) {
    env_.remove(path_);
    throw LockedError(files.table + ": another program is rewriting the table");
  }
  try {
    journal_.writeAt(0, text.data(), text.size());
    // The content is flushed first, then the folder entry, both before the constructor returns, so
    // new files written after that are already listed for cleanup.
    journal_.sync();
    syncFolderOf(env_, path_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the cleanup has to be done here.
    abandon();
    throw;
  }
}

PackJournal::~PackJournal() {
  // After commit nothing is removed, even when complete() threw or was never called: the next open
  // needs the journal and the new files.
  if (!committed_) abandon();
}

void PackJournal::commit() {
  const std::string line = "commit\n";
  journal_.writeAt(journal_.size(), line.data(), line.size());
  journal_.sync();
  // Set between the two flushes: once the line itself is synced the rewrite counts, so a failing
  // folder flush must not let the destructor remove the new files.
  committed_ = true;
  syncFolderOf(env_, path_);
}

void PackJournal::complete() {
  for (const auto& [fresh, target] : files_)
    if (!env_.rename(fresh, target))
      throw IoError(target + ": cannot put the rewritten file in place (" + std::strerror(errno) +
                    "); the next open of the table finishes it");
  // The renames must be on disk before the journal goes. Otherwise a power cut could keep the
  // removal but lose a rename, with nothing left to tell of it.
  syncFolderOf(env_, path_);
  // Removed while byte 0 is still locked, so a program that gets the lock afterwards finds the
  // name gone.
  env_.remove(path_);
  journal_.close();
  syncFolderOf(env_, path_);
  done_ = true;
}

void PackJournal::abandon() noexcept {
  if (committed_ || done_) return;
  try {
    // New files first, journal last: a stop in between leaves a journal that still lists what
    // remains.
    for (const auto& pair : files_) env_.remove(pair.first);
    env_.remove(path_);
    journal_.close();
    // Reached only when no step threw, so after a failed call the destructor tries once more.
    done_ = true;
  } catch (...) {
  }
}

PackLeft finishInterruptedPack(Environment& env, const std::string& tablePath) {
  const std::string path = packJournalPath(tablePath);
  const std::optional<FileInfo> found = env.infoAt(path, false);
  if (!found) return PackLeft::kNothing;
  if (found->isLink) throw refusedJournal(path, "it is a symbolic link");
  if (found->isDirectory || !found->isRegular) throw refusedJournal(path, "it is not a regular file");
  if (found->size > kMaxJournal) throw refusedJournal(path, "it is far longer than any journal");
  // Opened without following a link put there meanwhile, and checked to be
  // the file looked at.
  int fd = env.open(path, Environment::OpenMode::kReadWriteOwnName, 0);
  bool readOnly = false;
  // A journal that cannot be written is still read and checked, but under a shared lock and
  // without acting on it.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = env.open(path, Environment::OpenMode::kReadOnlyOwnName, 0);
    readOnly = true;
  }
  if (fd < 0) {
    if (errno == ENOENT) return PackLeft::kNothing;  // finished by another program just now
    if (errno == ELOOP) throw refusedJournal(path, "it is a symbolic link");
    throw IoError(path + ": cannot open the pack journal (" + std::strerror(errno) + ")");
  }
  const std::optional<FileInfo> opened = env.info(fd);
  // The descriptor has no owner object, so each exit from here on must call this; closing also
  // ends the hold on byte 0.
  auto closeIt = [&] { env.close(fd); };
  if (!opened || !opened->isRegular) {
    closeIt();
    throw refusedJournal(path, "it is not a regular file");
  }
  const auto lockKind = readOnly ? Environment::LockKind::kShared : Environment::LockKind::kExclusive;
  // Does not wait. Only kBusy stops here; kFailed goes on to the checks and ends as kForReaders.
  const Environment::LockResult lock = env.tryLock(fd, 0, 1, lockKind);
  if (lock == Environment::LockResult::kBusy) {
    closeIt();
    throw LockedError(tablePath + ": another program is rewriting the table (pack); try again");
  }
  // Removed by another program between the look and the lock: done.
  const std::optional<FileInfo> still = env.infoAt(path, false);
  // A file at the name is not enough: it could be the journal of a newer pack, while the lock is
  // on the one opened earlier.
  if (!still || !still->sameFileAs(*opened)) {
    closeIt();
    return PackLeft::kNothing;
  }
  std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, kMaxJournal)), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const long n = env.readAt(fd, text.data() + got, text.size() - got, got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  ReadJournal read;
  // Done before the read-only exit, so a journal that does not fit is refused there as well.
  try {
    read = parseJournal(text, path, tablePath);
    checkFiles(env, read, path, tablePath);
  } catch (...) {
    closeIt();
    throw;
  }
  if (readOnly || lock == Environment::LockResult::kFailed) {
    // Read-only media, or a journal this user may not change: nothing is
    // touched, and the old files are whole for reading.
    closeIt();
    return PackLeft::kForReaders;
  }
  try {
    // Can be repeated after another stop: if the memo was renamed before a power cut, its new file
    // is gone and is skipped, and the loop goes on with the index and table pairs.
    for (const auto& [fresh, target] : read.files) {
      if (!env.infoAt(fresh, false)) continue;  // renamed already, or never written
      if (read.committed) {
        if (!env.rename(fresh, target)) {
          if (errno == EROFS) {
            closeIt();
            return PackLeft::kForReaders;
          }
          // The journal stays in place, so a later open can take up the remaining renames.
          throw IoError(target + ": cannot finish the interrupted rewrite of the table (" + std::strerror(errno) + ")");
        }
      } else {
        env.remove(fresh);
      }
    }
    // The same order as in complete(): renames or removals reach the disk before the list of them
    // disappears.
    syncFolderOf(env, path);
    env.remove(path);
    syncFolderOf(env, path);
  } catch (...) {
    closeIt();
    throw;
  }
  closeIt();
  return PackLeft::kFinished;
}

}  // namespace kuvo::table
