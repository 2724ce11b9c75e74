/*
 * Writes a file by filling a temporary one in the target's folder and then moving it over the
 * target's name. Write runs in a fixed order: create the temporary file, write and flush it, close
 * it, move it. A failed step fills the error text through SystemMessage and returns false, and a
 * local guard object deletes the temporary file on the way out.
 */
#include "AtomicFile.h"

#include <windows.h>

#include <algorithm>

#include "mendwell/UniqueHandle.h"

namespace {

// The folder part of `path`, with its trailing separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    // The colon counts as a separator so that a drive-relative name keeps its drive: "C:a.bin"
    // gives "C:", and "C:\logs\a.bin" gives "C:\logs\".
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string AtomicFile::SystemMessage(unsigned long code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    // FormatMessageA returns 0 when it has no text for the code, so the message is then empty and
    // the fallback below stands in for it.
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "system error";
    return message + " (error " + std::to_string(code) + ")";
}

bool AtomicFile::Write(const std::string& path, const std::string& bytes, Existing existing,
                       std::string& error) {
    // This check only fails early; a target that appears later is still refused by the move, which
    // then lacks MOVEFILE_REPLACE_EXISTING.
    if (existing == kRefuse && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        error = path + " already exists";
        return false;
    }
    std::string folder = FolderOf(path);
    char temporary[MAX_PATH + 1] = {};
    if (!GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "~mv", 0, temporary)) {
        error = "cannot write " + path + ": " + SystemMessage(GetLastError());
        return false;
    }
    // GetTempFileName made the file: from here on it must go again on failure.
    struct Remover {
        const char* path;
        bool keep = false;
        ~Remover() {
            if (!keep) DeleteFileA(path);
        }
    } remover{temporary};

    {
        // The file is opened without sharing, so this block must close it before the move, or
        // before the guard deletes it.
        mendwell::UniqueFile file(CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            error = "cannot write " + path + ": " + SystemMessage(GetLastError());
            return false;
        }
        size_t at = 0;
        while (at < bytes.size()) {
            // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
            // takes pieces of 1, 1 and 0.5 if each is written whole.
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file.get(), bytes.data() + at, piece, &written, nullptr) || written == 0) {
                error = "cannot write " + path + ": " + SystemMessage(GetLastError());
                return false;
            }
            at += written;
        }
        if (!FlushFileBuffers(file.get())) {
            error = "cannot write " + path + ": " + SystemMessage(GetLastError());
            return false;
        }
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (existing == kReplace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExA(temporary, path.c_str(), flags)) {
        const DWORD code = GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                    ? path + " already exists"
                    : "cannot write " + path + ": " + SystemMessage(code);
        return false;
    }
    remover.keep = true;
    return true;
}
