#include "browse/construction.h"

#include <string>

#include "browse/field_block.h"
#include "browse/skipper.h"
#include "platform/console/error_tone.h"
#include "platform/files/errors.h"

namespace kuvo {

std::unique_ptr<grid::Browse> StockBrowseNew(Context& ctx, int nTop, int nLeft, int nBottom, int nRight) {
  auto oBrowse = std::make_unique<grid::Browse>(ctx.env.con, nTop, nLeft, nBottom, nRight);
  grid::Browse* b = oBrowse.get();
  table::Table* t = &ctx.table;
  // Bound to the table: its first and last records in the controlling
  // order, its read hold, and moves through Skipper.
  // A jump that cannot have the index lock within its wait is refused
  // with a tone; the grid stays where it was.
  Env* env = &ctx.env;
  auto jump = [t, env](bool top) {
    try {
      if (top) t->goTop();
      else t->goBottom();
      return true;
    } catch (const table::LockedError&) {
      console::errorTone(env->con);
      return false;
    }
  };
  oBrowse->goTopBlock([jump] { return jump(true); });
  oBrowse->goBottomBlock([jump] { return jump(false); });
  oBrowse->holdBlock([t](double timeoutSeconds) { return t->readHold(timeoutSeconds); });
  oBrowse->skipBlock([&ctx, b](long n) { return Skipper(ctx, n, *b); });
  for (int i = 1; i <= ctx.table.fieldCount(); ++i) {
    const std::string& name = ctx.table.fieldName(i);
    auto block = fieldBlock(name, ctx.table);
    block->page = ctx.textPage;
    oBrowse->addColumn(std::make_shared<grid::Column>(name, *block));
  }
  return oBrowse;
}

void FancyColors(grid::Browse& oBrowse) {
  oBrowse.colorSpec("N/W, N/BG, B/W, B/BG, B/W, B/BG, R/W, B/R");
  for (int i = 1; i <= oBrowse.colCount(); ++i) {
    auto column = oBrowse.getColumn(i);
    char type = column->block().typeLetter();
    if (column->block.field && column->block.field->type == 'T') type = 'D';  // a date-time, shown as text
    if (type != 'N' && type != 'D') {
      column->defColor = grid::ColourPair{3, 4};
      continue;
    }
    if (type == 'N')
      column->colorBlock = [](const grid::Value& v) {
        return v.type() == grid::Value::Type::kNumber && v.asNumber() < 0 ? grid::ColourPair{7, 8}
                                                                          : grid::ColourPair{5, 6};
      };
    else
      column->colorBlock = [](const grid::Value&) { return grid::ColourPair{5, 6}; };
    column->defColor = grid::ColourPair{7, 8};
  }
}

void AddRecno(Context& ctx, grid::Browse& oBrowse) {
  table::Table* t = &ctx.table;
  grid::DataBlock block;
  // The number right-aligned, a deleted record's with a "*" just before it.
  auto width = [t] { return static_cast<int>(std::to_string(static_cast<std::uint64_t>(t->recordCount()) + 1).size()) + 1; };
  block.get = [t] {
    std::string text = std::to_string(t->recno());
    if (!t->eof() && t->deleted()) text.insert(0, 1, kDeletedMark);
    return grid::Value::text(text);
  };
  auto column = std::make_shared<grid::Column>("  Rec #", block);
  column->alignRight = true;
  // As wide as the number of the end position needs and its mark, so that
  // no record number is ever cut.
  column->width = width;
  oBrowse.insColumn(1, column);
  oBrowse.freeze(1);
}

void ForceStable(grid::Browse& oBrowse) {
  while (!oBrowse.stabilize()) {
  }
}

std::unique_ptr<grid::Browse> MyBrowseGrid(Context& ctx, int nTop, int nLeft, int nBottom, int nRight) {
  auto oBrowse = StockBrowseNew(ctx, nTop, nLeft, nBottom, nRight);
  setPastEndAllowed(*oBrowse, false);
  oBrowse->headSep("\xCD\xD1\xCD");
  oBrowse->colSep(" \xB3 ");
  FancyColors(*oBrowse);
  AddRecno(ctx, *oBrowse);
  return oBrowse;
}

}  // namespace kuvo
