#pragma once

#include <string>

namespace programs {

// Texts of this system are bytes in the system's ANSI code page (the registry's REG_SZ
// values as the A functions give them, the archive strings of the event-log file). JSON
// wants UTF-8: this is the one conversion. A byte that the code page does not map comes out
// as U+FFFD; the result is always valid UTF-8.
std::string AnsiToUtf8(const std::string& ansi);

// The way back, for texts read from JSON: false when `utf8` is not valid UTF-8 or holds a
// character that the ANSI code page has no byte sequence for (nothing is replaced by a
// look-alike or a '?'); `ansi` is then left as it was.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi);

}  // namespace programs
