/*
 * Reads an input whole into memory and writes output by one of two routes, chosen when a
 * ToolOutput is constructed. A replacement file collects the writes at a running offset until
 * finish puts it in place; a descriptor gets the bytes at once. A caller writing to a file must
 * end with finish, since the destructor does no more than close a descriptor it owns and never
 * puts the new contents in place.
 */
#include "table_tools/tool_files.h"

#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"

namespace kuvo::tools {
namespace {

using system::Environment;

std::string reason() { return std::strerror(errno); }

}  // namespace

std::string readWholeFile(Environment& env, const std::string& path) {
  if (path == "-") {
    std::string text;
    std::string block(1u << 20, '\0');
    for (;;) {
      const long n = env.readNext(0, block.data(), block.size());
      if (n < 0) throw table::IoError("standard input: cannot be read (" + reason() + ")");
      if (n == 0) return text;
      text.append(block.data(), static_cast<std::size_t>(n));
    }
  }
  const std::optional<system::FileInfo> facts = env.infoAt(path);
  if (!facts) throw table::FileNotFound(path + ": cannot be read (" + reason() + ")");
  if (facts->isDirectory) throw table::IoError(path + ": is a folder, not a file to read");
  const int fd = env.open(path, Environment::OpenMode::kReadOnly, 0);
  if (fd < 0) throw table::FileNotFound(path + ": cannot be read (" + reason() + ")");
  std::string text;
  std::string block(1u << 20, '\0');
  for (;;) {
    // A regular file is read at the offset the collected text has reached; a pipe or device has no
    // such offset and gives its next bytes.
    const long n = facts->isRegular ? env.readAt(fd, block.data(), block.size(), text.size())
                                    : env.readNext(fd, block.data(), block.size());
    if (n < 0) {
      // Kept before the close, which may overwrite errno.
      const std::string why = reason();
      env.close(fd);
      throw table::IoError(path + ": cannot be read (" + why + ")");
    }
    if (n == 0) break;
    text.append(block.data(), static_cast<std::size_t>(n));
  }
  env.close(fd);
  return text;
}

ToolOutput::ToolOutput(Environment& env) : env_(env), name_("standard output") {}

ToolOutput::ToolOutput(Environment& env, const std::string& path) : env_(env), name_(path) {
  const std::optional<system::FileInfo> there = env.infoAt(path);
  // A folder falls through to the replacement below, which refuses it.
  if (there && !there->isRegular && !there->isDirectory) {
    // A device, a FIFO or a terminal: written as it is, never replaced.
    fd_ = env.open(path, Environment::OpenMode::kWriteExisting, 0);
    if (fd_ < 0) throw table::IoError(path + ": cannot be written (" + reason() + ")");
    ownFd_ = true;
    return;
  }
  replacement_.emplace(env, path, "export", 0644);
}

ToolOutput::~ToolOutput() {
  if (ownFd_) env_.close(fd_);
}

void ToolOutput::write(std::string_view bytes) {
  if (replacement_) {
    replacement_->file().writeAt(written_, bytes.data(), bytes.size());
    written_ += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    const long n = env_.writeNext(fd_, bytes.data(), bytes.size());
    if (n <= 0) {
      // A write that takes nothing is treated as a full disk. This gives the message a reason and
      // keeps the loop from spinning.
      if (n == 0) errno = ENOSPC;
      throw table::IoError(name_ + ": cannot be written (" + reason() + ")");
    }
    // A short write is carried on: if 4 of 10 bytes were taken, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ToolOutput::finish() {
  if (replacement_) {
    replacement_->finish(true);
    replacement_->putInPlace("the export");
    // The folder is synced after the file is in place, so that the new name is on disk too.
    table::syncFolderOf(env_, name_);
    replacement_.reset();
    return;
  }
  if (ownFd_) {
    env_.close(fd_);
    // Cleared so that the destructor doesn't close the same number again. Standard output is not
    // owned and stays open.
    ownFd_ = false;
  }
}

void writeStandardOutput(Environment& env, std::string_view text) {
  ToolOutput out(env);
  out.write(text);
}

}  // namespace kuvo::tools
