#include "key_decoder.h"

#include "platform/codepage/cp437.h"
#include "key_codes.h"

namespace kuvo::console {
namespace {

constexpr char kEsc = '\x1b';

// Modifier bits of an xterm parameter (value - 1): 1 shift, 2 alt, 4 ctrl.
struct Mods {
  bool shift = false, alt = false, ctrl = false;
};

Mods modsFrom(int param) {
  Mods m;
  if (param >= 2) {
    int bits = param - 1;
    m.shift = bits & 1;
    m.alt = bits & 2;
    m.ctrl = bits & 4;
  }
  return m;
}

// Cursor and editing keys, with their Ctrl forms where the family has one.
int cursorKey(char final, Mods m) {
  using namespace keys;
  switch (final) {
    case 'A': return m.ctrl ? kCtrlUp : kUp;
    case 'B': return m.ctrl ? kCtrlDown : kDown;
    case 'C': return m.ctrl ? kCtrlRight : kRight;
    case 'D': return m.ctrl ? kCtrlLeft : kLeft;
    case 'H': return m.ctrl ? kCtrlHome : kHome;
    case 'F': return m.ctrl ? kCtrlEnd : kEnd;
    case 'E': return 0;  // keypad centre
    case 'Z': return kShiftTab;
    default: return -1000;
  }
}

int functionKey(int n, Mods m) {
  if (n < 1 || n > 12) return 0;
  if (n > 10) return keys::function(n);
  if (m.alt) return keys::altFunction(n);
  if (m.ctrl) return keys::ctrlFunction(n);
  if (m.shift) return keys::shiftFunction(n);
  return keys::function(n);
}

// "CSI n ~" keys (VT220 numbering; 7/8 are rxvt's Home/End).
int tildeKey(int n, Mods m) {
  using namespace keys;
  switch (n) {
    case 1: case 7: return m.ctrl ? kCtrlHome : kHome;
    case 4: case 8: return m.ctrl ? kCtrlEnd : kEnd;
    case 2: return kIns;
    case 3: return kDel;
    case 5: return m.ctrl ? kCtrlPgUp : kPgUp;
    case 6: return m.ctrl ? kCtrlPgDn : kPgDn;
    case 11: case 12: case 13: case 14: case 15: return functionKey(n - 10, m);
    case 17: case 18: case 19: case 20: case 21: return functionKey(n - 11, m);
    case 23: case 24: return functionKey(n - 12, m);
    // rxvt sends Shift+F1..F10 as 23~..34~ beyond F11/F12; not distinguished.
    default: return 0;
  }
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t utf8Length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

int altKeyFor(std::uint8_t b) {
  if (b >= '1' && b <= '9') return keys::altDigit(b - '0');
  if (b == '0') return keys::altDigit(0);
  if (b == ';' || b == 0xA4 || b == 0xA5) return keys::kAltRightOfL;  // ñ, Ñ
  int scan = keys::letterScanCode(static_cast<char>(b));
  if (scan) return keys::kAltBase + scan;
  // ALT with punctuation: the classic codes of its key, so that the
  // dispatcher hears it (and refuses it) instead of it vanishing here.
  if (b == '-') return keys::kAltMinus;
  if (b == '=') return keys::kAltEquals;
  scan = keys::punctuationScanCode(static_cast<char>(b));
  if (scan) return keys::kAltBase + scan;
  return b >= 0x20 ? keys::kAltOther : 0;
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  buffer_.append(bytes);
  lastByteAt_ = now;
}

int KeyDecoder::next(double now) {
  while (!buffer_.empty()) {
    bool final = now - lastByteAt_ >= kEscTimeout;
    int key = 0;
    std::size_t used = 0;
    Parse p = parse(final, key, used);
    if (p == Parse::kNeedMore) {
      if (!final) return 0;
      buffer_.clear();  // an escape sequence that never completed: swallow it
      return 0;
    }
    buffer_.erase(0, used);
    if (p == Parse::kKey && key != 0) return key;
  }
  return 0;
}

KeyDecoder::Parse KeyDecoder::parse(bool final, int& key, std::size_t& used) const {
  auto c = static_cast<unsigned char>(buffer_[0]);
  used = 1;
  if (c == static_cast<unsigned char>(kEsc)) return parseEscape(final, key, used);
  if (c == '\r' || c == '\n') { key = keys::kEnter; return Parse::kKey; }
  if (c == 0x7F || c == 0x08) { key = keys::kBackspace; return Parse::kKey; }
  if (c < 0x20) { key = c; return Parse::kKey; }  // Tab and Ctrl+letters keep their code
  if (c < 0x80) { key = c; return Parse::kKey; }
  return parseUtf8(0, final, key, used);
}

KeyDecoder::Parse KeyDecoder::parseUtf8(std::size_t start, bool final, int& key, std::size_t& used) const {
  auto lead = static_cast<unsigned char>(buffer_[start]);
  std::size_t len = utf8Length(lead);
  bool meta = false;
  if (len == 0) {
    meta = true;
  } else {
    for (std::size_t k = 1; k < len; ++k) {
      if (start + k >= buffer_.size()) {
        if (!final) return Parse::kNeedMore;
        meta = true;
        break;
      }
      if (!isContinuation(static_cast<unsigned char>(buffer_[start + k]))) {
        meta = true;
        break;
      }
    }
  }
  if (meta) {
    // 8th-bit meta: the byte is ALT + (byte & 0x7F).
    used = start + 1;
    key = altKeyFor(static_cast<std::uint8_t>(lead & 0x7F));
    return key ? Parse::kKey : Parse::kSkip;
  }
  char32_t cp = lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(buffer_[start + k]) & 0x3F);
  used = start + len;
  auto b = codepage::cp437::fromUnicode(cp);
  key = b ? *b : keys::unicodeKey(cp);
  return Parse::kKey;
}

KeyDecoder::Parse KeyDecoder::parseEscape(bool final, int& key, std::size_t& used) const {
  if (buffer_.size() < 2) {
    if (!final) return Parse::kNeedMore;
    key = keys::kEsc;
    used = 1;
    return Parse::kKey;
  }
  auto c = static_cast<unsigned char>(buffer_[1]);
  if (c == '[') {
    if (buffer_.size() == 2 && final) {
      // ESC [ and nothing after it within the timeout: ALT+[ typed alone.
      key = altKeyFor('[');
      used = 2;
      return Parse::kKey;
    }
    return parseCsi(2, key, used);
  }
  if (c == 'O') {
    if (buffer_.size() < 3) {
      if (!final) return Parse::kNeedMore;
      key = altKeyFor('O');  // ESC O alone: ALT+O
      used = 2;
      return Parse::kKey;
    }
    char f = buffer_[2];
    used = 3;
    Mods none;
    switch (f) {
      case 'P': case 'Q': case 'R': case 'S': key = functionKey(f - 'P' + 1, none); return Parse::kKey;
      case 'a': key = keys::kCtrlUp; return Parse::kKey;      // rxvt Ctrl+arrows
      case 'b': key = keys::kCtrlDown; return Parse::kKey;
      case 'c': key = keys::kCtrlRight; return Parse::kKey;
      case 'd': key = keys::kCtrlLeft; return Parse::kKey;
      case 'M': key = keys::kEnter; return Parse::kKey;        // keypad Enter
      default: break;
    }
    int k = cursorKey(f, none);
    if (k == -1000) {
      // SS3 with modifiers (ESC O 5 C) seen on some terminals.
      if (f >= '0' && f <= '9' && buffer_.size() >= 4) {
        used = 4;
        int ck = cursorKey(buffer_[3], modsFrom(f - '0'));
        key = ck == -1000 ? 0 : ck;
        return key ? Parse::kKey : Parse::kSkip;
      }
      if (f >= '0' && f <= '9' && !final) return Parse::kNeedMore;
      return Parse::kSkip;
    }
    key = k;
    return key ? Parse::kKey : Parse::kSkip;
  }
  if (c == static_cast<unsigned char>(kEsc)) {
    // ESC ESC: an ALT-prefixed sequence, or two ESC presses; give one ESC.
    key = keys::kEsc;
    used = 1;
    return Parse::kKey;
  }
  if (c >= 0x80) {
    // ESC + UTF-8 letter (ALT+ñ, ALT+ç).
    int inner = 0;
    std::size_t innerUsed = 0;
    Parse p = parseUtf8(1, final, inner, innerUsed);
    if (p == Parse::kNeedMore) return p;
    used = innerUsed;
    if (p != Parse::kKey || inner <= 0) return Parse::kSkip;
    key = inner < 256 ? altKeyFor(static_cast<std::uint8_t>(inner)) : keys::kAltOther;
    return key ? Parse::kKey : Parse::kSkip;
  }
  used = 2;
  if (c == '\r' || c == '\n') { key = keys::kEnter; return Parse::kKey; }
  key = altKeyFor(c);
  return key ? Parse::kKey : Parse::kSkip;
}

KeyDecoder::Parse KeyDecoder::parseCsi(std::size_t start, int& key, std::size_t& used) const {
  // Linux console function keys: ESC [ [ A..E.
  if (start < buffer_.size() && buffer_[start] == '[') {
    if (start + 1 >= buffer_.size()) return Parse::kNeedMore;
    used = start + 2;
    char f = buffer_[start + 1];
    key = f >= 'A' && f <= 'E' ? functionKey(f - 'A' + 1, {}) : 0;
    return key ? Parse::kKey : Parse::kSkip;
  }
  // Parameters and intermediates, then one final byte (0x40-0x7E), or the
  // rxvt finals '^' (Ctrl), '$' (Shift) and '@'.
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  for (std::size_t i = start; i < buffer_.size(); ++i) {
    auto c = static_cast<unsigned char>(buffer_[i]);
    if (c >= '0' && c <= '9') {
      if (count < 4) params[count] = params[count] * 10 + (c - '0');
      if (params[count] > 10000) params[count] = 10000;
      continue;
    }
    if (c == ';') {
      if (count < 3) ++count;
      continue;
    }
    if (c >= 0x20 && c <= 0x3F) continue;  // other parameter/intermediate bytes
    used = i + 1;
    if (c < 0x20 || c > 0x7E) return Parse::kSkip;  // malformed: drop what we read
    int n = params[0];
    Mods m = modsFrom(count >= 1 ? params[1] : 0);
    if (c == '~' || c == '^' || c == '$' || c == '@') {
      if (c == '^') m.ctrl = true;
      if (c == '$') m.shift = true;
      key = tildeKey(n, m);
    } else if (c >= 'P' && c <= 'S') {
      key = functionKey(c - 'P' + 1, m);  // xterm "CSI 1;5P"
    } else {
      int k = cursorKey(static_cast<char>(c), m);
      key = k == -1000 ? 0 : k;
    }
    return key ? Parse::kKey : Parse::kSkip;
  }
  return Parse::kNeedMore;
}

}  // namespace kuvo::console
