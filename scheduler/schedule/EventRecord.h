#pragma once

#include <windows.h>

#include <cstdint>

class Event;

// An event in the form its key stores it: the six values, each as the bytes the engine writes
// (texts as 260-byte fields cut to 259 characters and zero-filled, dates as the low 32 bits
// least significant byte first, the two numbers as 4 bytes). A text read back is cut at its
// first zero and zero-filled, so a short string written by another program and the engine's
// padded 260 bytes of the same text are the same value (and have the same digest).
//
// The schedule list uses it to write an event back one value at a time, never over a value
// that someone else changed since the list read it (Schedule::WriteBack). One thread.
class EventRecord {
public:
    // The values in the order they are read and written: "Description", "Next Schedule Date",
    // "Last Schedule Date", "Problem", "Period", "Execute If Past".
    static constexpr int kValues = 6;

    // All values empty (zero bytes).
    EventRecord();
    // What Event::WriteEvent would store for `event`.
    static EventRecord Of(const Event& event);

    // Reads value `index` of `key` into this record. False, with the value zeroed, when it is
    // missing, larger than its field, or cannot be read (also when the key was deleted).
    bool ReadValue(HKEY key, int index);
    // Writes value `index` from this record; the registry's result.
    LONG WriteValue(HKEY key, int index) const;

    // A 64-bit digest of value `index`, for lists that remember what a key held without
    // keeping its 536 bytes.
    std::uint64_t Digest(int index) const;

    static const char* ValueName(int index);

private:
    void* Field(int index);
    const void* Field(int index) const;
    static DWORD Size(int index);

    char m_description[260];
    unsigned char m_next[4];
    unsigned char m_last[4];
    char m_problem[260];
    std::int32_t m_period;
    std::int32_t m_executeifpast;
};
