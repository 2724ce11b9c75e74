#pragma once

#include <windows.h>

#include <string>

// The viewer's standard output.
//
// Shown in a console, text is written as characters (WriteConsoleW), converted from the
// encoding it is given, so that it comes out right whatever the console's code page is (an
// OEM console shows "é" as é, not as the ANSI byte 0xE9). Redirected to a file or a pipe, the
// bytes are written as they are given, so each form keeps its documented encoding: text and
// CSV in the ANSI code page, JSON in UTF-8. Text and JSON go through the runtime's text mode
// ("\n" becomes CRLF); CSV is written in binary mode, so that line breaks inside fields stay
// as the file holds them.
//
// One object per process, used from the main thread.
class ConsoleOutput {
public:
    enum Encoding { kAnsi, kUtf8 };
    enum Mode { kTextMode, kBinaryMode };

    ConsoleOutput(Encoding encoding, Mode mode);
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;
    ~ConsoleOutput() = default;

    // Writes `bytes` and flushes them. false when the output is gone (a closed pipe, a full
    // disk): whoever reads the output will not see more.
    bool Write(const std::string& bytes);

    bool IsConsole() const { return m_console != nullptr; }

    // `bytes` of `encoding` as UTF-16; a byte the code page does not map becomes U+FFFD.
    static std::wstring Widen(const std::string& bytes, Encoding encoding);

private:
    Encoding m_encoding;
    HANDLE m_console = nullptr;  // the console's output handle when standard output is one;
                                 // the process's own, not closed here
};
