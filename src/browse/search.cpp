#include "browse/search.h"

#include <deque>
#include <utility>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/console/error_tone.h"
#include "platform/console/code_pages.h"
#include "platform/console/cp437.h"
#include "platform/console/key_codes.h"
#include "platform/reader/get_field.h"
#include "platform/values/date_text.h"
#include "platform/files/errors.h"
#include "platform/expr/expression.h"
#include "platform/values/number_text.h"
#include "platform/text/blanks.h"

namespace kuvo {
namespace {

using table::Value;

const std::string kEnterLabel = std::string("< ") + "\x11" + "\xC4" + "\xD9" + " >";

}  // namespace

Value searchDate(const std::string& text, int thisYear) {
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return Value::date(0);
  return Value::date(table::dateFromText(text, thisYear));
}

std::string alt2chr(int nKey) {
  const char letter = console::keys::altLetterOf(nKey);
  return letter ? std::string(1, letter) : std::string();
}

void searchPrompt(Context& ctx, grid::Browse& oBrowse, int nKey, bool& beep) {
  Env& env = ctx.env;
  console::Console& con = env.con;
  const int R = env.set.nMaxRow;

  // The search bar.
  const std::string savedRows = con.saveRegion(R - 2, 0, R, 79);
  const std::string savedColour = con.setColour(env.set.cClrPrompt);
  con.clear(R - 2, 0, R, 79);
  con.doubleBox(R - 2, 0, R, 79);
  con.writeAt(R - 1, 1, std::string(78, ' '), env.set.cClrPrompt);
  if (env.set.catalan()) {
    con.writeAt(R - 1, 40, "< ESC >", env.set.cClrKey);
    con.writeAt(R - 1, 48, "per SORTIR");
    con.writeAt(R - 1, 60, kEnterLabel, env.set.cClrKey);
    con.writeAt(R - 1, 68, "per BUSCAR");
  } else {
    con.writeAt(R - 1, 40, "< ESC >", env.set.cClrPrompt);
    con.writeAt(R - 1, 48, "para SALIR");
    con.writeAt(R - 1, 60, kEnterLabel, env.set.cClrKey);
  }

  auto column = oBrowse.getColumn(oBrowse.colPos());
  const char type = column->block.isMemo() ? 'M' : column->block().typeLetter();
  const bool digit = console::keys::isAltDigit(nKey);
  std::string keyChar = digit ? std::string(1, console::keys::altDigitOf(nKey)) : alt2chr(nKey);
  // The letter of the key (437's Ñ for ALT+Ñ) as the table's code page has it.
  for (char& c : keyChar)
    if (static_cast<unsigned char>(c) >= 0x80)
      if (auto b = console::fromUnicode(ctx.textPage, console::cp437::toUnicode(static_cast<std::uint8_t>(c)))) c = static_cast<char>(*b);

  auto cBusca = std::make_shared<Value>();
  std::string picture;
  char kind = 0;
  if (type == 'C') {
    kind = 'C';
    *cBusca = Value::text(keyChar + std::string(27, ' '));
    picture = "@k!";
  } else if (type == 'N' && digit) {
    kind = 'N';
    *cBusca = Value::text(keyChar + std::string(27, ' '));
    picture = "99999";
  } else if (type == 'D' && digit) {
    kind = 'D';
    const auto today = con.clock().today();
    // The typed digit, a blank, then this month and year: "1 -12-26".
    const std::string thisMonth = table::dateText(table::makeDate(today.year, today.month, 1));
    *cBusca = Value::text(keyChar + " " + thisMonth.substr(2));
    picture = "99-99-99";
  }

  if (kind == 0) {
    oBrowse.refreshAll();
    con.restoreRegion(R - 2, 0, R, 79, savedRows);
    con.setColour(savedColour);
    return;
  }

  con.writeAt(R - 1, 3, "Buscar:");
  std::vector<reader::GetField> fields(1);
  fields[0].row = con.row();
  fields[0].col = con.col() + 1;
  fields[0].block = grid::variableBlock(cBusca);
  fields[0].block.page = ctx.textPage;  // typed as the table's text, compared with its bytes
  fields[0].name = "cBusca";
  fields[0].picture = picture;
  reader::display(con, fields[0]);
  con.unreadKey(console::keys::kRight);  // past the key's character
  con.setCursorShape(3);
  const bool endOnResize = std::exchange(ctx.reader.endOnResize, true);
  reader::readModal(con, ctx.reader, fields);
  ctx.reader.endOnResize = endOnResize;
  fields.clear();
  con.setCursorShape(0);
  if (con.lastKey() == console::keys::kResize) {
    // The terminal changed size: the bar closes, and opens again at the new
    // bottom (once the browse is drawn anew) with what was typed.
    con.restoreRegion(R - 2, 0, R, 79, savedRows);
    con.setColour(savedColour);
    std::deque<int> again = {nKey};
    if (kind != 'D') {
      const std::string typed(text::trim(cBusca->asText()));
      for (std::size_t i = 1; i < typed.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(typed[i]);
        again.push_back(byte < 0x80 ? byte
                                    : console::keys::kUnicodeBase + static_cast<int>(console::toUnicode(ctx.textPage, byte)));
      }
    }
    con.stuffKeys(again);
    beep = false;
    return;
  }

  Value wanted;
  switch (kind) {
    case 'C': wanted = Value::text(std::string(text::trim(cBusca->asText()))); break;
    case 'N': wanted = Value::number(table::parseNumber(cBusca->asText())); break;
    default: wanted = searchDate(cBusca->asText(), con.clock().today().year); break;
  }
  beep = false;

  grid::Browse* b = &oBrowse;
  const std::uint32_t from = ctx.table.recno();
  try {
    // The field the current column shows, by its name.
    const int field = ctx.table.fieldIndexOf(b->getColumn(b->colPos())->heading);
    if (field != 0) ctx.table.locateField(field, wanted);
    else ctx.table.locate([](table::Table&) { return false; });
  } catch (const table::LockedError&) {
    // Another program kept the index locked for seconds: no search, a tone.
    ctx.table.goTo(from);
    console::errorTone(con);
  }
  // No match: the grid stands on the empty row behind the last record,
  // wherever the cursor was, and keeps standing there when it redraws.
  if (ctx.table.eof()) setPastEndAllowed(oBrowse, true);
  oBrowse.refreshAll();
  con.restoreRegion(R - 2, 0, R, 79, savedRows);
  con.setColour(savedColour);
}

}  // namespace kuvo
