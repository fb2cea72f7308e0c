// Random edit sessions through the real browse loop, on every field type
// and a number as wide as fields go, in the order of a unique index on the
// name: what each read stores is what its buffer showed when the read
// ended (or nothing, after Esc); a key that sounds the tone changes
// nothing; a value typed whole past a field's end is stored as far as it
// fits; once the grid is drawn again the cell shows what the file holds;
// and the unique index stays what a rebuild gives.
// KUVO2_EDIT_SOAK_SESSIONS sets how many sessions (the long run uses
// 20,000).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "browse/my_browse.h"
#include "platform/codepage/cp437.h"
#include "platform/console/key_codes.h"
#include "platform/dbf/create_table.h"
#include "platform/values/decimal.h"
#include "platform/ntx/ntx_build.h"
#include "platform/ntx/ntx_check.h"
#include "platform/ntx/ntx_order.h"
#include "platform/values/number_text.h"
#include "support/browse_fixture.h"

namespace kuvo {
namespace {

namespace keys = console::keys;
using table::Value;

// The value a buffer stands for, read by the rules a user expects; nullopt
// when a read ending on it must not store (no number, no date).
std::optional<Value> valueOfBuffer(const table::FieldDesc& field, const std::string& buffer, int oldYear) {
  switch (field.type) {
    case 'C': return Value::text(buffer);
    case 'L': return Value::logical(buffer[0] == 'T' || buffer[0] == 'Y');
    case 'N': {
      const auto first = buffer.find_first_not_of(' ');
      if (first == std::string::npos) return Value::number(0);
      std::string text = buffer.substr(first, buffer.find_last_not_of(' ') - first + 1);
      std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
      int digits = 0, places = -1;
      for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
          ++digits;
          if (places >= 0) ++places;
        } else if (text[i] == '.' && places < 0) {
          places = 0;
        } else {
          return std::nullopt;
        }
      }
      if (digits == 0 || places > field.decimals) return std::nullopt;
      const auto v = table::Decimal::parse(text);
      if (!v || !v->format(field.length, field.decimals)) return std::nullopt;
      return Value::number(*v);
    }
    case 'D': {
      const std::string digits = buffer.substr(0, 2) + buffer.substr(3, 2) + buffer.substr(6, 2);
      if (digits == "      ") return Value::date(0);
      // Each two-position part is a number, a blank beside its digit allowed.
      int parts[3];
      for (int i = 0; i < 3; ++i) {
        std::string part = digits.substr(static_cast<std::size_t>(2 * i), 2);
        std::erase(part, ' ');
        if (part.empty()) return std::nullopt;
        parts[i] = std::stoi(part);
      }
      const int d = parts[0], m = parts[1], yy = parts[2];
      int year = 0;
      for (int c = oldYear / 100 - 1; c <= oldYear / 100 + 1; ++c)
        if (year == 0 || std::abs(c * 100 + yy - oldYear) < std::abs(year - oldYear)) year = c * 100 + yy;
      const int date = table::makeDate(year, m, d);
      if (date == 0) return std::nullopt;
      return Value::date(date);
    }
    default: return std::nullopt;
  }
}

// A value typed whole, past the end of a field of `width` at times.
std::string typedWhole(char type, int width, std::mt19937& rng) {
  const std::string alphabet = type == 'N' ? "0123456789" : type == 'D' ? "0123456789" : "ABCXYZ abc19";
  std::string out;
  const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(width + 4));
  for (int i = 0; i < n; ++i) out += alphabet[rng() % alphabet.size()];
  if (type == 'N' && out[0] == '0') out[0] = '1';
  return out;
}

// The keys of one edit of a field of `type`.
std::vector<int> editKeys(char type, std::mt19937& rng) {
  static const int kNav[] = {keys::kHome, keys::kEnd, keys::kLeft, keys::kRight, keys::kDel, keys::kBackspace,
                             keys::kCtrlY, keys::kIns};
  const std::string typed = type == 'N'   ? "0123456789012345678-.,+ -.x"
                            : type == 'D' ? "0123456789012301 "
                            : type == 'L' ? "TFYNtfynx"
                                          : "ABCXYZ abc19\xA4\x80";
  std::vector<int> out;
  const int n = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) {
    if (rng() % 4 == 0) out.push_back(kNav[rng() % 8]);
    else out.push_back(static_cast<unsigned char>(typed[rng() % typed.size()]));
  }
  static const int kEnds[] = {keys::kEnter, keys::kEnter, keys::kEsc, keys::kUp, keys::kDown, keys::kPgDn};
  out.push_back(kEnds[rng() % 6]);
  return out;
}

