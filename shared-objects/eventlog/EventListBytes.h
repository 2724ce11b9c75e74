#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "EventLogScratch.h"
#include "EventObject.h"

// The bytes of the event-log file for a run of records, made in memory in one buffer: exactly
// what CObList::Serialize writes through a storing CArchive for a list that holds these
// records, so that a write can hash what it writes without reading the file back and hand
// the file one buffer. Internal to Quillet; no state, any thread.
//
// The bytes: the count (16 bits, or 0xFFFF and 32 bits from 65,535 on); before the first
// record the class description (0xFFFF, the schema, the name's length, "EventObject"), before
// each later one the class tag 0x8001; each record's body as EventObject::Serialize writes it
// (three identifiers of ID text, category and number, then time/date, description, more info
// and the event type). No records: no bytes at all (an empty log is an empty file).
class EventListBytes {
public:
    // The bytes for `records`, in order. Raises CMemoryException* when there is no memory
    // for them. Every record must appear once only (see Distinct): an archive writes a
    // second appearance as a reference to the first, which this does not.
    EventListBytes(const std::vector<EventObject*>& records);
    EventListBytes(const EventListBytes&) = delete;
    EventListBytes& operator=(const EventListBytes&) = delete;

    const BYTE* Data() const { return m_bytes ? m_bytes->Data() : nullptr; }
    size_t Size() const { return m_size; }

    // Whether no record appears twice in `sorted` (records sorted by address).
    static bool Distinct(const std::vector<EventObject*>& sorted);

private:
    std::unique_ptr<EventLogScratch> m_bytes;
    size_t m_size = 0;
};
