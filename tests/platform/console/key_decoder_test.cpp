/*
 * Feeds raw terminal bytes to the key decoder and checks which key codes come out and when.
 * Callers pass the time with both feed() and next(), so the tests choose it freely and never
 * sleep. The first test runs a table of whole sequences through decode(), which asks long after
 * the bytes came. The later ones step the time by hand, because an ESC or a byte above 0x7F may be
 * a key by itself or the start of a longer one, and only the timeout decides.
 */
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/console/key_codes.h"

namespace kuvo::console {
namespace {

// Feeds `bytes` at time 0 and collects every key ready once the ESC
// timeout has passed.
std::vector<int> decode(std::string_view bytes) {
  // A fresh decoder for each call, so no leftover bytes carry over from one case to the next.
  KeyDecoder d;
  d.feed(bytes, 0.0);
  std::vector<int> keys;
  while (int k = d.next(1.0)) keys.push_back(k);
  // next() returns 0 both when nothing is left and when it is still waiting, so the end of the
  // loop alone does not prove that all bytes were used.
  EXPECT_FALSE(d.pending()) << "bytes left undecoded";
  return keys;
}

// One row of the table: the name is printed on failure, and an empty key list means the bytes must
// vanish without giving a key.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

TEST(KeyDecoder, SequencesOfTheCommonTerminals) {
  using namespace keys;
  // ALT codes are 256 plus the key's PC scan code: Q is 16 and gives 272, A is 30 and gives 286. A
  // meta byte is the character plus 0x80, so 0xE1 is 'a' (0x61) with ALT. In CSI sequences the
  // number after the semicolon is the modifier: 2 is shift, 3 is ALT, 5 is ctrl. Literals such as
  // "\x1b" "a" are split because the letter is a hex digit and would join the escape.
  const Case cases[] = {
      // xterm / VT220 / Linux console cursor keys, CSI and SS3 forms
      {"up", "\x1b[A", {kUp}},           {"down", "\x1b[B", {kDown}},
      {"right", "\x1b[C", {kRight}},     {"left", "\x1b[D", {kLeft}},
      {"ss3 up", "\x1bOA", {kUp}},       {"ss3 left", "\x1bOD", {kLeft}},
      {"home H", "\x1b[H", {kHome}},     {"end F", "\x1b[F", {kEnd}},
      {"home ss3", "\x1bOH", {kHome}},   {"end ss3", "\x1bOF", {kEnd}},
      {"home 1~", "\x1b[1~", {kHome}},   {"end 4~", "\x1b[4~", {kEnd}},
      {"home 7~ rxvt", "\x1b[7~", {kHome}}, {"end 8~ rxvt", "\x1b[8~", {kEnd}},
      {"ins", "\x1b[2~", {kIns}},        {"del", "\x1b[3~", {kDel}},
      {"pgup", "\x1b[5~", {kPgUp}},      {"pgdn", "\x1b[6~", {kPgDn}},
      // Ctrl forms: xterm modifiers and rxvt '^' and SS3 lower case
      {"ctrl right", "\x1b[1;5C", {kCtrlRight}}, {"ctrl left", "\x1b[1;5D", {kCtrlLeft}},
      {"ctrl home", "\x1b[1;5H", {kCtrlHome}},   {"ctrl end", "\x1b[1;5F", {kCtrlEnd}},
      {"ctrl pgup", "\x1b[5;5~", {kCtrlPgUp}},   {"ctrl pgdn", "\x1b[6;5~", {kCtrlPgDn}},
      {"ctrl up", "\x1b[1;5A", {kCtrlUp}},       {"ctrl down", "\x1b[1;5B", {kCtrlDown}},
      {"rxvt ctrl pgup", "\x1b[5^", {kCtrlPgUp}}, {"rxvt ctrl pgdn", "\x1b[6^", {kCtrlPgDn}},
      {"rxvt ctrl home", "\x1b[7^", {kCtrlHome}}, {"rxvt ctrl end", "\x1b[8^", {kCtrlEnd}},
      {"rxvt ctrl right", "\x1bOc", {kCtrlRight}}, {"rxvt ctrl left", "\x1bOd", {kCtrlLeft}},
      // function keys: xterm SS3, VT220 tilde, Linux console ESC [ [
      {"f1 ss3", "\x1bOP", {kF1}},       {"f2 ss3", "\x1bOQ", {-1}},
      {"f4 ss3", "\x1bOS", {-3}},        {"f1 tilde", "\x1b[11~", {kF1}},
      {"f5", "\x1b[15~", {-4}},          {"f6", "\x1b[17~", {-5}},
      {"f10", "\x1b[21~", {-9}},         {"f11", "\x1b[23~", {-40}},
      {"f12", "\x1b[24~", {-41}},        {"f1 linux", "\x1b[[A", {kF1}},
      {"f5 linux", "\x1b[[E", {-4}},     {"alt f1", "\x1b[1;3P", {-30}},
      {"ctrl f2", "\x1b[12;5~", {-21}},  {"shift f3", "\x1b[1;2R", {-12}},
      {"shift tab", "\x1b[Z", {kShiftTab}},
      // plain keys
      {"enter cr", "\r", {kEnter}},      {"enter lf", "\n", {kEnter}},
      {"backspace del", "\x7f", {kBackspace}}, {"backspace ^H", "\x08", {kBackspace}},
      {"tab", "\t", {kTab}},             {"ctrl c", "\x03", {3}},
      {"ctrl s", "\x13", {19}},          {"ctrl y", "\x19", {kCtrlY}},
      {"letters", "aZ5 ", {'a', 'Z', '5', ' '}},
      // ALT keys: ESC prefix or 8th-bit meta, either case
      {"alt q", "\x1bq", {272}},         {"alt P", "\x1bP", {281}},
      {"alt a", "\x1b" "a", {286}},      {"alt l", "\x1bl", {294}},
      {"alt z", "\x1bz", {300}},         {"alt M", "\x1bM", {306}},
      {"alt c", "\x1b" "c", {302}},      {"alt 1", "\x1b" "1", {376}},
      {"alt 9", "\x1b" "9", {384}},      {"alt 0", "\x1b" "0", {385}},
      {"alt ;", "\x1b;", {295}},         {"alt ñ", "\x1b\xc3\xb1", {295}},
      {"alt Ñ", "\x1b\xc3\x91", {295}},  {"meta a", "\xe1", {286}},
      {"meta A", "\xc1", {286}},         {"meta 1", "\xb1", {376}},
      {"meta ;", "\xbb", {295}},
      // ALT with punctuation has codes outside the search ranges
      {"alt -", "\x1b-", {386}},        {"alt =", "\x1b=", {387}},
      {"alt ]", "\x1b]", {283}},
      {"alt '", "\x1b'", {296}},        {"alt \\", "\x1b\\", {299}},
      {"alt ,", "\x1b,", {307}},        {"alt .", "\x1b.", {308}},
      {"alt /", "\x1b/", {309}},        {"alt !", "\x1b!", {258}},
      {"meta .", "\xae", {308}},
      // ALT with a key of no classic code: one code the dispatcher refuses
      {"alt é", "\x1b\xc3\xa9", {kAltOther}},  {"alt ç", "\x1b\xc3\xa7", {kAltOther}},
      {"alt [ alone", "\x1b[", {282}},          {"alt euro", "\x1b\xe2\x82\xac", {kAltOther}},
      {"alt ~ shifted", "\x1b~", {297}},
      // UTF-8 letters typed into fields arrive as code-page-437 bytes
      {"ñ", "\xc3\xb1", {0xA4}},         {"Ñ", "\xc3\x91", {0xA5}},
      {"ç", "\xc3\xa7", {0x87}},         {"à", "\xc3\xa0", {0x85}},
      {"euro: no byte in 437, its code point for tables of other code pages", "\xe2\x82\xac", {keys::unicodeKey(0x20AC)}},
      // lone ESC, and unknown sequences swallowed whole
      {"esc", "\x1b", {kEsc}},
      {"unknown csi", "\x1b[99;99;99zq", {'q'}},
      {"unknown tilde", "\x1b[42~x", {'x'}},
      {"mouse-like", "\x1b[<0;10;5M", {}},
      {"keypad centre", "\x1b[E", {}},
      {"key after sequence", "\x1b[Ab", {kUp, 'b'}},
  };
  // Whole key lists are compared, so an extra key from a badly cut sequence fails as surely as a
  // missing one.
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder d;
  d.feed("\x1b", 0.0);
  EXPECT_EQ(d.next(0.0), 0);
  EXPECT_EQ(d.next(0.049), 0);
  EXPECT_TRUE(d.pending());
  // The limit is inclusive: at 49 ms the ESC is still held back, at exactly 50 ms it becomes a
  // key.
  EXPECT_EQ(d.next(0.050), keys::kEsc);
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
  KeyDecoder d;
  d.feed("\x1b", 0.0);
  EXPECT_EQ(d.next(0.01), 0);
  // The bracket arrives before the ESC has timed out, so neither byte may be given as a key of its
  // own; all four bytes together make one PgDn.
  d.feed("[", 0.02);
  EXPECT_EQ(d.next(0.03), 0);
  d.feed("6~", 0.04);
  EXPECT_EQ(d.next(0.04), keys::kPgDn);
}

TEST(KeyDecoder, IncompleteSequenceIsDroppedAfterTheTimeout) {
  KeyDecoder d;
  // The tail is thrown away whole and none of its characters appear as typed keys. This differs
  // from ESC and '[' alone, which after the timeout count as ALT+[.
  d.feed("\x1b[1;5", 0.0);
  EXPECT_EQ(d.next(0.01), 0);
  EXPECT_EQ(d.next(0.5), 0);
  EXPECT_FALSE(d.pending());
  // The x comes after the drop and must be a plain letter, not the end of the old sequence.
  d.feed("x", 0.6);
  EXPECT_EQ(d.next(0.6), 'x');
}

TEST(KeyDecoder, MetaByteWaitsForAPossibleContinuation) {
  KeyDecoder d;
  // 0xC3 opens a two-byte UTF-8 letter but is also 'C' (0x43) plus 0x80. With 0xA7 after it the
  // pair is ç; with nothing after it for 0.1 s it is ALT+C.
  d.feed("\xc3", 0.0);
  EXPECT_EQ(d.next(0.01), 0);  // maybe the first half of a UTF-8 letter
  d.feed("\xa7", 0.02);
  EXPECT_EQ(d.next(0.02), 0x87);  // ç
  d.feed("\xc3", 1.0);
  EXPECT_EQ(d.next(1.1), 302);  // alone: ALT+C as 8th-bit meta
}

TEST(KeyDecoder, TwoEscapesGiveTwoEscKeys) {
  // An ESC followed by another is not taken as an ALT prefix, and neither of the two is lost.
  EXPECT_EQ(decode("\x1b\x1b"), (std::vector<int>{keys::kEsc, keys::kEsc}));
}

}  // namespace
}  // namespace kuvo::console
