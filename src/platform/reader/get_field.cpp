#include "platform/reader/get_field.h"

#include "platform/console/code_pages.h"
#include "platform/console/cp437.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/console/colour_table.h"
#include "platform/console/error_tone.h"
#include "platform/console/key_codes.h"
#include "platform/files/errors.h"
#include "platform/values/date_text.h"
#include "platform/values/number_text.h"
#include "platform/text/blanks.h"

namespace kuvo::reader {
namespace {

using table::Value;
namespace keys = console::keys;


bool containsBreak(const std::string& s) {
  return s.find_first_of("\r\n\x8D") != std::string::npos;
}

// Picture functions ("@k!") and template ("99-99-99").
struct Picture {
  bool clearOnFirstKey = false;
  bool upper = false;
  std::string mask;  // "9" editable digits, anything else fixed; empty: free
};

Picture parsePicture(const std::string& text) {
  Picture p;
  std::string rest = text;
  if (!rest.empty() && rest[0] == '@') {
    auto space = rest.find(' ');
    std::string functions = rest.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    for (char c : functions) {
      char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'K') p.clearOnFirstKey = true;
      if (u == '!') p.upper = true;
    }
    rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
  }
  p.mask = rest;
  return p;
}




class Editor {
 public:
  Editor(console::Console& con, ReaderSettings& settings, GetField& field)
      : con_(con), settings_(settings), field_(field), picture_(parsePicture(field.picture)) {}

  // Edits until an ending key; returns it.
  int run();

 private:
  bool editable(std::size_t i) const {
    if (picture_.mask.empty()) return true;
    return i < picture_.mask.size() && picture_.mask[i] == '9';
  }
  bool fixedTemplate() const { return !picture_.mask.empty() && picture_.mask.find_first_not_of('9') != std::string::npos; }
  void load();
  void draw();
  bool accepts(char c) const;
  // Whether `c` can be typed where the cursor stands (`clears`: it is the
  // first key of the edit and replaces the old value); false (with the
  // error tone) changes nothing.
  bool admits(char c, bool clears) const;
  void type(char c);
  void moveRight();
  void moveLeft();
  void deleteAt(std::size_t i);
  void toDecimals();
  bool startsNumber(char c) const;
  std::optional<Value> numberValue() const;
  std::optional<Value> bufferValue();  // nullopt: the buffer is not a valid value
  int decimals() const { return field_.block.field ? field_.block.field->decimals : 0; }

