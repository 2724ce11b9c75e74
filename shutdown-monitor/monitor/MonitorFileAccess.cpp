/*
 * Opens the monitor file for one holder at a time and moves its 4-byte word. Open tries the given
 * name, then the per-user path unless the file is merely in use. ReadWord and WriteWord each seek
 * to offset 0 first, so a caller can read, change and write back through one handle.
 */
#include "MonitorFileAccess.h"

namespace {

const char kTarvelFolder[] = "\\Tarvel";
const char kMendwellFolder[] = "\\Mendwell";
const char kFileName[] = "\\MonitorFile.txt";

// Share mode 0 makes a second open fail with ERROR_SHARING_VIOLATION while this handle lives. The
// hidden attribute takes effect only when the call creates the file.
HANDLE OpenNoSharing(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_HIDDEN, nullptr);
}

bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// %LOCALAPPDATA% without trailing backslashes; empty when it is not set or too long.
CString LocalAppData() {
    char base[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", base, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    while (length > 0 && base[length - 1] == '\\') --length;
    return CString(base, static_cast<int>(length));
}

// Creates "<base>\Tarvel" and "<base>\Tarvel\Mendwell" where they are missing.
void CreatePerUserFolders() {
    // Open comes here only after PerUserName gave a name; an empty base would put the folder at
    // the root of the current drive.
    const CString tarvel = LocalAppData() + kTarvelFolder;
    CreateDirectoryA(tarvel, nullptr);
    CreateDirectoryA(tarvel + kMendwellFolder, nullptr);
}

}  // namespace

mendwell::UniqueFile MonitorFileAccess::Open(const CString& name) {
    if (name.IsEmpty()) return mendwell::UniqueFile();
    mendwell::UniqueFile file(OpenNoSharing(name));
    // A file in use is no reason to move: the word would be split over two files.
    if (file || InUse(GetLastError())) return file;

    const CString perUser = PerUserName();
    if (perUser.IsEmpty()) return file;
    file.reset(OpenNoSharing(perUser));
    if (file || InUse(GetLastError())) return file;
    CreatePerUserFolders();
    file.reset(OpenNoSharing(perUser));
    return file;
}

CString MonitorFileAccess::PerUserName() {
    const CString base = LocalAppData();
    if (base.IsEmpty()) return base;
    // The suffixes add 7 + 9 + 16 = 32 characters without terminators: a base of 227 gives 259 and
    // fits, 228 gives 260 and is refused.
    const size_t total = base.GetLength() + (sizeof kTarvelFolder - 1) +
                         (sizeof kMendwellFolder - 1) + (sizeof kFileName - 1);
    if (total >= MAX_PATH) return CString();
    return base + kTarvelFolder + kMendwellFolder + kFileName;
}

BOOL MonitorFileAccess::ReadWord(HANDLE file, unsigned long* word, DWORD* bytesRead) {
    *word = 0;
    *bytesRead = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return FALSE;
    unsigned char bytes[4] = {};
    DWORD got = 0;
    // At end of file ReadFile succeeds with 0 bytes, so an empty file gives TRUE and word 0. A
    // file of just the bytes 34 12 (hex) gives 0x1234 and a count of 2.
    if (!ReadFile(file, bytes, sizeof bytes, &got, nullptr)) return FALSE;
    *word = static_cast<unsigned long>(bytes[0]) | (static_cast<unsigned long>(bytes[1]) << 8) |
            (static_cast<unsigned long>(bytes[2]) << 16) |
            (static_cast<unsigned long>(bytes[3]) << 24);
    *bytesRead = got;
    return TRUE;
}

BOOL MonitorFileAccess::WriteWord(HANDLE file, unsigned long word) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return FALSE;
    // Lowest byte first: 0x1002 is stored as 02 10 00 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(word & 0xFF),
                                    static_cast<unsigned char>((word >> 8) & 0xFF),
                                    static_cast<unsigned char>((word >> 16) & 0xFF),
                                    static_cast<unsigned char>((word >> 24) & 0xFF)};
    DWORD written = 0;
    return WriteFile(file, bytes, sizeof bytes, &written, nullptr) && written == sizeof bytes;
}
