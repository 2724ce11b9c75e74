#pragma once

#include <string>
#include <vector>

// Where a reader of the log stopped, kept in a file between its runs: the keys (see
// LogFollower::KeyOf) of the records of the last reading it gave, oldest first. The next run
// compares the file with them as a follower compares two readings, and gives only what was
// written since.
//
// The file is text: the line "mendwell-eventlog bookmark 1", the number of keys, then one key
// per line (CRLF line ends). It is written whole and atomically (AtomicFile).
class Bookmark {
public:
    enum Outcome { kLoaded, kAbsent, kRefused };

    // kAbsent when there is no file at `path`; kRefused, with the reason in `error`, when it
    // cannot be read or is not a bookmark (`keys` is then untouched).
    static Outcome Load(const std::string& path, std::vector<std::string>& keys,
                        std::string& error);
    // false, with the reason in `error`, when the file could not be written; a previous
    // bookmark is then left as it was.
    static bool Save(const std::string& path, const std::vector<std::string>& keys,
                     std::string& error);
};
