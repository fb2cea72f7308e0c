// File names as users type them: a default extension when the name has
// none, and, when the exact name does not exist, a single case-insensitive
// match in its folder (files copied from old systems are often upper case).
#pragma once

#include <string>

#include "platform/system/environment.h"

namespace kuvo::table {

// `name` with `ext` (".dbf") added when its last component has no ".".
std::string withDefaultExtension(const std::string& name, const std::string& ext);

// `name` with the extension of its last component replaced by `ext`
// (appended when it has none).
std::string withExtension(const std::string& name, const std::string& ext);

// The existing file `name` refers to: itself when it exists, else the one
// case-insensitive match of its last component in its folder, else `name`.
std::string resolveExisting(system::Environment& env, const std::string& name);

// Whether two paths name the same entry of the same folder, letter case
// aside (the folders compared by identity).
bool sameNameIgnoringCase(system::Environment& env, const std::string& a, const std::string& b);

// Folder part of a path ("." for a plain name).
std::string folderOf(const std::string& path);
// The last component without its extension, in capitals ("data/t.bak"
// gives "T"): the name a dBASE IV memo file's header records.
std::string baseNameOf(const std::string& path);

}  // namespace kuvo::table
