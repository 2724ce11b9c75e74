// The judgement of an event-log location for the settings: the event log's own (a value the log
// refuses is never called usable here), and beyond it what makes a location a poor setting
// although the log would take it (a relative path, a folder that does not exist yet).
#include "settings/ProductSettings.h"

#include "EventLogLocationCheck.h"

#include <cctype>

namespace settings {

namespace {

const size_t kMostCharacters = 260;  // the log reads its location into 261 bytes

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\share\...".
bool IsFullPath(const std::string& path) {
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        IsSeparator(path[2]))
        return true;
    return path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
           !IsSeparator(path[2]);
}

// The names Windows keeps for devices in every folder (with any extension).
bool IsDeviceName(std::string name) {
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

}  // namespace

std::string EventLogLocationProblem(const std::string& path) {
    if (path.empty()) return "empty";
    if (path.size() > kMostCharacters)
        return "too long: " + std::to_string(path.size()) + " characters, at most " +
               std::to_string(kMostCharacters) + " characters";
    if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "\\\\?\\") == 0)
        return "a device path: " + path + " is not a file";
    if (!IsFullPath(path))
        return "not a full path: each program would look for " + path +
               " in its own current folder";
    if (IsSeparator(path.back())) return "a folder: " + path + " names a folder, not a file";
    const size_t last = path.find_last_of("\\/");
    const std::string name = path.substr(last + 1);
    if (IsDeviceName(name)) return "a device: " + name + " is a device name, not a file";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "a folder: " + path + " is a folder, not a file";
    std::string folder = path.substr(0, last);
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // "C:" alone is a drive's current folder
    const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        return "its folder " + folder + " does not exist";
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) return folder + " is not a folder";
    const EventLogLocationCheck::Judgement log = EventLogLocationCheck::JudgePath(path);
    if (log.kind != EventLogLocationCheck::kUsable) return log.reason;
    return std::string();
}

}  // namespace settings
