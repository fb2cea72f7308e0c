// A browse over a small table on the in-memory console, built the way the
// program builds it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browse/construction.h"
#include "browse/skipper.h"
#include "platform/dbf/create_table.h"
#include "support/memory_terminal.h"
#include "support/table_files.h"
#include "support/test_environment.h"

namespace kuvo::testing {

struct BrowseFixture {
  // Rows of (NAME, AMOUNT, BORN) for a table NAME C(10), AMOUNT N(8,2),
  // BORN D.
  struct Row {
    std::string name;
    double amount;
    int born;
  };

  // With `withNote`, a memo field NOTE follows, holding "note" on every
  // other record.
  explicit BrowseFixture(const std::vector<Row>& rows, int screenRows = 25, bool withNote = false)
      : term(screenRows, 80) {
    path = dir.path("people.dbf");
    std::vector<table::FieldSpec> fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8}};
    if (withNote) fields.push_back({"NOTE", 'M', 10});
    table::createTable(path, fields);
    t = table::Table::open(path, env);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      t->appendBlank();
      t->storeField(1, table::Value::text(r.name));
      t->storeField(2, table::Value::number(r.amount));
      t->storeField(3, table::Value::date(r.born));
      if (withNote && i % 2 == 0) t->storeField(4, table::Value::memo("note"));
    }
    t->goTop();
    ctx = std::make_unique<Context>(Context{term.env, *t, reader});
  }

  // A second program on the table of `other`: its own open of the file,
  // screen, keyboard and reader.
  static std::unique_ptr<BrowseFixture> secondOn(const BrowseFixture& other, int screenRows = 25) {
    return openExisting(other.path, screenRows);
  }
  // A browse over a table made elsewhere.
  static std::unique_ptr<BrowseFixture> openExisting(const std::string& path, int screenRows = 25) {
    std::unique_ptr<BrowseFixture> f(new BrowseFixture(Opened{}, screenRows));
    f->path = path;
    f->t = table::Table::open(f->path, f->env);
    f->ctx = std::make_unique<Context>(Context{f->term.env, *f->t, f->reader});
    return f;
  }

  // Builds the grid as the browse does, over rows 2..nMaxRow-3, cols 5..73.
  void build() {
    b = MyBrowseGrid(*ctx, 2, 5, term.settings.nMaxRow - 3, 73);
  }

  std::string row(int r) const { return term.row(r); }
  // The text of the current cell as the screen shows it.
  std::string currentCell() const {
    const int start = b->columnStart(b->colPos());
    return codepage::cp437::toUtf8(term.bytes(b->screenRowOf(b->rowPos()))
                                      .substr(static_cast<std::size_t>(start),
                                              static_cast<std::size_t>(b->columnWidth(b->colPos()))));
  }

 private:
  struct Opened {};
  BrowseFixture(Opened, int screenRows) : term(screenRows, 80) {}

 public:

  ScratchDir dir;
  std::string path;
  MemoryTerminal term;
  // The table's environment: lock waits run on a fake clock.
  TestEnvironment env;
  std::unique_ptr<table::Table> t;
  reader::ReaderSettings reader;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<grid::Browse> b;
};

}  // namespace kuvo::testing
