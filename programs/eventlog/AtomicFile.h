#pragma once

#include <string>

// Writes a whole file so that it appears complete or not at all: the bytes go to a new file
// beside the target (same folder, so the final step is a rename on one volume), are flushed
// to the disk, and only then take the target's name. A failure at any step removes the new
// file and leaves the target as it was (absent, or with its old contents).
class AtomicFile {
public:
    enum Existing { kReplace, kRefuse };

    // Writes `bytes` as `path`. With kRefuse, a target that already exists is left alone and
    // the write fails. false, with the reason in `error` (naming the path and the system's
    // message), when anything could not be done.
    static bool Write(const std::string& path, const std::string& bytes, Existing existing,
                      std::string& error);

    // The system's message for a Win32 error code, without its line break.
    static std::string SystemMessage(unsigned long code);
};
