#pragma once

#include <windows.h>

#include "afx/CString.h"
#include "mendwell/UniqueHandle.h"

// Opening, reading and writing the monitor file. Internal to Vespen; any thread.
class MonitorFileAccess {
public:
    // Opens the monitor file `name` for reading and writing, without sharing, creating it
    // empty and hidden when it is missing. When that fails for any reason but the file being
    // in use (another access holds it), the per-user place is opened the same way instead,
    // its folders created first. An empty owner when neither can be opened, or for an empty
    // name. Raises CMemoryException* when no memory is left for the per-user name.
    static mendwell::UniqueFile Open(const CString& name);

    // "<%LOCALAPPDATA%>\Tarvel\Mendwell\MonitorFile.txt", or empty when the variable is not
    // set or the name would not fit in 260 characters. Creates nothing.
    static CString PerUserName();

    // Reads up to 4 bytes from offset 0 into `word` (little-endian; bytes beyond those read
    // are 0) and how many were read into `bytesRead`. FALSE when the read failed.
    static BOOL ReadWord(HANDLE file, unsigned long* word, DWORD* bytesRead);

    // Writes the word's 4 bytes at offset 0, so that the file stays 4 bytes long. TRUE when
    // all 4 were written.
    static BOOL WriteWord(HANDLE file, unsigned long word);
};
