/*
 * Spools bytes through one buffer that serves both directions: append() collects them and flush()
 * writes them behind those already in the file, then rewind() writes the rest and empties the
 * buffer, which read() refills piece by piece in the same order.
 */
#include "platform/files/spool_file.h"

#include <algorithm>

namespace kuvo::table {

SpoolFile::SpoolFile(Environment& env, const std::string& folder, std::string shownAs)
    : file_(DbFile::createTemporary(env, folder, "spool", 0600, std::move(shownAs))) {}

void SpoolFile::flush() {
  if (buffer_.empty()) return;
  file_.writeAt(flushed_, buffer_.data(), buffer_.size());
  flushed_ += buffer_.size();
  buffer_.clear();
}

void SpoolFile::append(std::string_view bytes) {
  buffer_.append(bytes);
  written_ += bytes.size();
  if (buffer_.size() >= kBuffer) flush();
}

void SpoolFile::rewind() {
  flush();
  reading_ = true;
  readAt_ = 0;
  inBuffer_ = 0;
  buffer_.clear();
}

bool SpoolFile::read(std::size_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    if (inBuffer_ == buffer_.size()) {
      // The first pass adds 0, since rewind() emptied the buffer; later ones step past the bytes
      // used up. On false, `out` keeps the short rest.
      readAt_ += buffer_.size();
      if (readAt_ >= written_) return false;
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, written_ - readAt_)));
      file_.readExact(readAt_, buffer_.data(), buffer_.size(), "a spooled part");
      inBuffer_ = 0;
    }
    const std::size_t take = std::min(n - out.size(), buffer_.size() - inBuffer_);
    out.append(buffer_, inBuffer_, take);
    inBuffer_ += take;
  }
  return true;
}

}  // namespace kuvo::table
