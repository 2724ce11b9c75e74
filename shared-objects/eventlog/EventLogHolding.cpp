/*
 * Keeps copies of event records in memory, per file, when they could not be put on the disk. Hold
 * appends copies to a file's entry in one table under one lock; a Claim moves an entry's records
 * out for a write, and its destructor puts them back unless Taken was called first. WriteAll goes
 * through the files that still hold records and calls the installed write function for each. The
 * atomic total beside the table is refreshed under the same lock, so that a Claim can return early
 * without locking.
 */
#include "EventLogHolding.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "../debuglog/DebugLogFile.h"
#include "EventLogFileLock.h"
#include "EventObject.h"
#include "afx/CException.h"

// While this is null, WriteAll writes nothing and only reports what is left.
EventLogHolding::WriteFunction EventLogHolding::s_write = nullptr;

namespace {

struct Entry {
    std::wstring name;  // EventLogFileLock::NameFor
    std::string path;   // as first given
    // Oldest first, and owned here: whoever takes a pointer out must delete it or pass it on.
    std::deque<EventObject*> records;
    unsigned reason = 0;
    unsigned lost = 0;
    // Once set it stays set, so later losses of the file only raise `lost`.
    bool lossReported = false;
};

// The table lives until the process ends (never destroyed), so that logs destroyed by other
// modules' static destructors, and the entry point's last attempt, still find it.
struct Table {
    std::mutex lock;
    std::vector<Entry> entries;
};

// Records held for all files: lets a write that finds none skip the file's name (a claim is
// made at every write). Changed under the table's lock.
std::atomic<size_t> g_held{0};

// Call with the table's lock held. Summing afresh keeps the total right whatever mix of adds,
// drops and claims went before.
void Recount(Table& table) {
    size_t total = 0;
    for (const Entry& entry : table.entries) total += entry.records.size();
    g_held.store(total);
}

Table& TheTable() {
    static Table* s_table = new Table;
    return *s_table;
}

// The pointer is good only while the lock is held, since adding an entry may move the vector's
// elements.
Entry* Find(Table& table, const std::wstring& name) {
    for (Entry& entry : table.entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The debug-file line of a loss: once per file while it lasts, and at the end of the process.
void ReportLoss(const std::string& path, unsigned lost, const char* why) noexcept {
    try {
        const std::string line = "event log: " + std::to_string(lost) +
                                 (lost == 1 ? " record" : " records") + " of " + path + " lost: " + why;
        DebugLogFile::Append(line.c_str());
    } catch (...) {
        // No memory even for the line: nothing more can be done.
    }
}

// Turns a failure into an empty name, which Hold counts as a loss and Claim and Count treat as
// nothing held.
std::wstring NameOrEmpty(const char* log) noexcept {
    try {
        return EventLogFileLock::NameFor(log);
    } catch (...) {
        return std::wstring();
    }
}

}  // namespace

void EventLogHolding::Hold(const char* log, const std::vector<EventObject*>& records, unsigned reason) noexcept {
    if (records.empty()) return;
    // The copies are made outside the table's lock; a record that cannot be copied is lost.
    std::vector<EventObject*> copies;
    unsigned lost = 0;
    // Once the space is reserved, push_back cannot throw, so a released copy has an owner. If the
    // third of 5 records fails, 2 copies remain and 3 count as lost.
    try {
        copies.reserve(records.size());
        for (EventObject* record : records) {
            std::unique_ptr<EventObject> copy(new EventObject);
            *copy = *record;
            copies.push_back(copy.release());
        }
    } catch (...) {
        lost = static_cast<unsigned>(records.size() - copies.size());
    }
    const std::wstring name = NameOrEmpty(log);
    std::string path;
    unsigned fileLost = 0;
    bool report = false;
    const char* why = "no memory to hold them";
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> hold(table.lock);
        Entry* entry = name.empty() ? nullptr : Find(table, name);
        // Entries emptied by a write still count towards kFiles, since they stay in the table.
        if (!entry && !name.empty() && table.entries.size() < kFiles) {
            try {
                table.entries.emplace_back();
                entry = &table.entries.back();
                entry->name = name;
                entry->path = log;
            } catch (...) {
                if (!table.entries.empty() && table.entries.back().name.empty()) table.entries.pop_back();
                entry = nullptr;
            }
        }
        if (!entry) {
            why = "the disk was full and no more files' records can be held in memory";
            lost += static_cast<unsigned>(copies.size());
            for (EventObject* copy : copies) delete copy;
            copies.clear();
            try {
                path = log;
            } catch (...) {
            }
            fileLost = lost;
            report = lost != 0;
        } else {
            // On a throw `in` is the index of the first copy not handed over: the copies before it
            // belong to the entry and the rest are deleted here.
            size_t in = 0;
            try {
                for (; in < copies.size(); ++in) entry->records.push_back(copies[in]);
            } catch (...) {
                for (size_t i = in; i < copies.size(); ++i) delete copies[i];  // no room for them
                lost += static_cast<unsigned>(copies.size() - in);
            }
            // Beyond the bound the oldest go, as a trim would take them.
            while (entry->records.size() > static_cast<size_t>(kRecordsPerFile)) {
                // With 990 held and 15 added, the 5 oldest are deleted and 1000 stay.
                delete entry->records.front();
                entry->records.pop_front();
                ++lost;
                why = "more than 1000 records were held in memory";
            }
            entry->reason = reason;
            entry->lost += lost;
            Recount(table);
            if (lost != 0 && !entry->lossReported) {
                entry->lossReported = true;
                report = true;
                fileLost = entry->lost;
                try {
                    path = entry->path;
                } catch (...) {
                }
            }
        }
    }
    // Outside the lock, so that other threads do not wait on the debug file.
    if (report) ReportLoss(path, fileLost, why);
}

EventLogHolding::Claim::Claim(const char* log) noexcept {
    if (g_held.load() == 0) return;  // nothing held anywhere: the usual case
    m_name = NameOrEmpty(log);
    if (m_name.empty()) return;
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    Entry* entry = Find(table, m_name);
    if (!entry || entry->records.empty()) return;
    // Both steps that can run out of memory come before the entry is touched; the assign below
    // fits the reserved space.
    try {
        m_records.reserve(entry->records.size());
        m_path = entry->path;
    } catch (...) {
        return;  // nothing taken: the records stay held
    }
    m_records.assign(entry->records.begin(), entry->records.end());
    m_reason = entry->reason;
    // The claim is now the owner, so a second claim or Count meanwhile does not see these records.
    entry->records.clear();
    Recount(table);
}

EventLogHolding::Claim::~Claim() {
    if (m_records.empty()) return;
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    Entry* entry = Find(table, m_name);  // entries are never removed while records are claimed
    // Reset may have emptied the table since; with no entry to return to, the records are deleted.
    if (!entry) {
        for (EventObject* record : m_records) delete record;
        return;
    }
    try {
        entry->records.insert(entry->records.begin(), m_records.begin(), m_records.end());
    } catch (...) {
        entry->lost += static_cast<unsigned>(m_records.size());
        for (EventObject* record : m_records) delete record;
    }
    // Records held meanwhile can push the entry over the bound: 1000 put back ahead of 5 new ones
    // drops the 5 oldest.
    while (entry->records.size() > static_cast<size_t>(kRecordsPerFile)) {
        delete entry->records.front();
        entry->records.pop_front();
        ++entry->lost;
    }
    Recount(table);
}

void EventLogHolding::Claim::Taken() noexcept { m_records.clear(); }

unsigned EventLogHolding::Count(const char* log, unsigned* reason, unsigned* lost) noexcept {
    if (reason) *reason = 0;
    if (lost) *lost = 0;
    const std::wstring name = NameOrEmpty(log);
    if (name.empty()) return 0;
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    const Entry* entry = Find(table, name);
    if (!entry) return 0;
    if (reason && !entry->records.empty()) *reason = entry->reason;
    if (lost) *lost = entry->lost;
    return static_cast<unsigned>(entry->records.size());
}

unsigned EventLogHolding::Total() noexcept {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    size_t total = 0;
    for (const Entry& entry : table.entries) total += entry.records.size();
    return static_cast<unsigned>(total);
}

std::vector<std::string> EventLogHolding::Files() {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    std::vector<std::string> files;
    for (const Entry& entry : table.entries) {
        if (!entry.records.empty()) files.push_back(entry.path);
    }
    return files;
}

// The paths are copied out first because s_write runs without the lock: a Claim made by it takes
// the same non-recursive mutex.
unsigned EventLogHolding::WriteAll() noexcept {
    std::vector<std::string> files;
    try {
        files = Files();
    } catch (...) {
        return Total();
    }
    for (const std::string& path : files) {
        if (s_write) {
            try {
                s_write(path.c_str());
            } catch (CException* e) {
                e->Delete();
            } catch (...) {
            }
        }
        // The write's own result is not used: what is still in the table decides whether a loss is
        // reported.
        const unsigned left = Count(path.c_str());
        if (left != 0) ReportLoss(path, left, "held in memory, they could not be written before the process ended");
    }
    return Total();
}

void EventLogHolding::Reset() noexcept {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.lock);
    for (Entry& entry : table.entries) {
        for (EventObject* record : entry.records) delete record;
    }
    table.entries.clear();
    g_held.store(0);
}
