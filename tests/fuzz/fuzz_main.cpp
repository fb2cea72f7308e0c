// The libFuzzer entry of one target, chosen when the target is built.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kuvo::fuzz::KUVO2_FUZZ_TARGET(data, size);
}
