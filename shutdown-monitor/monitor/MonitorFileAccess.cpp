#include "MonitorFileAccess.h"

namespace {

const char kPerUserFolder[] = "\\Tarvel\\Mendwell";
const char kFileName[] = "\\MonitorFile.txt";

HANDLE OpenNoSharing(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN, nullptr);
}

bool InUse(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Creates "<base>\Tarvel" and "<base>\Tarvel\Mendwell" where they are missing.
void CreatePerUserFolders(const CString& perUserName) {
    const int fileAt = perUserName.GetLength() - static_cast<int>(sizeof kFileName - 1);
    const CString mendwell = perUserName.Left(fileAt);
    const CString tarvel = mendwell.Left(mendwell.GetLength() - static_cast<int>(sizeof "\\Mendwell" - 1));
    CreateDirectoryA(tarvel, nullptr);
    CreateDirectoryA(mendwell, nullptr);
}

}  // namespace

mendwell::UniqueFile MonitorFileAccess::Open(const CString& name) {
    if (name.IsEmpty()) return mendwell::UniqueFile();
    mendwell::UniqueFile file(OpenNoSharing(name));
    if (file || InUse(GetLastError())) return file;

    const CString perUser = PerUserName();
    if (perUser.IsEmpty()) return file;
    file.reset(OpenNoSharing(perUser));
    if (file || InUse(GetLastError())) return file;
    CreatePerUserFolders(perUser);
    file.reset(OpenNoSharing(perUser));
    return file;
}

CString MonitorFileAccess::PerUserName() {
    char base[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", base, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    // "C:\Users\x\AppData\Local\" and "C:\Users\x\AppData\Local" name the same folder.
    while (length > 0 && base[length - 1] == '\\') base[--length] = '\0';
    if (length == 0) return CString();
    const size_t total = length + (sizeof kPerUserFolder - 1) + (sizeof kFileName - 1);
    if (total >= MAX_PATH) return CString();
    CString name(base, static_cast<int>(length));
    name += kPerUserFolder;
    name += kFileName;
    return name;
}

BOOL MonitorFileAccess::ReadWord(HANDLE file, unsigned long* word, DWORD* bytesRead) {
    *word = 0;
    *bytesRead = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return FALSE;
    unsigned char bytes[4] = {};
    DWORD got = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr)) return FALSE;
    *word = static_cast<unsigned long>(bytes[0]) | (static_cast<unsigned long>(bytes[1]) << 8) |
            (static_cast<unsigned long>(bytes[2]) << 16) |
            (static_cast<unsigned long>(bytes[3]) << 24);
    *bytesRead = got;
    return TRUE;
}

BOOL MonitorFileAccess::WriteWord(HANDLE file, unsigned long word) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return FALSE;
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>((word >> 8) & 0xFF),
        static_cast<unsigned char>((word >> 16) & 0xFF),
        static_cast<unsigned char>((word >> 24) & 0xFF)};
    DWORD written = 0;
    return WriteFile(file, bytes, sizeof bytes, &written, nullptr) && written == sizeof bytes;
}
