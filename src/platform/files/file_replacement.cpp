#include "platform/files/file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"

namespace kuvo::table {

void keepOwnerAndMode(DbFile& file, const FileInfo& targetFacts, const std::string& target) {
  if (file.takeOwnerAndMode(targetFacts)) return;
  const int error = errno;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", targetFacts.mode & 07777);
  throw StoreRefused(target + ": it belongs to user " + std::to_string(targetFacts.owner) + ", group " +
                     std::to_string(targetFacts.group) + ", with mode " + mode +
                     ", and this user cannot give its rewritten file the same (" + std::strerror(error) +
                     "); nothing was changed: run it as that user or as root");
}

FileReplacement::FileReplacement(Environment& env, std::string target, const char* kind, unsigned mode)
    : env_(env), target_(std::move(target)), kind_(kind) {
  const std::string folder = folderOf(target_);
  const std::optional<FileInfo> existing = env.infoAt(target_, false);
  if (existing && existing->isDirectory) throw StoreRefused(target_ + ": is a folder, not a file it can replace");
  try {
    file_ = DbFile::createTemporary(env, folder, kind_, mode, target_);
  } catch (const IoError&) {
    throw IoError(target_ + ": cannot create a temporary file in " + folder + " (" + std::strerror(errno) + ")");
  }
  if (existing && existing->isRegular && !existing->isLink) {
    try {
      keepOwnerAndMode(file_, *existing, target_);
    } catch (...) {
      if (!file_.temporaryName().empty()) env_.remove(file_.temporaryName());
      file_.close();
      throw;
    }
  }
}

FileReplacement::~FileReplacement() {
  if (!inPlace_ && file_.isOpen() && !file_.temporaryName().empty()) env_.remove(file_.temporaryName());
}

void FileReplacement::finish(bool durable) {
  if (durable) file_.sync();
}

void FileReplacement::putInPlace(const char* what) {
  // An unnamed file gets a name beside the target for the moment of the
  // rename; a kill between the two leaves a name that shows it is ours.
  const std::string from = file_.nameTemporary(kind_);
  if (!env_.rename(from, target_))
    throw IoError(target_ + ": cannot put " + what + " in place (" + std::strerror(errno) + ")");
  inPlace_ = true;
}

void syncFolderOf(Environment& env, const std::string& path) { env.syncFolder(folderOf(path)); }

}  // namespace kuvo::table
