// Edit fields and the modal read.
//
// A field edits the value of its data block in a buffer shown at (row,
// col): text at its width, numbers at their field's width and decimals,
// dates as dd-mm-yy, logicals as one character. Pictures: "@k!" (the
// first key that is not a cursor key clears the field; letters become
// capitals; function letters in any case), "99999" (digits), "99-99-99"
// (digits with fixed "-"). In a template, a typed character equal to a
// fixed one is taken as the screen shows it: typed right after a group
// was filled it is the separator just passed (nothing changes); typed
// inside a group it ends that group, its digits right-aligned (" 1" for
// "1:"), and the cursor goes to the next group. So "29-02-00 12:30:45"
// and "290200123045" give the same value. The field shows colour entry 1 while not being
// edited and entry 2 while edited.
//
// The read ends with Enter, PgUp or PgDn (value stored), Esc (nothing
// stored) or, when exit-on-arrow is on, Up or Down (stored). A value is
// stored only when the buffer was changed. A value the block refuses (a
// number too wide for its field, a date that does not exist) sounds the
// error tone and the read stays on the field. Dates keep their century:
// a two-digit year takes the century that puts it nearest to the old
// value's year (today's year for an empty date; date_text.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/grid/data_block.h"
#include "platform/reader/reader_settings.h"

namespace kuvo::reader {

struct GetField {
  int row = 0;
  int col = 0;
  grid::DataBlock block;
  std::string name;
  std::string picture;
  std::optional<std::string> colorSpec;
  int displayWidth = 0;  // cells on screen; 0: as wide as the buffer
};

// Draws the field's value in its first colour.
void display(console::Console& con, const GetField& field);

// Edits the fields one after another (this program reads one at a time).
void readModal(console::Console& con, ReaderSettings& settings, std::vector<GetField>& fields);

// The byte a typed key puts into text of code page `page`, if it is a
// character that code page holds. Keys 128-255 are code page 437's bytes;
// characters 437 lacks come as Unicode keys.
std::optional<char> byteOfKey(int key, codepage::CodePage page);
// Whether a key types a character (rather than moving or acting).
bool isCharacterKey(int key);

// Binds `handler` to `key` (an empty handler unbinds); returns the old one.
std::function<void()> setKey(ReaderSettings& settings, int key, std::function<void()> handler);

}  // namespace kuvo::reader
