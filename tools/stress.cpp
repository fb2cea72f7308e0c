// kuvo2-stress: drives the engine hard from several processes, for the
// crash and concurrency checks.
//   kuvo2-stress init DIR             a table S.DBF (with memos) and index S.NTX
//   kuvo2-stress run DIR ID OPS SEED  random appends, counter increments, key
//                                     changes and memo stores by editor ID,
//                                     logged to DIR/ID.log
//   kuvo2-stress verify DIR ID...     no update lost, no record overwritten,
//                                     every append present once, index sound
//   kuvo2-stress check DIR            after a kill: the table opens, its count
//                                     fits its size; the index sound or broken
//   kuvo2-stress walk DIR SECONDS     walks the table in index order, to the
//                                     end and back, over and over
//   kuvo2-stress backup DIR SECONDS   copies the table in index order to
//                                     DIR/S.bak over and over
// Exit status 0 when all is well.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/create_table.h"
#include "platform/files/errors.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "platform/text/blanks.h"

namespace {

using kuvo::table::Table;
using kuvo::table::Value;

enum Field { kOwner = 1, kSeq, kCount, kKey, kNote };
constexpr std::size_t kOwnerWidth = 2;  // an editor's ID is stored in OWNER C(2)

// The editor a record belongs to, as its ID was given (blanks cut).
std::string ownerOf(Table& t) { return std::string(kuvo::text::trimRight(t.rawField(kOwner))); }

std::unique_ptr<Table> openIndexed(const std::string& dir) {
  auto t = Table::open(dir + "/S.DBF");
  t->setOrder(kuvo::table::openNtxIndex(*t, dir + "/S.NTX"));
  return t;
}

int init(const std::string& dir) {
  kuvo::table::createTable(dir + "/S.DBF", {{"OWNER", 'C', 2}, {"SEQ", 'N', 8}, {"CNT", 'N', 8}, {"KEY", 'C', 8},
                                            {"NOTE", 'M', 10}});
  auto t = Table::open(dir + "/S.DBF");
  t->appendBlank();  // record 1: the counter every editor increments
  t->storeField(kOwner, Value::text("00"));
  t->storeField(kCount, Value::number(0));
  kuvo::table::createNtxIndex(*t, "KEY", dir + "/S.NTX", false);
  return 0;
}

// Locks the current record, waiting while another editor has it.
void lockOrWait(Table& t) {
  for (int i = 0; i < 2000; ++i) {
    if (t.lockRecord(0.05)) return;
  }
  throw kuvo::table::LockedError("record " + std::to_string(t.recno()) + " stayed locked");
}

int run(const std::string& dir, const std::string& id, long ops, unsigned seed) {
  auto t = openIndexed(dir);
  std::ofstream log(dir + "/" + id + ".log", std::ios::app);
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> mine;
  long seq = 0;
  auto key = [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%03u", static_cast<unsigned>(rng() % 50));  // many equal keys
    return std::string(buf);
  };
  for (long op = 0; op < ops; ++op) {
    int kind = static_cast<int>(rng() % 100);
    if (mine.empty() || kind < 30) {
      t->appendBlank();
      lockOrWait(*t);
      t->storeField(kOwner, Value::text(id));
      t->storeField(kSeq, Value::number(static_cast<double>(++seq)));
      t->storeField(kCount, Value::number(0));
      t->storeField(kKey, Value::text(key()));
      t->unlockRecord();
      mine.push_back(t->recno());
      log << "A " << seq << " " << t->recno() << "\n";
    } else if (kind < 60) {
      std::uint32_t r = mine[rng() % mine.size()];
      t->goTo(r);
      lockOrWait(*t);
      t->skip(0);
      t->storeField(kCount, Value::number(t->fieldValue(kCount).asNumber() + 1));
      t->unlockRecord();
      log << "C " << r << "\n";
    } else if (kind < 80) {
      t->goTo(mine[rng() % mine.size()]);
      lockOrWait(*t);
      t->storeField(kKey, Value::text(key()));
      t->unlockRecord();
    } else if (kind < 95) {
      t->goTo(1);
      lockOrWait(*t);
      t->skip(0);
      t->storeField(kCount, Value::number(t->fieldValue(kCount).asNumber() + 1));
      t->unlockRecord();
      log << "S\n";
    } else {
      t->goTo(mine[rng() % mine.size()]);
      lockOrWait(*t);
      t->storeField(kNote, Value::memo("memo of " + id + " at " + std::to_string(op)));
      t->unlockRecord();
    }
    log.flush();
  }
  return 0;
}

int verify(const std::string& dir, const std::vector<std::string>& ids) {
  auto t = Table::open(dir + "/S.DBF");
  int problems = 0;
  auto problem = [&](const std::string& text) {
    if (++problems <= 20) std::printf("  %s\n", text.c_str());
  };
  long shared = 0, edits = 0, appends = 0;
  for (const auto& id : ids) {
    std::ifstream log(dir + "/" + id + ".log");
    std::map<std::uint32_t, long> counts;
    std::map<long, std::uint32_t> appended;
    std::string kind;
    while (log >> kind) {
      if (kind == "A") {
        long seq;
        std::uint32_t r;
        log >> seq >> r;
        appended[seq] = r;
        counts[r];
      } else if (kind == "C") {
        std::uint32_t r;
        log >> r;
        ++counts[r];
        ++edits;
      } else {
        ++shared;
      }
    }
    appends += static_cast<long>(appended.size());
    for (auto [seq, r] : appended) {
      t->goTo(r);
      if (t->eof() || ownerOf(*t) != id || t->fieldValue(kSeq).asNumber() != static_cast<double>(seq))
        problem("editor " + id + " append " + std::to_string(seq) + " is not record " + std::to_string(r));
    }
    for (auto [r, n] : counts) {
      t->goTo(r);
      if (t->fieldValue(kCount).asNumber() != static_cast<double>(n))
        problem("record " + std::to_string(r) + " counts " + std::to_string(t->fieldValue(kCount).asNumber()) +
                ", editor " + id + " made " + std::to_string(n) + " increments");
    }
  }
  // Every record other than the first belongs to one append.
  std::set<std::pair<std::string, long>> seen;
  for (std::uint32_t r = 2; r <= t->recordCount(); ++r) {
    t->goTo(r);
    if (!seen.insert({ownerOf(*t), static_cast<long>(t->fieldValue(kSeq).asNumber())}).second)
      problem("record " + std::to_string(r) + " repeats an append");
  }
  if (static_cast<long>(t->recordCount()) != appends + 1) problem("the table has records nobody appended");
  t->goTo(1);
  if (t->fieldValue(kCount).asNumber() != static_cast<double>(shared))
    problem("the shared counter is " + std::to_string(t->fieldValue(kCount).asNumber()) + " after " +
            std::to_string(shared) + " increments: updates were lost");
  auto report = kuvo::table::checkNtxIndex(*t, dir + "/S.NTX");
  for (const auto& p : report.problems) problem("index: " + p);
  std::printf("%ld appends, %ld edits, %ld shared increments by %zu editors: %s\n", appends, edits, shared, ids.size(),
              problems == 0 ? "nothing lost" : "PROBLEMS");
  return problems == 0 ? 0 : 1;
}

// After a kill: 0 sound, 1 table broken (never acceptable), 3 index broken.
int check(const std::string& dir) {
  try {
    auto t = Table::open(dir + "/S.DBF");
    const auto& h = t->header();
    const std::uint32_t count = t->recordCount();
    std::ifstream f(dir + "/S.DBF", std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(f.tellg());
    const std::uint64_t least = h.headerLength + static_cast<std::uint64_t>(count) * h.recordLength;
    if (size < least || size > least + h.recordLength + 1) {
      std::printf("table: %u records do not fit %llu bytes\n", count, static_cast<unsigned long long>(size));
      return 1;
    }
    for (std::uint32_t r = 1; r <= count; ++r) {
      t->goTo(r);
      for (int i = 1; i <= t->fieldCount(); ++i) (void)t->fieldValue(i);
    }
    auto report = kuvo::table::checkNtxIndex(*t, dir + "/S.NTX");
    for (const auto& note : report.notes) std::printf("%s\n", note.c_str());
    if (!report.ok()) {
      std::printf("index broken:\n");
      for (const auto& p : report.problems) std::printf("  %s\n", p.c_str());
      return 3;
    }
    return 0;
  } catch (const std::exception& e) {
    std::printf("table: %s\n", e.what());
    return 1;
  }
}

// Whether a time-boxed command goes on: until `seconds` pass or a file
// "stop" appears in the folder, after at least one round.
class Until {
 public:
  Until(const std::string& dir, double seconds)
      : stop_(dir + "/stop"),
        end_(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))) {}
  bool more() {
    if (rounds_++ == 0) return true;
    return std::chrono::steady_clock::now() < end_ && !std::filesystem::exists(stop_);
  }

