// Fuzz targets: each takes arbitrary bytes and must neither crash, hang,
// leak nor trip a sanitizer. Used by the libFuzzer builds and replayed
// over the saved corpora by the normal test suite.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuvo::fuzz {

int tableReader(const std::uint8_t* data, std::size_t size);
int memoReader(const std::uint8_t* data, std::size_t size);
int indexReader(const std::uint8_t* data, std::size_t size);
int cdxReader(const std::uint8_t* data, std::size_t size);
int mdxReader(const std::uint8_t* data, std::size_t size);
int expression(const std::uint8_t* data, std::size_t size);
int keyDecoder(const std::uint8_t* data, std::size_t size);
int colourString(const std::uint8_t* data, std::size_t size);

}  // namespace kuvo::fuzz
