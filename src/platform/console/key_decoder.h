// Turns the bytes a terminal sends into key codes. Pure: it is fed bytes
// with the time they arrived and asked for keys at a given time, so its
// tests are tables of byte strings.
//
// Covered: CSI and SS3 sequences of xterm, VT220, rxvt and the Linux console
// (arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F12, with Shift/Ctrl/Alt
// modifiers and the rxvt "^" and "$" forms), CR/LF as Enter, DEL/^H as
// Backspace, ESC-prefixed and 8th-bit meta ALT keys, and UTF-8 text turned
// into code-page-437 bytes. A lone ESC is a key once `kEscTimeout` has
// passed with nothing after it. Unknown sequences are swallowed whole.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kuvo::console {

class KeyDecoder {
 public:
  static constexpr double kEscTimeout = 0.050;

  // Appends bytes that arrived at time `now` (seconds, any steady origin).
  void feed(std::string_view bytes, double now);
  // The next complete key at time `now`, or 0 when none is ready yet.
  int next(double now);
  // True when bytes wait for more input or for the ESC timeout.
  bool pending() const { return !buffer_.empty(); }
  // When a pending incomplete input resolves on its own (seconds).
  double deadline() const { return lastByteAt_ + kEscTimeout; }

 private:
  enum class Parse { kKey, kNeedMore, kSkip };
  Parse parse(bool final, int& key, std::size_t& used) const;
  Parse parseEscape(bool final, int& key, std::size_t& used) const;
  Parse parseCsi(std::size_t start, int& key, std::size_t& used) const;
  Parse parseUtf8(std::size_t start, bool final, int& key, std::size_t& used) const;

  std::string buffer_;
  double lastByteAt_ = 0.0;
};

// The key code of ALT together with the key that produced byte `b` (a
// code-page-437 byte), or 0 when that key has no ALT code.
int altKeyFor(std::uint8_t b);

}  // namespace kuvo::console