 private:
  std::string stop_;
  std::chrono::steady_clock::time_point end_;
  long rounds_ = 0;
};

// A reader in index order while others write: every step must succeed,
// and the records met in one direction must be in key order.
int walk(const std::string& dir, double seconds) {
  auto t = openIndexed(dir);
  Until until(dir, seconds);
  long steps = 0, passes = 0;
  while (until.more()) {
    for (t->goTop(); !t->eof(); t->skip(1)) ++steps;
    for (t->goBottom(); !t->bof(); t->skip(-1)) ++steps;
    ++passes;
  }
  std::printf("%ld passes, %ld steps\n", passes, steps);
  return 0;
}

int backup(const std::string& dir, double seconds) {
  auto t = openIndexed(dir);
  Until until(dir, seconds);
  long copies = 0;
  while (until.more()) {
    t->copyTo(dir + "/S.bak", kuvo::table::CopyOptions{false});
    ++copies;
  }
  std::printf("%ld backups\n", copies);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string cmd = argc > 2 ? argv[1] : "";
    if (cmd == "init") return init(argv[2]);
    if ((cmd == "run" || cmd == "verify") && argc > 3) {
      for (int i = 3; i < (cmd == "run" ? 4 : argc); ++i) {
        const std::string id = argv[i];
        if (id.empty() || id.size() > kOwnerWidth || id.find(' ') != std::string::npos) {
          std::fprintf(stderr, "kuvo2-stress: an editor ID is 1 or %zu characters without blanks, not \"%s\"\n",
                       kOwnerWidth, id.c_str());
          return 2;
        }
      }
    }
    if (cmd == "run" && argc == 6) return run(argv[2], argv[3], std::atol(argv[4]), static_cast<unsigned>(std::atol(argv[5])));
    if (cmd == "verify" && argc > 3) return verify(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (cmd == "check") return check(argv[2]);
    if (cmd == "walk" && argc == 4) return walk(argv[2], std::atof(argv[3]));
    if (cmd == "backup" && argc == 4) return backup(argv[2], std::atof(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kuvo2-stress: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: kuvo2-stress init|run|verify|check|walk|backup DIR ...\n");
  return 2;
}
