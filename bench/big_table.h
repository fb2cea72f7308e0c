// Writes big tables for benchmarks: `records` rows of 150 bytes (NAME
// C(40), CITY C(30), CODE C(10), AMOUNT N(12,2), BORN D, ACTIVE L,
// NOTE C(48)), fast, straight to the file. Values are deterministic.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::bench {

void writeBigTable(const std::string& path, std::uint32_t records);

// A big table under $KUVO2_BENCH_DIR (default /tmp/kuvo2-bench), made once
// and reused by later runs.
std::string bigTablePath(std::uint32_t records);

}  // namespace kuvo::bench
