#pragma once

#include <string>
#include <vector>

class EventObject;

// Records of an event-log file that could be kept nowhere on the disk: the write of the file
// failed and neither place of its pending files took them (a completely full disk). The
// process holds them here, per file (EventLogFileLock::NameFor, so every spelling of one file
// shares one entry), in the order they were added, until a later write of that file by any
// log of this process puts them in the file or in a pending file. Internal to Quillet.
//
// Bounded: at most kRecordsPerFile records per file and kFiles files. Beyond that the oldest
// held records of the file are dropped (a write of more than kTrimThreshold records would
// trim them first anyway), and the records of a file beyond kFiles are not held; each such
// record, and each that no memory could be had for, counts as lost, and the first loss of a
// file is written to the debug file. Nothing is dropped silently.
//
// Process-wide, one lock; any thread. The entries live until the process ends; at process
// detach WriteAll makes one last attempt (QuilletMain).
class EventLogHolding {
public:
    enum { kRecordsPerFile = 1000, kFiles = 16 };

    // Holds copies of `records` (in order, after those already held) for the file at `log`,
    // kept for `reason` (EventLogPendingFiles::Reason). The caller keeps its records. Never
    // throws: what cannot be held counts as lost.
    static void Hold(const char* log, const std::vector<EventObject*>& records, unsigned reason) noexcept;

    // The records held for one file, taken out for one write of it (under the file's lock, or
    // into a pending file). Until Taken, the destructor puts them back ahead of any held
    // meanwhile, so a failed write leaves everything as it was. One thread.
    class Claim {
    public:
        // Takes the records held for `log` (none when no memory could be had for the name).
        explicit Claim(const char* log) noexcept;
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // The records, oldest first; owned by the claim until Taken.
        const std::vector<EventObject*>& Records() const { return m_records; }
        unsigned Reason() const { return m_reason; }
        // The records are in the file or in a pending file now; the caller owns each of them
        // from here on (it keeps or deletes them). Never throws.
        void Taken() noexcept;

    private:
        std::wstring m_name;
        std::string m_path;
        std::vector<EventObject*> m_records;
        unsigned m_reason = 0;
    };

    // Records held for the file at `log` now, the reason of the newest (0 when none), and
    // how many of its records were lost since the process started. Never throws.
    static unsigned Count(const char* log, unsigned* reason = nullptr, unsigned* lost = nullptr) noexcept;
    // Records held for every file.
    static unsigned Total() noexcept;
    // The paths (as first given) of the files with held records.
    static std::vector<std::string> Files();

    // One last attempt for every file with held records (at the end of the process): a
    // write of each file by a log that adds nothing of its own. Whatever is still held after
    // it is lost with the process: the debug file then says how many records of which file.
    // The number of records still held. Never throws.
    static unsigned WriteAll() noexcept;

    // The write WriteAll makes for one file: set by the event log (so that this class needs
    // none of it); returns whether the file was written.
    typedef bool (*WriteFunction)(const char* log);
    static WriteFunction s_write;

    // Drops everything held and every count: for tests, each of which starts empty.
    static void Reset() noexcept;
};
