/*
 * Decides once, at construction, whether standard output is a console, and every write follows
 * that choice. A console gets the bytes converted to UTF-16 and sent in pieces; anything else gets
 * them through the C runtime's stdout, flushed on each call.
 */
#include "ConsoleOutput.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

ConsoleOutput::ConsoleOutput(Encoding encoding, Mode mode) : m_encoding(encoding) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD consoleMode = 0;
    // GetConsoleMode fails for a file or pipe, which leaves m_console null.
    if (output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleMode(output, &consoleMode)) {
        m_console = output;
        return;
    }
    if (mode == kBinaryMode) {
        // What is already buffered has to leave under the old mode before the switch.
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
    }
}

std::wstring ConsoleOutput::Widen(const std::string& bytes, Encoding encoding) {
    if (bytes.empty()) return std::wstring();
    const UINT codePage = encoding == kUtf8 ? CP_UTF8 : CP_ACP;
    const int length = static_cast<int>(bytes.size());
    const int wideLength = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (wideLength <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, &wide[0], wideLength);
    return wide;
}

bool ConsoleOutput::Write(const std::string& bytes) {
    if (bytes.empty()) return true;
    if (m_console) {
        const std::wstring wide = Widen(bytes, m_encoding);
        // A console takes a bounded amount per call on older systems: write in pieces.
        const size_t kPiece = 8192;
        for (size_t at = 0; at < wide.size();) {
            // 10000 units go out as 8192 and 1808, or as 8191 and 1809 when unit 8191 is a high
            // surrogate.
            size_t piece = std::min(kPiece, wide.size() - at);
            // Never split a surrogate pair between two calls.
            if (at + piece < wide.size() && IS_HIGH_SURROGATE(wide[at + piece - 1])) --piece;
            const DWORD count = static_cast<DWORD>(piece);
            DWORD written = 0;
            if (!WriteConsoleW(m_console, wide.data() + at, count, &written,
                               nullptr)) {
                return false;
            }
            at += piece;
        }
        return true;
    }
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // A full disk may show only at the flush, so both results count.
    return std::fflush(stdout) == 0 && written == bytes.size();
}
