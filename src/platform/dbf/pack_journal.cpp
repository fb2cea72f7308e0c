#include "platform/dbf/pack_journal.h"

#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"
#include "platform/files/file_replacement.h"

namespace kuvo::table {
namespace {

constexpr const char* kFirstLine = "kuvo2 pack journal 1";

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolderOf(const std::string& path, const std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

std::string readWhole(const DbFile& file) {
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  text.resize(file.readAt(0, text.data(), text.size()));
  return text;
}

}  // namespace

std::string packJournalPath(const std::string& tablePath) {
  return inFolderOf(tablePath, ".kuvo2-pack-" + fileNameOf(tablePath) + ".journal");
}

std::string packNewPath(const std::string& target) { return inFolderOf(target, ".kuvo2-pack-" + fileNameOf(target)); }

PackJournal::PackJournal(Environment& env, const std::string& tablePath,
                         std::vector<std::pair<std::string, std::string>> files)
    : env_(env), path_(packJournalPath(tablePath)), files_(std::move(files)) {
  try {
    journal_ = DbFile(env, path_, DbFile::Mode::kCreateExclusive, 0600);
  } catch (const TableError&) {
    throw LockedError(tablePath + ": another program is rewriting the table (its journal " + path_ + " exists)");
  }
  if (!journal_.lock(0, 1)) {
    env_.remove(path_);
    throw LockedError(tablePath + ": another program is rewriting the table");
  }
  std::string text = std::string(kFirstLine) + "\n";
  for (const auto& [fresh, target] : files_) text += fresh + "\t" + target + "\n";
  try {
    journal_.writeAt(0, text.data(), text.size());
    journal_.sync();
    syncFolderOf(env_, path_);
  } catch (...) {
    abandon();
    throw;
  }
}

PackJournal::~PackJournal() {
  if (!committed_) abandon();
}

void PackJournal::commit() {
  const std::string line = "commit\n";
  journal_.writeAt(journal_.size(), line.data(), line.size());
  journal_.sync();
  committed_ = true;
  syncFolderOf(env_, path_);
}

void PackJournal::complete() {
  for (const auto& [fresh, target] : files_)
    if (!env_.rename(fresh, target))
      throw IoError(target + ": cannot put the rewritten file in place (" + std::strerror(errno) +
                    "); the next open of the table finishes it");
  syncFolderOf(env_, path_);
  env_.remove(path_);
  journal_.close();
  syncFolderOf(env_, path_);
  done_ = true;
}

void PackJournal::abandon() noexcept {
  if (committed_ || done_) return;
  try {
    for (const auto& pair : files_) env_.remove(pair.first);
    env_.remove(path_);
    journal_.close();
    done_ = true;
  } catch (...) {
  }
}

void finishInterruptedPack(Environment& env, const std::string& tablePath) {
  const std::string path = packJournalPath(tablePath);
  if (!env.infoAt(path)) return;
  DbFile journal;
  try {
    journal = DbFile(env, path, DbFile::Mode::kReadWrite);
  } catch (const FileNotFound&) {
    return;  // finished by another program just now
  }
  if (!journal.lock(0, 1))
    throw LockedError(tablePath + ": another program is rewriting the table (pack); try again");
  // Removed by another program between the look and the lock: done.
  if (!env.infoAt(path)) return;
  const std::string text = readWhole(journal);
  std::vector<std::pair<std::string, std::string>> files;
  bool committed = false, known = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short: not yet written whole
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == kFirstLine) known = true;
    else if (line == "commit") committed = true;
    else if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
      files.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  if (!known) {
    // A journal cut before its first line was whole: nothing was written
    // beside the table yet.
    env.remove(path);
    return;
  }
  for (const auto& [fresh, target] : files) {
    if (!env.infoAt(fresh)) continue;  // renamed already, or never written
    if (committed) {
      if (!env.rename(fresh, target))
        throw IoError(target + ": cannot finish the interrupted rewrite of the table (" + std::strerror(errno) + ")");
    } else {
      env.remove(fresh);
    }
  }
  syncFolderOf(env, path);
  env.remove(path);
  syncFolderOf(env, path);
}

}  // namespace kuvo::table
