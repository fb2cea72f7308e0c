// Key codes as the console reports them: plain keys give their character
// code, the rest follow the classic numbering of this key-code family.
// 0 means "no key".
#pragma once

namespace kuvo::console::keys {

constexpr int kNone = 0;
constexpr int kHome = 1;
constexpr int kCtrlRight = 2;
constexpr int kPgDn = 3;
constexpr int kRight = 4;
constexpr int kUp = 5;
constexpr int kEnd = 6;
constexpr int kDel = 7;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kPgUp = 18;
constexpr int kLeft = 19;
constexpr int kCtrlU = 21;
constexpr int kIns = 22;
constexpr int kCtrlEnd = 23;
constexpr int kDown = 24;
constexpr int kCtrlY = 25;
constexpr int kCtrlLeft = 26;
constexpr int kEsc = 27;
constexpr int kF1 = 28;
constexpr int kCtrlHome = 29;
constexpr int kCtrlPgDn = 30;
constexpr int kCtrlPgUp = 31;
constexpr int kShiftTab = 271;
constexpr int kCtrlUp = 397;
constexpr int kCtrlDown = 401;

// F2..F10 are -1..-9; F11, F12 are -40, -41.
constexpr int function(int n) { return n == 1 ? kF1 : n <= 10 ? 1 - n : -29 - n; }
// Shift+F1..F10 -10..-19, Ctrl+F1..F10 -20..-29, Alt+F1..F10 -30..-39.
constexpr int shiftFunction(int n) { return -9 - n; }
constexpr int ctrlFunction(int n) { return -19 - n; }
constexpr int altFunction(int n) { return -29 - n; }

// ALT+letter is 256 + the key's scan code; ALT+digit 376..384, ALT+0 385.
constexpr int kAltBase = 256;
constexpr int kAltRightOfL = 295;
constexpr int altDigit(int d) { return d == 0 ? 385 : 375 + d; }
constexpr int kAltMinus = 386;
constexpr int kAltEquals = 387;
// ALT with a key that has no classic code (a national letter such as é or
// ç, or any character beyond the US layout): heard, and refused, as one.
constexpr int kAltOther = 511;

// Scan code of the key of a punctuation character or the space bar on the
// US layout (shifted or not), or 0.
constexpr int punctuationScanCode(char c) {
  constexpr struct {
    const char* chars;
    int scan;
  } kKeys[] = {{"!", 2},     {"@", 3},  {"#", 4},  {"$", 5},  {"%", 6},  {"^", 7},  {"&", 8},
               {"*", 9},     {"(", 10}, {")", 11}, {"-_", 12}, {"=+", 13}, {"[{", 26}, {"]}", 27},
               {":", 39},    {"'\"", 40}, {"`~", 41}, {"\\|", 43}, {",<", 51}, {".>", 52}, {"/?", 53},
               {" ", 57}};
  for (const auto& k : kKeys)
    for (int i = 0; k.chars[i]; ++i)
      if (k.chars[i] == c) return k.scan;
  return 0;
}

// The letter keys by scan code, row by row: Q..P from 16, A..L and the
// key right of L (Ñ, 0xA5 in code page 437) from 30, Z..M from 44.
struct ScanRow {
  int first;
  const char* letters;
};
constexpr ScanRow kScanRows[] = {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL\xA5"}, {44, "ZXCVBNM"}};

// Scan code of an ASCII letter (either case) or of Ñ, or 0.
constexpr int letterScanCode(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const ScanRow& row : kScanRows)
    for (int i = 0; row.letters[i]; ++i)
      if (row.letters[i] == c) return row.first + i;
  return 0;
}

// The letter (capital; Ñ as 0xA5) of an ALT+letter key, or 0 for any other key.
constexpr char altLetterOf(int key) {
  const int scan = key - kAltBase;
  for (const ScanRow& row : kScanRows)
    for (int i = 0; row.letters[i]; ++i)
      if (row.first + i == scan) return row.letters[i];
  return 0;
}
constexpr bool isAltLetter(int key) { return altLetterOf(key) != 0; }
constexpr bool isAltDigit(int key) { return key >= altDigit(1) && key <= altDigit(0); }
// The digit of an ALT+digit key.
constexpr char altDigitOf(int key) { return key == altDigit(0) ? '0' : static_cast<char>('0' + key - altDigit(1) + 1); }

// A typed character that code page 437 has no byte for: its Unicode code
// point above this base (a table in another code page may hold it).
constexpr int kUnicodeBase = 0x200000;
// Not a key: the terminal changed size (the console has taken the new size
// when it hands this out). Below kUnicodeBase, so no reader takes it for
// a character.
constexpr int kResize = 0x1FF000;
constexpr int unicodeKey(char32_t cp) { return kUnicodeBase + static_cast<int>(cp); }

}  // namespace kuvo::console::keys
