/*
 * Each target hands one input to a parser or decoder, either straight from memory or, for tables
 * and indexes, through a scratch file that is written first and then opened by path. Where a
 * target catches, it catches TableError alone: that is the accepted answer to damaged data, while
 * another exception escapes and ends the run as a finding. Loops over records and tags carry a
 * count limit, so links that lead in a circle cannot hold them for ever. Results are dropped and 0
 * is returned, since what matters is whether the code survives the input.
 */
#include "fuzz/targets.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/cdx/cdx_check.h"
#include "platform/cdx/index_file.h"
#include "platform/cdx/tag_cursor.h"
#include "platform/mdx/index_check.h"
#include "platform/mdx/index_file.h"
#include "platform/mdx/tag_cursor.h"
#include "platform/mdx/tag_editor.h"
#include "platform/console/colour_table.h"
#include "platform/console/key_decoder.h"
#include "platform/files/errors.h"
#include "platform/expr/expression.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/dbf/table.h"
#include "tui/colour_utils.h"

namespace kuvo::fuzz {
namespace {

// A scratch file per process, rewritten for every input.
std::string scratch(const char* name) {
  // The process id keeps fuzzing processes that run side by side from overwriting each other's
  // files.
  return "/tmp/kuvo2-fuzz-" + std::to_string(::getpid()) + "-" + name;
}

void write(const std::string& path, const void* data, std::size_t size) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller opens the same path. Truncating matters when a short input follows a longer one, whose
  // tail would otherwise remain.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string readAll(const std::string& path) {
  // A file that cannot be opened yields an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads every field of up to `limit` records, forwards and backwards.
void readTable(table::Table& t, int limit) {
  int n = 0;
  for (t.goTop(); !t.eof() && n < limit; t.skip(1), ++n)
    for (int i = 1; i <= t.fieldCount(); ++i) (void)t.fieldValue(i);
  n = 0;
  // The backward pass reads only the deleted flag. In a table longer than the limit it also
  // reaches last records that the forward pass never got to.
  for (t.goBottom(); !t.bof() && n < limit; t.skip(-1), ++n) (void)t.deleted();
}

}  // namespace

int tableReader(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch("t.dbf");
  write(path, data, size);
  try {
    auto t = table::Table::open(path);
    readTable(*t, 200);
  } catch (const table::TableError&) {
  }
  return 0;
}

int memoReader(const std::uint8_t* data, std::size_t size) {
  // The fixture is read once per process, but the table is written anew for each input, so only
  // the memo file varies between runs.
  static const std::string tableBytes = readAll(KUVO2_FIXTURES_DIR "/test.dbf");
  const std::string path = scratch("m.dbf");
  write(path, tableBytes.data(), tableBytes.size());
  write(scratch("m.dbt"), data, size);
  try {
    auto t = table::Table::open(path);
    readTable(*t, 10);
  } catch (const table::TableError&) {
  }
  return 0;
}

int indexReader(const std::uint8_t* data, std::size_t size) {
  static const std::string tableBytes = readAll(KUVO2_FIXTURES_DIR "/ntx-char.dbf");
  const std::string path = scratch("i.dbf");
  write(path, tableBytes.data(), tableBytes.size());
  write(scratch("i.ntx"), data, size);
  // The table is sound here and the index is the input. Each of the three blocks opens the table
  // afresh in its own try, so an error in one does not keep the next from running.
  try {
    auto t = table::Table::open(path);
    t->setOrder(table::openNtxIndex(*t, scratch("i.ntx")));
    int n = 0;
    // The body is empty because moving is the test; 500 steps bound an index whose pages lead back
    // to themselves.
    for (t->goTop(); !t->eof() && n < 500; t->skip(1), ++n) {
    }
    n = 0;
    for (t->goBottom(); !t->bof() && n < 500; t->skip(-1), ++n) {
    }
    auto* order = t->order();
    if (order) order->seek(std::string(78, 'z'), 1);
  } catch (const table::TableError&) {
  }
  try {
    auto t = table::Table::open(path);
    (void)table::checkNtxIndex(*t, scratch("i.ntx"));
  } catch (const table::TableError&) {
  }
  try {  // a whole-order walk: the copy in index order
    auto t = table::Table::open(path);
    t->setOrder(table::openNtxIndex(*t, scratch("i.ntx")));
    t->copyTo(scratch("i.bak"), {.durable = false});
  } catch (const table::TableError&) {
  }
  return 0;
}

namespace {

// A fixed record with one character, numeric, date and logical field, so an expression can name
// fields without a table on disk. Its values are constant and add no variation between replays.
class Record : public table::RecordSource {
 public:
  Record() {
    // The last number is the field's offset in the record, each one the previous offset plus the
    // previous length: 1, 1 + 10 = 11, 11 + 8 = 19, 19 + 8 = 27. Byte 0 is left for the deletion
    // mark.
    fields_[0] = {"NAME", 'C', 10, 0, 1};
    fields_[1] = {"PRICE", 'N', 8, 2, 11};
    fields_[2] = {"BORN", 'D', 8, 0, 19};
    fields_[3] = {"OK", 'L', 1, 0, 27};
  }
  int fieldIndexOf(std::string_view name) const override {
    for (int i = 0; i < 4; ++i)
      if (fields_[i].name == name) return i + 1;
    // 0 means no such field, which is why field numbers start at 1. The comparison is exact, so a
    // lower-case name does not match.
    return 0;
  }
  const table::FieldDesc& fieldDesc(int i) const override { return fields_[i - 1]; }
  table::Value fieldValue(int i) override {
    switch (i) {
      case 1: return table::Value::text("Peña      ");
      case 2: return table::Value::number(-12.5);
      case 3: return table::Value::date(19980521);
      default: return table::Value::logical(true);
    }
  }
  std::uint32_t recno() const override { return 7; }
  bool deleted() const override { return false; }