  console::Console& con_;
  ReaderSettings& settings_;
  GetField& field_;
  Picture picture_;
  Value original_;
  char kind_ = 'C';  // C N D L M
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t offset_ = 0;
  bool changed_ = false;
  bool firstKey_ = true;
  // The last position was typed into: the cursor stands past the end, and
  // a further character finds no room (it is refused, nothing changes).
  bool pastEnd_ = false;
  // The memo's length in the buffer: the buffer has room to type beyond
  // it, and blanks the user kept or typed at its end are part of it.
  std::size_t memoLength_ = 0;
};

void Editor::load() {
  original_ = field_.block();
  const auto& f = field_.block.field;
  // A null value, or bytes that are no value, start the edit empty.
  const bool empty = (field_.block.damaged && field_.block.damaged()) || (field_.block.null && field_.block.null());
  switch (original_.type()) {
    case Value::Type::kNumber: {
      kind_ = 'N';
      if (f && empty) buffer_.assign(static_cast<std::size_t>(f->length), ' ');
      else if (f) buffer_ = table::fieldNumberText(original_, f->length, f->decimals);
      else buffer_ = grid::displayText(original_, std::nullopt);
      break;
    }
    case Value::Type::kDate: kind_ = 'D'; buffer_ = table::dateText(original_.asDate()); break;
    case Value::Type::kLogical: kind_ = 'L'; buffer_ = empty ? " " : original_.asLogical() ? "T" : "F"; break;
    case Value::Type::kMemo:
      kind_ = 'M';
      buffer_ = original_.asText();
      memoLength_ = buffer_.size();
      buffer_.resize(std::max<std::size_t>(buffer_.size() + 64, static_cast<std::size_t>(field_.displayWidth)), ' ');
      break;
    default: kind_ = 'C'; buffer_ = original_.asText(); break;
  }
  if (!picture_.mask.empty()) {
    if (kind_ == 'D' && picture_.mask == "99-99-99") {
      // already dd-mm-yy
    } else if (kind_ == 'C' && fixedTemplate()) {
      // A text edited through a template: fixed characters come from it.
      buffer_.resize(picture_.mask.size(), ' ');
      for (std::size_t i = 0; i < buffer_.size(); ++i)
        if (picture_.mask[i] != '9') buffer_[i] = picture_.mask[i];
    } else if (kind_ == 'C') {
      buffer_.resize(picture_.mask.size(), ' ');
    }
  }
  if (kind_ == 'D') picture_.mask = "99-99-99";
  if (buffer_.empty()) buffer_ = " ";
}

void Editor::draw() {
  const std::size_t width = field_.displayWidth > 0 ? static_cast<std::size_t>(field_.displayWidth)
                                                    : std::min<std::size_t>(buffer_.size(), static_cast<std::size_t>(con_.lastCol() + 1 - field_.col));
  if (pos_ < offset_) offset_ = pos_;
  if (pos_ >= offset_ + width) offset_ = pos_ - width + 1;
  std::string shown = buffer_.substr(offset_, width);
  shown.resize(width, ' ');
  std::uint8_t attr = con_.enhancedAttr();
  if (field_.colorSpec) {
    console::ColourTable t;
    t.apply(*field_.colorSpec);
    attr = t.enhanced();
  }
  con_.beginUpdate();
  if (settings_.scoreboard) con_.writeAt(0, 60, settings_.insertMode ? "Ins" : "   ");
  con_.writeAt(field_.row, field_.col, shown, console::formatColourPair(attr), field_.block.page);
  con_.setPos(field_.row, field_.col + static_cast<int>(pos_ - offset_));
  con_.endUpdate();
}

bool Editor::accepts(char c) const {
  auto u = static_cast<unsigned char>(c);
  if (!editable(pos_)) return false;
  if (!picture_.mask.empty()) return (u >= '0' && u <= '9') || u == ' ';
  switch (kind_) {
    case 'N': return (u >= '0' && u <= '9') || startsNumber(c) || u == ' ';
    case 'L': return std::string("TFYNtfyn").find(c) != std::string::npos;
    default: return u >= 32;
  }
}

bool Editor::admits(char c, bool clears) const {
  if (!accepts(c)) return false;
  if (clears) return true;
  if (kind_ == 'N' && (c == '.' || c == ',')) {
    // A point needs decimals in the field, and only one is written.
    return decimals() > 0 && buffer_.find('.') == std::string::npos;
  }
  if (pastEnd_) return false;
  if (settings_.insertMode && !fixedTemplate() && kind_ != 'M' && buffer_.back() != ' ') return false;
  return true;
}

void Editor::moveRight() {
  std::size_t p = pos_;
  while (p + 1 < buffer_.size()) {
    ++p;
    if (editable(p)) {
      pos_ = p;
      return;
    }
  }
}

void Editor::moveLeft() {
  std::size_t p = pos_;
  while (p > 0) {
    --p;
    if (editable(p)) {
      pos_ = p;
      return;
    }
  }
}

void Editor::deleteAt(std::size_t i) {
  if (i >= buffer_.size() || !editable(i)) return;
  if (fixedTemplate()) {
    buffer_[i] = ' ';  // fixed characters stay where they are
  } else {
    buffer_.erase(i, 1);
    buffer_ += ' ';
    if (i < memoLength_) --memoLength_;
  }
  changed_ = true;
}

bool Editor::startsNumber(char c) const { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ','; }

// The decimal point of a number: what stands left of the cursor becomes
// the integer part, right-aligned before the point, and the cursor goes to
// the first decimal. With a point already there, the cursor goes after it.
void Editor::toDecimals() {
  const std::size_t width = buffer_.size();
  const auto places = static_cast<std::size_t>(decimals());
  if (places == 0 || places + 1 >= width) {
    console::errorTone(con_);  // a field without decimals takes no point
    return;
  }
  const std::size_t point = width - places - 1;
  if (auto at = buffer_.find('.'); at != std::string::npos) {
    pos_ = std::min(at + 1, width - 1);
    return;
  }
  std::string whole;
  for (std::size_t i = 0; i < pos_; ++i)
    if (buffer_[i] != ' ') whole += buffer_[i];
  if (whole.size() > point) {
    console::errorTone(con_);
    return;
  }
  buffer_ = std::string(point - whole.size(), ' ') + whole + "." + std::string(places, ' ');
  pos_ = point + 1;
  pastEnd_ = false;
  changed_ = true;
}

void Editor::type(char c) {
  if (kind_ == 'N' && (c == '.' || c == ',')) return toDecimals();
  if (kind_ == 'M' && buffer_.back() != ' ') buffer_ += ' ';  // a memo has no width: room to type on
  if (settings_.insertMode && !fixedTemplate()) {
    if (buffer_.back() != ' ') {
      console::errorTone(con_);  // full: inserting would push a character out
      return;
    }
    buffer_.insert(pos_, 1, c);
    buffer_.pop_back();
    memoLength_ = std::max(memoLength_ + 1, pos_ + 1);
  } else {
    buffer_[pos_] = c;
    memoLength_ = std::max(memoLength_, pos_ + 1);
  }
  changed_ = true;
  if (kind_ == 'M' && pos_ + 1 == buffer_.size()) buffer_ += ' ';
  const std::size_t before = pos_;
  moveRight();
  if (pos_ == before) pastEnd_ = true;  // the last position is filled
}

// The buffer of a number field read as exactly one number that fits the
// field: blanks around it, an optional sign, digits with at most one
// point, no more decimals than the field has. A blank buffer is 0.
std::optional<Value> Editor::numberValue() const {
  const std::string_view text = text::trim(buffer_);
  if (text.empty()) return Value::number(0);
  std::size_t i = 0;
  if (text[i] == '-' || text[i] == '+') ++i;
  int digits = 0, places = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (places >= 0) ++places;
    } else if (c == '.' && places < 0) {
      places = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || places > decimals()) return std::nullopt;
  const std::optional<table::Decimal> value = table::Decimal::parse(text);
  if (!value) return std::nullopt;
  if (const auto& f = field_.block.field; f && !table::formatNumber(*value, f->length, f->decimals)) return std::nullopt;
  return Value::number(*value);
}

