/*
 * Decides whether a configured event-log location can be used, and supplies the default path when
 * it cannot. FromRegistry reads the value, Judge checks its type and length, and JudgePath checks
 * the text first and the disk last; the first failing test gives the reason. The result carries
 * both the path to use and the value as read, from which UnusableLine builds its message. The disk
 * and registry are only read, so the answer holds for the moment of the check.
 */
#include "EventLogLocationCheck.h"

#include <cstring>

#include "mendwell/ProductKeys.h"
#include "registry/RegistryAccess.h"

const char EventLogLocationCheck::kDefaultLocation[] = "C:\\EventLog.dat";

namespace {

// The rejected text goes into `value` for the message, while `path` becomes the default.
EventLogLocationCheck::Judgement Default(EventLogLocationCheck::Kind kind, const std::string& value,
                                         const char* reason) {
    EventLogLocationCheck::Judgement judgement;
    judgement.kind = kind;
    judgement.path = EventLogLocationCheck::kDefaultLocation;
    judgement.value = value;
    judgement.reason = reason;
    return judgement;
}

// Taken by value because the name is cut and upper-cased in place: "nul .txt" becomes "NUL" and
// matches.
bool IsDeviceName(std::string name) {
    // The base name before the first dot and any trailing spaces is what Windows matches.
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kNames) {
        if (name == device) return true;
    }
    // Exactly four characters, so COM1 and LPT9 match and COM10 does not.
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '0' && name[3] <= '9';
}

}  // namespace

EventLogLocationCheck::Judgement EventLogLocationCheck::JudgePath(const std::string& text) {
    const char last = text.empty() ? '\0' : text.back();
    if (last == '\\' || last == '/') return Default(kRefused, text, "it names a folder, not a file");
    if (text.compare(0, 4, "\\\\.\\") == 0 || text.compare(0, 4, "\\\\?\\") == 0 ||
        text.compare(0, 4, "//./") == 0) {
        return Default(kRefused, text, "it names a device, not a file");
    }
    // For C:\logs\a.dat the last separator is at 7 and the name starts at 8; without a separator
    // the whole text is the name.
    const size_t nameStart = text.find_last_of("\\/") == std::string::npos ? 0 : text.find_last_of("\\/") + 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only the colon of a drive letter may stand, so a.dat:x is refused.
        const bool driveColon = c == ':' && i == 1;
        if (c < 32 || std::strchr("*?\"<>|", c) || (c == ':' && !driveColon)) {
            return Default(kRefused, text, "it holds a wildcard or a character that no file name may hold");
        }
    }
    const std::string name = text.substr(nameStart);
    // A bare drive such as C: has no separator and would otherwise pass as a name.
    if (name.empty() || name == "." || name == ".." || (nameStart == 0 && text.size() == 2 && text[1] == ':')) {
        return Default(kRefused, text, "it names a folder, not a file");
    }
    if (IsDeviceName(name)) return Default(kRefused, text, "it names a device, not a file");

    const DWORD attributes = GetFileAttributesA(text.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Default(kRefused, text, "it names a folder, not a file");
        if (attributes & FILE_ATTRIBUTE_DEVICE) return Default(kRefused, text, "it names a device, not a file");
    } else {
        // No file yet: its folder must be there for the log to make it.
        std::string folder = nameStart == 0 ? std::string(".") : text.substr(0, nameStart);
        if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
            !(folder.size() == 3 && folder[1] == ':')) {
            folder.pop_back();
        }
        const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
        if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Default(kRefused, text, "its folder does not exist or cannot be reached");
        }
    }
    Judgement usable;
    usable.kind = kUsable;
    usable.path = text;
    usable.value = text;
    return usable;
}

EventLogLocationCheck::Judgement EventLogLocationCheck::Judge(bool present, DWORD type, const BYTE* data, DWORD size) {
    if (!present) {
        Judgement absent = Default(kNotSet, std::string(), "there is no value");
        absent.absent = true;
        return absent;
    }
    const char* text = reinterpret_cast<const char*>(data);
    // A registry string need not end in a zero, so the length is bounded by `size`.
    const std::string shown = data ? std::string(text, strnlen(text, size)) : std::string();
    if (type != REG_SZ) return Default(kNotSet, shown, "the value is not of type REG_SZ");
    // `size` counts the ending zero: 260 characters and the zero make 261, which still fits.
    if (size > kBufferSize) return Default(kNotSet, shown.substr(0, kBufferSize), "the value is longer than 260 characters");
    if (!data || size == 0 || shown.empty()) return Default(kNotSet, shown, "the value is empty");
    return JudgePath(shown);
}

std::string EventLogLocationCheck::UnusableLine(const Judgement& judgement) {
    if (judgement.kind == kUsable || judgement.absent) return std::string();
    return std::string("the value \"EventLog_Location\" (\"") + judgement.value + "\") is " +
           (judgement.kind == kRefused ? "refused" : "taken as not set") + ": " + judgement.reason +
           "; the event log is " + judgement.path;
}

EventLogLocationCheck::Judgement EventLogLocationCheck::FromRegistry() {
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::OpenKey(HKEY_CURRENT_USER, MENDWELL_PRODUCT_KEY "Context_EventLog",
                                    KEY_QUERY_VALUE, key) != ERROR_SUCCESS) {
        return Judge(false, REG_NONE, nullptr, 0);
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Asks for the size alone first, so that a value too long for the buffer is told apart from
    // one that cannot be read.
    const LONG sized =
        mendwell::registry::QueryValue(key.get(), "EventLog_Location", &type, nullptr, &size);
    if (sized != ERROR_SUCCESS) return Judge(false, REG_NONE, nullptr, 0);
    // Zero-filled because a too-long value is not read: Judge then gets this buffer with the
    // larger size, and its strnlen stops at the first byte.
    BYTE buffer[kBufferSize] = {};
    if (size > kBufferSize) return Judge(true, type, buffer, size);  // too long: its length says so
    DWORD read = sizeof buffer;
    if (mendwell::registry::QueryValue(key.get(), "EventLog_Location", &type, buffer, &read) !=
        ERROR_SUCCESS) {
        // The value was there a moment ago, so `absent` stays false and UnusableLine reports it.
        return Default(kNotSet, std::string(), "the value cannot be read");
    }
    return Judge(true, type, buffer, read);
}
