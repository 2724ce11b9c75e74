/*
 * Turns a list of keys into a small text file and back, checking strictly on the way in. Load
 * tells a file that does not exist from one it refuses, and accepts only the exact header, a
 * plausible count and exactly that many well-formed keys. Save builds the whole text in memory and
 * leaves the replacing to AtomicFile.
 */
#include "Bookmark.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include "AtomicFile.h"

namespace {

const char kHeader[] = "mendwell-eventlog bookmark 1";
// A log file holds at most 65,535 records in the short count form; far fewer in practice.
const unsigned long kMostKeys = 1000000;

bool IsKey(const std::string& text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Bookmark::Outcome Bookmark::Load(const std::string& path, std::vector<std::string>& keys,
                                 std::string& error) {
    // Only a missing file or folder counts as absent; another failure goes on to the open below,
    // which refuses if it fails too.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        return kAbsent;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the bookmark " + path;
        return kRefused;
    }
    auto line = [&](std::string& text) {
        if (!std::getline(in, text)) return false;
        // Binary mode keeps the CR of each CRLF, and getline removes only the LF.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return true;
    };
    std::string text;
    if (!line(text) || text != kHeader) {
        error = path + " is not a bookmark of mendwell-eventlog";
        return kRefused;
    }
    // The length and digit tests come first so that stoul can neither throw nor overflow;
    // "1000000" passes, "1000001" does not.
    if (!line(text) || text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(text) > kMostKeys) {
        error = "the bookmark " + path + " has no count of records on its second line";
        return kRefused;
    }
    const unsigned long count = std::stoul(text);
    std::vector<std::string> read;
    read.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        if (!line(text) || !IsKey(text)) {
            error = "the bookmark " + path + " is cut short or damaged at line " + std::to_string(i + 3);
            return kRefused;
        }
        read.push_back(text);
    }
    // Even an empty extra line is refused, but the CRLF ending the last key does not start one.
    if (line(text)) {
        error = "the bookmark " + path + " holds more than its " + std::to_string(count) + " records";
        return kRefused;
    }
    keys = std::move(read);
    return kLoaded;
}

bool Bookmark::Save(const std::string& path, const std::vector<std::string>& keys,
                    std::string& error) {
    std::string text = std::string(kHeader) + "\r\n" + std::to_string(keys.size()) + "\r\n";
    for (const std::string& key : keys) text += key + "\r\n";
    if (!AtomicFile::Write(path, text, AtomicFile::kReplace, error)) {
        error = "the bookmark was not saved: " + error;
        return false;
    }
    return true;
}
