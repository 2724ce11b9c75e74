#pragma once

#include <windows.h>

#include <string>

// The one judgement of an event-log location value: whether the log can use it. Built into
// each program that needs it (Quillet's EventLog, the agent's start-up line, a configuration
// check); no DLL exports it.
//
//  - kUsable: the value names a regular file (existing, or one that can be made in an
//    existing folder); `path` is its text.
//  - kNotSet: the value is absent, or counts as absent: not of type REG_SZ, empty, or longer
//    than the log's 261-character buffer. The documented default applies (`path` is
//    "C:\EventLog.dat"); only an absent value is written back, by the log.
//  - kRefused: the value names something other than a regular file: a folder (also a text
//    ending in '\' or '/'), a device (NUL, CON, COM1, \\.\...), a wildcard or a character no
//    file name may hold, or a file whose folder does not exist or cannot be reached (a missing
//    folder, an unreachable share). The records go to the default location (`path`), and
//    `reason` says why the value was not used.
class EventLogLocationCheck {
public:
    enum Kind { kUsable, kNotSet, kRefused };
    struct Judgement {
        Kind kind = kNotSet;
        bool absent = false;  // kNotSet because there is no value at all
        std::string path;     // the location the log uses
        std::string value;    // the value's text as read (for messages); may be cut
        std::string reason;   // empty for kUsable
    };

    static const char kDefaultLocation[];  // "C:\EventLog.dat"
    enum { kBufferSize = 261 };

    // Judges a value as the registry holds it. `present`: whether there is a value at all.
    static Judgement Judge(bool present, DWORD type, const BYTE* data, DWORD size);
    // Judges a path text (kUsable or kRefused).
    static Judgement JudgePath(const std::string& text);
    // The line to tell a user that the value was not used and why (for a value that is
    // present but not usable); empty for a usable or absent value.
    static std::string UnusableLine(const Judgement& judgement);
    // Reads HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Context_EventLog "EventLog_Location"
    // and judges it; creates and writes nothing. A key that cannot be opened counts as no value.
    static Judgement FromRegistry();
};
