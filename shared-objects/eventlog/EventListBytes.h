#pragma once

#include <windows.h>

#include <vector>

#include "EventObject.h"

// The bytes of the event-log file for a run of records, made in memory: exactly what
// CObList::Serialize writes through a storing CArchive for a list that holds these records,
// handed on in pieces so that a write can hash what it writes without reading the file back.
// Internal to Quillet; no state, any thread.
//
// The bytes: the count (16 bits, or 0xFFFF and 32 bits from 65,535 on); before the first
// record the class description (0xFFFF, the schema, the name's length, "EventObject"), before
// each later one the class tag 0x8001; each record's body as EventObject::Serialize writes it
// (three identifiers of ID text, category and number, then time/date, description, more info
// and the event type). No records: no bytes at all (an empty log is an empty file).
class EventListBytes {
public:
    // The size of every piece but the last unless the caller asks for another (as the
    // archive's buffer hands the file its bytes).
    enum { kPiece = 65536 };
    // Takes one piece; may raise, which then passes on out of Write.
    typedef void (*Sink)(void* context, const BYTE* bytes, size_t count);

    // Hands the bytes for `records`, in order, to `sink`, in pieces of `pieceSize` bytes (at
    // least 1) but the last: a writer that asks for pieces as large as the file writes it
    // with one call. Every record must appear once only (see Distinct): an archive writes a
    // second appearance as a reference to the first, which this does not. Raises
    // CMemoryException* when there is no memory for a piece.
    static void Write(const std::vector<EventObject*>& records, Sink sink, void* context,
                      size_t pieceSize = kPiece);

    // Whether no record appears twice in `sorted` (records sorted by address).
    static bool Distinct(const std::vector<EventObject*>& sorted);
};