 private:
  table::FieldDesc fields_[4];
};

}  // namespace

// A FoxPro index (.cdx or .idx): every tag walked, stepped backwards and
// sought, and the verifier.
int cdxReader(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch("f.cdx");
  write(path, data, size);
  try {
    auto file = table::cdx::IndexFile::open(path, system::systemEnvironment());
    for (std::size_t t = 0; t < file->tags().size() && t < 64; ++t) {
      // Alternates the key treatment by tag number, whatever the file holds, so that both
      // treatments are exercised.
      file->setCharacterKeys(t, t % 2 == 0);
      const auto& tag = file->tags()[t];
      // A try per tag keeps one damaged tag from hiding the later tags and the verifier.
      try {
        int n = 0;
        table::cdx::TagCursor(*file, tag).walk([&](const std::string&, std::uint32_t) { return ++n < 5000; });
        table::cdx::TagCursor cursor(*file, tag);
        n = 0;
        for (bool more = cursor.bottom(); more && n < 500; more = cursor.prev()) ++n;
        if (cursor.seekLowerBound("M")) (void)cursor.next();
        (void)cursor.seekEntry(std::string(tag.header.keyLength, ' '), 1);
      } catch (const table::TableError&) {
      }
    }
    (void)table::cdx::checkIndexFile(*file);
  } catch (const table::TableError&) {
  }
  return 0;
}

// A dBASE index: the first byte picks .ndx (even) or .mdx (odd), the rest
// is the file. Every tag walked, stepped backwards and sought, the
// verifier, and an insert and a remove worked out (not written).
int mdxReader(const std::uint8_t* data, std::size_t size) {
  // The selector byte must exist before data[0] is read. A one-byte input goes on and gives an
  // empty index file.
  if (size == 0) return 0;
  const std::string path = scratch(data[0] % 2 == 0 ? "f.ndx" : "f.mdx");
  write(path, data + 1, size - 1);
  try {
    auto file = table::mdx::IndexFile::open(path, system::systemEnvironment());
    for (std::size_t t = 0; t < file->tags().size() && t < 64; ++t) {
      const auto& tag = file->tags()[t];
      // The key is exactly as long as the tag's own key length, which comes from the fuzzed file.
      const std::string key(tag.shape.keyLength, 'M');
      try {
        int n = 0;
        table::mdx::TagCursor(*file, tag).walk([&](const std::string&, std::uint32_t) { return ++n < 5000; });
        table::mdx::TagCursor cursor(*file, tag);
        n = 0;
        for (bool more = cursor.bottom(); more && n < 500; more = cursor.prev()) ++n;
        if (cursor.seekLowerBound(key)) (void)cursor.next();
        (void)cursor.seekEntry(key, 1);
        table::mdx::TagEditor editor(*file, t);
        (void)editor.insert(key, 7);
        (void)editor.remove(key, 7);
        (void)editor.changes();
      } catch (const table::TableError&) {
      }
    }
    (void)table::mdx::checkIndexFile(*file);
  } catch (const table::TableError&) {
  }
  return 0;
}

int expression(const std::uint8_t* data, std::size_t size) {
  Record r;
  try {
    // The bytes are the expression's source text; the length is passed along, so embedded zero
    // bytes stay part of it.
    auto e = table::Expression::compile(std::string(reinterpret_cast<const char*>(data), size), r);
    (void)e.evaluate(r);
  } catch (const table::TableError&) {
  }
  return 0;
}

int keyDecoder(const std::uint8_t* data, std::size_t size) {
  console::KeyDecoder d;
  double now = 0;
  std::size_t i = 0;
  // One header byte sets both values: its low three bits give a length of 1 to 8, its upper five
  // the time gap. Byte 42 gives 1 + 2 = 3 bytes, arriving 5 * 0.01 = 0.05 later.
  while (i < size) {
    // The first byte of each chunk says how long it is and when it came.
    std::size_t len = 1 + data[i] % 8;
    now += (data[i] >> 3) * 0.01;
    ++i;
    // Keeps the chunk inside the input; a header byte at the very end feeds an empty chunk.
    len = std::min(len, size - i);
    d.feed(std::string_view(reinterpret_cast<const char*>(data + i), len), now);
    i += len;
    for (int guard = 0; guard < 64 && d.next(now) != 0; ++guard) {
    }
  }
  // Asking at a time 10.0 later lets a sequence still waiting for more bytes run out. The loop
  // ends early only when no key comes and nothing is pending.
  for (int guard = 0; guard < 10000; ++guard)
    if (d.next(now + 10.0) == 0 && !d.pending()) break;
  if (d.pending()) __builtin_trap();  // every input must settle
  return 0;
}

int colourString(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Nothing is caught in this target, so any exception from the colour functions counts as a
  // finding.
  console::ColourTable t;
  t.apply(text);
  (void)t.text();
  (void)ColorTon(text);
  (void)cColor(text);
  // Steps of 37 sample seven values, 0 to 222.
  for (int a = 0; a < 256; a += 37) (void)nToColor(a);
  return 0;
}

}  // namespace kuvo::fuzz