std::optional<Value> Editor::bufferValue() {
  switch (kind_) {
    case 'N': return numberValue();
    case 'L': return Value::logical(buffer_[0] == 'T' || buffer_[0] == 'Y');
    case 'M': return Value::memo(buffer_.substr(0, std::min(memoLength_, buffer_.size())));
    case 'D': {
      if (buffer_.find_first_not_of(" -") == std::string::npos) return Value::date(0);
      const int near = original_.asDate() != 0 ? original_.asDate() / 10000 : con_.clock().today().year;
      const std::int32_t date = table::dateFromText(buffer_, near);
      if (date == 0) return std::nullopt;
      return Value::date(date);
    }
    default: return Value::text(buffer_);
  }
}

int Editor::run() {
  load();
  if (kind_ == 'M' && containsBreak(original_.asText())) {
    // A memo of several lines cannot be edited on one line without losing
    // its line breaks: it is left as it is.
    console::errorTone(con_);
    con_.setLastKey(keys::kEsc);
    return keys::kEsc;
  }
  pos_ = 0;
  if (!editable(pos_)) moveRight();
  for (;;) {
    draw();
    int key = 0;
    // A change of the terminal's size is no key: the edit goes on with its
    // buffer, and the screen is drawn again at the new size when it ends.
    while (key == 0 || key == console::keys::kResize) {
      key = con_.keyWait(3600.0);
      if (key == console::keys::kResize && settings_.endOnResize) {
        // What was typed goes to the block, for the prompt opened anew.
        if (changed_)
          if (std::optional<Value> value = bufferValue()) {
            try {
              field_.block(*value);
            } catch (const table::TableError&) {
            }
          }
        return key;
      }
    }
    auto bound = settings_.keyHandlers.find(key);
    if (bound != settings_.keyHandlers.end() && bound->second) {
      bound->second();
      continue;
    }
    const bool first = firstKey_;
    firstKey_ = false;
    switch (key) {
      case keys::kEnter:
      case keys::kPgUp:
      case keys::kPgDn:
        break;
      case keys::kUp:
      case keys::kDown:
        if (!settings_.exitOnArrow) continue;
        break;
      case keys::kEsc:
        return key;
      case keys::kLeft:
        // From past the end, the cursor comes back onto the last position.
        if (!pastEnd_) moveLeft();
        pastEnd_ = false;
        continue;
      case keys::kRight: moveRight(); continue;
      case keys::kHome:
        pastEnd_ = false;
        pos_ = 0;
        if (!editable(pos_)) moveRight();
        continue;
      case keys::kEnd: {
        std::size_t last = buffer_.find_last_not_of(' ');
        pos_ = last == std::string::npos ? 0 : std::min(last + 1, buffer_.size() - 1);
        if (!editable(pos_)) moveLeft();
        // After the last character: past the end when it fills the field.
        pastEnd_ = kind_ != 'M' && last != std::string::npos && last + 1 >= buffer_.size();
        continue;
      }
      case keys::kBackspace:
        if (pastEnd_) {
          pastEnd_ = false;  // the character left of the cursor is the last one
          deleteAt(pos_);
        } else if (pos_ > 0) {
          std::size_t p = pos_;
          moveLeft();
          if (pos_ < p) deleteAt(pos_);
        }
        continue;
      case keys::kDel:
        if (!pastEnd_) deleteAt(pos_);
        continue;
      case keys::kIns: settings_.insertMode = !settings_.insertMode; continue;
      case keys::kCtrlY:
        if (pastEnd_) continue;  // nothing stands right of the cursor
        for (std::size_t i = pos_; i < buffer_.size(); ++i)
          if (editable(i)) buffer_[i] = ' ';
        memoLength_ = std::min(memoLength_, pos_);
        changed_ = true;
        continue;
      default: {
        const std::optional<char> typed = byteOfKey(key, field_.block.page);
        if (!typed) {
          // A letter the text's code page cannot hold: refused, nothing stored.
          if (isCharacterKey(key)) console::errorTone(con_);
          firstKey_ = first;
          continue;
        }
        char c = *typed;
        if (picture_.upper || kind_ == 'L')
          c = static_cast<char>(console::upperInCodePage(field_.block.page, static_cast<std::uint8_t>(c)));
        // "@K", and every number: the first key that starts a new value
        // replaces the old one instead of typing into it. A key that finds
        // no room, or that the field cannot take, is refused with the tone
        // before anything changes.
        const bool clears = first && (picture_.clearOnFirstKey || (kind_ == 'N' && startsNumber(c)));
        if (!admits(c, clears) || (clears && kind_ == 'N' && (c == '.' || c == ',') && decimals() == 0)) {
          console::errorTone(con_);
          firstKey_ = first;  // a refused key changes nothing, not even which key comes first
          continue;
        }
        if (clears) {
          for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (editable(i)) buffer_[i] = ' ';
          pos_ = 0;
          memoLength_ = 0;
          pastEnd_ = false;
          if (!editable(pos_)) moveRight();
          changed_ = true;
        }
        type(c);
        continue;
      }
    }
    // An ending key that stores.
    if (!changed_) return key;
    std::optional<Value> value = bufferValue();
    if (!value) {
      console::errorTone(con_);
      continue;
    }
    try {
      field_.block(*value);
    } catch (const table::StoreRefused&) {
      console::errorTone(con_);  // the field keeps its old value; the read stays on it
      continue;
    } catch (const table::LockedError&) {
      console::errorTone(con_);
      continue;
    } catch (const table::TableError& e) {
      // Nothing was stored (the engine puts back what it wrote); the user
      // hears the tone and is told why, and the read stays on the field.
      console::errorTone(con_);
      if (settings_.onFailure) settings_.onFailure(e.what());
      continue;
    }
    return key;
  }
}

}  // namespace