// Serves a session's keys at the browse's key waits (none at its polls, so
// that every key meets a finished screen) and runs the checks there.
class CheckingKeyboard final : public console::Keyboard {
 public:
  std::deque<int> script;
  std::function<void()> atWait;
  int read(double timeoutSeconds) override {
    if (timeoutSeconds <= 0) return 0;
    if (atWait) atWait();
    if (script.empty()) return keys::kEsc;  // ends an open read, then the browse
    const int key = script.front();
    script.pop_front();
    return key;
  }
};

TEST(EditSoak, EveryReadStoresWhatItsBufferShowed) {
  const char* env = std::getenv("KUVO2_EDIT_SOAK_SESSIONS");
  const long sessions = env ? std::atol(env) : 600;
  testing::ScratchDir dir;
  const std::string path = dir.path("edits.dbf");
  const std::string index = dir.path("edits.ntx");
  table::createTable(path, {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10},
                            {"BIG", 'N', 19, 4}});
  {
    auto t = table::Table::open(path);
    for (int i = 0; i < 8; ++i) {
      t->appendBlank();
      t->storeField(1, Value::text("P" + std::to_string(i % 5)));  // equal names: the unique index lists the first
      t->storeField(2, Value::number(i * 12.25 - 30));
      t->storeField(3, Value::date(19990101 + i * 10000));
      t->storeField(6, Value::number(*table::Decimal::parse("12345678901234.567" + std::to_string(i))));
    }
    table::createNtxIndex(*t, "NAME", index, true);
  }
  auto f = testing::BrowseFixture::openExisting(path);
  f->t->setOrder(table::openNtxIndex(*f->t, index));
  auto truth = table::Table::open(path);  // the file, read apart from the browse
  CheckingKeyboard keyboard;
  console::Console con(25, 80, f->term.display, keyboard, f->term.clock);
  Env envConsole{con, f->term.settings};
  Context ctx{envConsole, *f->t, f->reader};

  grid::Browse* grid = nullptr;
  ctx.afterKey = [&](grid::Browse& b) { grid = &b; };
  std::mt19937 rng(1313);
  long stores = 0, escapes = 0, cellChecks = 0, refusals = 0, wholeChecks = 0;
  for (long s = 0; s < sessions && !::testing::Test::HasFailure(); ++s) {
    grid = nullptr;
    // Where: a few moves (to the empty row behind the last record at times),
    // then a column, then Enter and the edit.
    static const int kMoves[] = {keys::kUp, keys::kDown, keys::kDown, keys::kPgUp, keys::kCtrlPgDn, keys::kCtrlPgUp};
    keyboard.script.clear();
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) keyboard.script.push_back(kMoves[rng() % 6]);
    const int column = 2 + static_cast<int>(rng() % 6);
    keyboard.script.push_back(keys::kHome);
    for (int c = 2; c < column; ++c) keyboard.script.push_back(keys::kRight);
    if (rng() % 10 == 0) {
      keyboard.script.push_back(keys::kCtrlPgDn);
      keyboard.script.push_back(keys::kDown);
    }
    keyboard.script.push_back(keys::kEnter);
    const table::FieldDesc desc = f->t->fieldDesc(column - 1);
    const char type = desc.type;
    // One session in four types a whole new value, to the field's end and past it.
    std::string whole;
    if (type != 'M' && type != 'L' && rng() % 4 == 0) {
      whole = typedWhole(type, type == 'D' ? 6 : desc.length, rng);
      if (type == 'C') keyboard.script.push_back(keys::kCtrlY);
      if (type == 'D') keyboard.script.push_back(keys::kHome);
      for (char c : whole) keyboard.script.push_back(static_cast<unsigned char>(c));
      keyboard.script.push_back(keys::kEnter);
    } else {
      for (int k : editKeys(type, rng)) keyboard.script.push_back(k);
    }

    bool editing = false;
    std::size_t tones = 0;
    std::string buffer, before;
    std::uint32_t recno = 0;
    int year = 2026;
    keyboard.atWait = [&] {
      if (!grid) return;
      const int field = grid->colPos() - 1;
      const auto start = static_cast<std::size_t>(grid->columnStart(grid->colPos()));
      const auto width = static_cast<std::size_t>(grid->columnWidth(grid->colPos()));
      const std::string shown = con.screen().rowText(con.row()).substr(start, width);
      if (con.cursorShape() != 0) {  // inside the edit
        if (!editing) {
          editing = true;
          recno = f->t->recno();
          truth->goTo(recno);
          before = std::string(truth->rawField(field));
          const int old = truth->fieldValue(3).asDate();
          year = old != 0 && field == 3 ? old / 10000 : 2026;
        } else if (f->term.display.tones().size() > tones && type != 'M') {
          // The key just read sounded the tone: it changed nothing.
          ++refusals;
          ASSERT_EQ(shown, buffer) << "session " << s << ": a refused key changed the buffer";
        }
        tones = f->term.display.tones().size();
        buffer = shown;
        return;
      }
      if (field < 1 || f->t->eof()) return;
      // In the grid: the current cell shows what the file holds.
      truth->goTo(f->t->recno());
      const table::FieldDesc& d = truth->fieldDesc(field);
      std::string expected = d.type != 'M'                              ? grid::displayText(truth->fieldValue(field), d)
                             : truth->fieldValue(field).asText().empty() ? "<memo> "
                                                                         : "<MEMO> ";
      expected.resize(width, ' ');
      ASSERT_EQ(shown, expected) << "session " << s << ", record " << f->t->recno() << ", field " << d.name;
      ++cellChecks;
    };
    ctx.afterKey = [&](grid::Browse& b) {
      grid = &b;
      if (!editing) return;
      editing = false;
      truth->goTo(recno);
      const int field = column - 1;
      const std::string after(truth->rawField(field));
      if (type == 'M') return;  // the buffer shows a window of the memo only
      const int last = con.lastKey();
      if (last == keys::kEsc) {
        ++escapes;
        ASSERT_EQ(after, before) << "session " << s << ": Esc stored";
        return;
      }
      const table::FieldDesc& d = truth->fieldDesc(field);
      if (!whole.empty() && last == keys::kEnter && type != 'D') {
        // Typed whole: what fitted is what the field holds.
        ++wholeChecks;
        std::string fitted = whole.substr(0, static_cast<std::size_t>(d.length));
        if (type == 'C') fitted.resize(static_cast<std::size_t>(d.length), ' ');
        const std::optional<Value> v = valueOfBuffer(d, fitted, year);
        if (v) {
          ASSERT_TRUE(truth->fieldValue(field) == *v) << "session " << s << ": typed " << whole << ", stored " << after;
        }
      }
      const std::optional<Value> wanted = valueOfBuffer(d, buffer, year);
      ASSERT_TRUE(wanted.has_value()) << "session " << s << ": stored from \"" << buffer << '"';
      const Value stored = truth->fieldValue(field);
      ++stores;
      if (type == 'N') {
        ASSERT_TRUE(stored == *wanted) << "session " << s << ": \"" << buffer << "\" stored " << after;
        if (after != before) {
          ASSERT_EQ(after, *table::formatNumber(*wanted, d.length, d.decimals));
        }
      } else {
        ASSERT_TRUE(stored == *wanted) << "session " << s << ": \"" << buffer << "\" stored \"" << after << '"';
      }
    };
    MyBrowse(ctx, 2, 5, 21, 73);
    if (s % 50 == 49) {
      const auto report = table::checkNtxIndex(*truth, index);
      ASSERT_TRUE(report.ok()) << "session " << s << ": " << (report.problems.empty() ? "busy" : report.problems[0]);
    }
  }
  const auto report = table::checkNtxIndex(*truth, index);
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "busy" : report.problems[0]);
  EXPECT_GT(stores, sessions / 4);
  EXPECT_GT(escapes, 0);
  EXPECT_GT(cellChecks, sessions);
  EXPECT_GT(refusals, 0);
  EXPECT_GT(wholeChecks, 0);
}

}  // namespace
}  // namespace kuvo
