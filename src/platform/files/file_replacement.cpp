#include "platform/files/file_replacement.h"

#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/files/file_name.h"

namespace kuvo::table {

FileReplacement::FileReplacement(Environment& env, std::string target, const char* kind, unsigned mode)
    : env_(env), target_(std::move(target)), kind_(kind) {
  const std::string folder = folderOf(target_);
  try {
    file_ = DbFile::createTemporary(env, folder, kind_, mode, target_);
  } catch (const IoError&) {
    throw IoError(target_ + ": cannot create a temporary file in " + folder + " (" + std::strerror(errno) + ")");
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