std::optional<char> byteOfKey(int key, console::CodePage page) {
  if (key >= 32 && key < 128) return static_cast<char>(key);
  char32_t cp = 0;
  if (key >= 128 && key < 256) {
    if (page == console::kCodePage437) return static_cast<char>(key);
    cp = console::cp437::toUnicode(static_cast<std::uint8_t>(key));
  } else if (key >= console::keys::kUnicodeBase) {
    cp = static_cast<char32_t>(key - console::keys::kUnicodeBase);
  } else {
    return std::nullopt;
  }
  const auto b = console::fromUnicode(page, cp);
  if (!b) return std::nullopt;
  return static_cast<char>(*b);
}

bool isCharacterKey(int key) { return (key >= 32 && key < 256) || key >= console::keys::kUnicodeBase; }

void display(console::Console& con, const GetField& field) {
  Value v = field.block();
  std::string text = grid::displayText(v, field.block.field);
  if (field.block.damaged && field.block.damaged())
    text.assign(field.block.field ? static_cast<std::size_t>(field.block.field->length) : text.size(), '*');
  if (field.block.null && field.block.null()) text.assign(text.size(), ' ');
  Picture p = parsePicture(field.picture);
  if (!p.mask.empty() && v.isText()) text.resize(p.mask.size(), ' ');
  if (field.displayWidth > 0) text.resize(static_cast<std::size_t>(field.displayWidth), ' ');
  std::uint8_t attr = con.standardAttr();
  if (field.colorSpec) {
    console::ColourTable t;
    t.apply(*field.colorSpec);
    attr = t.standard();
  }
  con.writeAt(field.row, field.col, text, console::formatColourPair(attr), field.block.page);
}

void readModal(console::Console& con, ReaderSettings& settings, std::vector<GetField>& fields) {
  for (auto& field : fields) {
    Editor editor(con, settings, field);
    int key = editor.run();
    con.setLastKey(key);
    if (key == keys::kEsc) break;
  }
}

std::function<void()> setKey(ReaderSettings& settings, int key, std::function<void()> handler) {
  std::function<void()> before;
  auto it = settings.keyHandlers.find(key);
  if (it != settings.keyHandlers.end()) before = it->second;
  if (handler) settings.keyHandlers[key] = std::move(handler);
  else settings.keyHandlers.erase(key);
  return before;
}

}  // namespace kuvo::reader
