// A temporary file written once from start to end and read back the same
// way, through buffers of fixed size: for data a program goes through in
// order that need not fit in memory. It has no name where the system
// allows, so it vanishes with its program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/db_file.h"

namespace kuvo::table {

class SpoolFile {
 public:
  static constexpr std::size_t kBuffer = 1u << 20;

  // In `folder`; `shownAs` names it in errors.
  SpoolFile(Environment& env, const std::string& folder, std::string shownAs);

  void append(std::string_view bytes);
  // Ends the writing; reading starts at the beginning.
  void rewind();
  // The next `n` bytes into `out`; false at the end.
  bool read(std::size_t n, std::string& out);
  std::uint64_t size() const { return written_; }

 private:
  void flush();

  DbFile file_;
  std::string buffer_;
  std::uint64_t written_ = 0;  // bytes appended
  std::uint64_t flushed_ = 0;  // of them, in the file
  std::uint64_t readAt_ = 0;   // where the buffer starts when reading
  std::size_t inBuffer_ = 0;   // the read position within the buffer
  bool reading_ = false;
};

}  // namespace kuvo::table
