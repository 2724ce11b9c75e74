#pragma once

#include <ctime>

// The debug file "DebugLog.txt" in the process's current directory. Internal to Quillet.
class DebugLogFile {
public:
    // Size of a time stamp buffer: the asctime text of any year that fits 64-bit seconds.
    enum { kStampCapacity = 64 };

    // Appends one entry: the time stamp of now (DebugLogOsCalls::now), " -> ", the text (null
    // counts as empty) and a line end, through a text-mode stream (so each line ends in CR LF),
    // opened for appending and closed again. An entry that cannot be written is lost silently.
    static void Append(const char* text);

    // The asctime text of `time` in UTC, with its newline: "Tue Oct 14 19:02:25 1997\n"
    // (English weekday and month, the day right-aligned in two places, hh:mm:ss, the year).
    static void FormatTimeStamp(__time64_t time, char (&out)[kStampCapacity]);
};
