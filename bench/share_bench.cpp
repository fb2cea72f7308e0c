// What sharing a table over SMB costs: a record lock taken and released,
// and one record written under its lock, by programs on other machines
// through a real Samba share (the impacket client, each its own process
// and connection) and by programs on the server itself (the engine's
// files, each its own descriptor, so its own lock owner), with 1 and 8 of
// them at once, each on a record of its own.
//
// Run as root (smbd serves a user's files only then):
//   build/bench/share_bench [rounds per program, default 2000]
// Prints, per case, the mean time of one operation and how many the
// programs together did per second. The client's time is measured inside
// it, around the requests alone; it includes impacket's own work, which
// the echo figure (a request that does nothing) shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/files/db_file.h"
#include "platform/files/lock_ranges.h"
#include "share/samba_share.h"
#include "share/share_client.h"

namespace {

using kuvo::testing::SambaShare;
using kuvo::testing::ShareClient;

struct Figure {
  double perOperationMicros;  // mean over every program's operations
  double operationsPerSecond;  // all programs together
};

Figure figure(const std::vector<double>& seconds, int rounds) {
  double total = 0, longest = 0;
  for (double s : seconds) {
    total += s;
    longest = std::max(longest, s);
  }
  const double operations = static_cast<double>(rounds) * static_cast<double>(seconds.size());
  return {total / operations * 1e6, operations / longest};
}

Figure overShare(const SambaShare& share, int programs, const std::string& what, int rounds) {
  std::vector<std::unique_ptr<ShareClient>> clients;
  for (int i = 0; i < programs; ++i) {
    clients.push_back(std::make_unique<ShareClient>(share));
    if (clients.back()->ask("open CLIENTS.DBF") != "ok oplock=none") throw std::runtime_error("the client could not open");
  }
  for (int i = 0; i < programs; ++i)
    clients[static_cast<std::size_t>(i)]->send("bench " + what + " " + std::to_string(rounds) + " " + std::to_string(i + 1));
  std::vector<double> seconds;
  for (auto& c : clients) {
    const std::string reply = c->reply(600.0);
    if (reply.rfind("ok ", 0) != 0) throw std::runtime_error("the client said " + reply + ": " + c->errors());
    seconds.push_back(std::stod(reply.substr(3)));
  }
  return figure(seconds, rounds);
}

Figure onServer(const std::string& table, int programs, const std::string& what, int rounds) {
  kuvo::system::Environment& env = kuvo::system::systemEnvironment();
  std::uint32_t headerLength = 0, recordLength = 0;
  {
    auto t = kuvo::table::Table::open(table, env);
    headerLength = t->header().headerLength;
    recordLength = t->header().recordLength;
  }
  std::vector<double> seconds(static_cast<std::size_t>(programs));
  std::vector<std::thread> threads;
  for (int i = 0; i < programs; ++i)
    threads.emplace_back([&, i] {
      kuvo::table::DbFile file(env, table, kuvo::table::DbFile::Mode::kReadWrite);
      const std::uint64_t lockByte = kuvo::table::kLockBase + static_cast<std::uint64_t>(i + 1);
      const std::uint64_t at = headerLength + static_cast<std::uint64_t>(i) * recordLength;
      std::string record(recordLength, ' ');
      file.readAt(at, record.data(), record.size());
      const auto start = std::chrono::steady_clock::now();
      if (what == "write") {
        file.lock(lockByte, 1);
        for (int r = 0; r < rounds; ++r) file.writeAt(at, record.data(), record.size());
        file.unlock(lockByte, 1);
      } else {
        for (int r = 0; r < rounds; ++r) {
          if (!file.lock(lockByte, 1)) std::abort();
          file.unlock(lockByte, 1);
        }
      }
      seconds[static_cast<std::size_t>(i)] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  for (auto& t : threads) t.join();
  return figure(seconds, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (const auto why = SambaShare::unavailable()) {
    std::fprintf(stderr, "share_bench: %s\n", why->c_str());
    return 1;
  }
  try {
    SambaShare share(kuvo::testing::kRecommendedShareSettings);
    for (const char* f : {"CLIENTS.DBF", "CLIENTS.dbt"})
      std::filesystem::copy_file(std::string(KUVO2_SAMPLE_DIR) + "/" + f, share.path(f));
    std::printf("%-28s %9s %14s %14s\n", "operation", "programs", "us/operation", "operations/s");
    for (const std::string what : {"echo", "lock", "write"})
      for (int programs : {1, 8}) {
        const std::string name = what == "echo" ? "echo (any request)" : what == "lock" ? "lock+unlock" : "record write";
        const Figure remote = overShare(share, programs, what, rounds);
        std::printf("%-28s %9d %14.1f %14.0f\n", (name + ", over SMB").c_str(), programs, remote.perOperationMicros,
                    remote.operationsPerSecond);
        if (what == "echo") continue;  // nothing to compare on the server
        const Figure local = onServer(share.path("CLIENTS.DBF"), programs, what, rounds);
        std::printf("%-28s %9d %14.1f %14.0f\n", (name + ", on the server").c_str(), programs,
                    local.perOperationMicros, local.operationsPerSecond);
      }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "share_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
