#pragma once

#include <windows.h>

// Walks the subkeys of an open key by index, for the schedule's reads and the search for a
// free event number. Each step gives one subkey's name (at most 259 characters) and the time
// it was last written.
//
//     SubkeyWalk walk(scheduler.key());
//     while (walk.Next()) use(walk.name(), walk.lastWrite());
//
// The walk ends when the registry reports that no subkeys are left, when a name comes back
// empty, or after kLongestFailingRun indexes in a row whose names could not be read. Any
// other index whose name cannot be read (a name too long for the buffer, a key deleted or
// made unreadable between two steps, a refused read) is skipped, so one bad subkey never
// hides the ones after it; the run limit ends a walk of a key that fails at every index (a
// deleted key) instead of letting it go on for ever. One thread; the key stays the caller's.
// Each step is one mendwell::registry::EnumSubkey call, so a test fails indexes through the
// registry layer's table of calls.
class SubkeyWalk {
public:
    // Indexes in a row that may fail before the walk gives up.
    static constexpr int kLongestFailingRun = 16;

    // A walk from index 0 of `key` (not owned; null gives an empty walk).
    explicit SubkeyWalk(HKEY key);
    SubkeyWalk(const SubkeyWalk&) = delete;
    SubkeyWalk& operator=(const SubkeyWalk&) = delete;

    // Moves to the next subkey whose name could be read: true, with name() and lastWrite()
    // describing it; false once the walk has ended (see above), and from then on.
    bool Next();

    // The current subkey's name, zero-terminated; valid until the next step.
    const char* name() const { return m_name; }
    // When the current subkey or one of its values was last written.
    const FILETIME& lastWrite() const { return m_lastWrite; }

private:
    static constexpr DWORD kNameSize = 260;

    HKEY m_key;
    DWORD m_index = 0;
    bool m_ended = false;
    char m_name[kNameSize] = {};
    FILETIME m_lastWrite = {};
};
