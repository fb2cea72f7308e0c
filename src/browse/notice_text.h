// The bottom row's words for what the table or a failed write says: the
// engine words its notes and errors in English, for standard error; the
// bottom row gets a line in the interface's language that fits the row,
// and the full text still reaches standard error after the session.
#pragma once

#include <cstddef>
#include <string>

namespace kuvo {

// The line for a note of the table (an index that disagrees with it, a
// change a stopped program left half done, a pack that cannot be finished
// here); a note of no known form gets a line that points to the full text.
std::string noteLine(bool catalan, const std::string& note);

// The line for a change that was not stored because of `why` (a write
// error's text): the reason in the interface's language when it is a
// known one.
std::string notStoredLine(bool catalan, const std::string& why);

// `utf8` in at most `columns` characters: the whole when it fits, else cut
// with "..." at the end.
std::string fitted(const std::string& utf8, std::size_t columns);

// The characters (not bytes) of UTF-8 text.
std::size_t characters(const std::string& utf8);

}  // namespace kuvo
