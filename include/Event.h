#pragma once

#include "TemporaDefs.h"
#include "afx/CObject.h"
#include "afx/CString.h"
#include "afx/CTime.h"

class Registry;

// One scheduled event: the problem to hand over, when it is due next, when it last ran and how
// often it repeats. Its registry form is six values in the event's key, written and read in
// this order:
//
//   "Description"         REG_SZ      260 bytes: the text, its terminating zero, zero bytes
//   "Next Schedule Date"  REG_BINARY  4 bytes: seconds since 1970-01-01 00:00:00 UTC,
//   "Last Schedule Date"  REG_BINARY  4 bytes:   least significant byte first (see below)
//   "Problem"             REG_SZ      260 bytes, as "Description"
//   "Period"              REG_DWORD   4 bytes: seconds between two runs, signed
//   "Execute If Past"     REG_DWORD   4 bytes: a flag, carried and never interpreted
//
// Dates are held in 64 bits and stored as the low 32 bits of their second count. A stored
// date reads as the one second with those low 32 bits that lies nearest to the time of the
// read (at most 2^31 s before it, less than 2^31 s after it), so the form never runs out and
// a date written within 68 years of a read comes back as it was. In 2026, FF FF FF FF reads
// as 1969-12-31 23:59:59 (long past: such an event runs at the catch-up) and 00 00 00 80 as
// 2038-01-19 03:14:08; once a read is later than that second, small counts wrap forward
// (00 00 00 00 is then 2106-02-07 06:28:16).
//
// A stored text holds at most 259 characters: a longer one is cut to its first 259 when
// written, and a stored 260-byte text without a terminating zero reads as its first 259
// characters. Nothing is read or written past the 260 bytes.
//
// Not thread-safe: an event is used on one thread at a time. The text operations raise
// CMemoryException* when memory runs out, as CString does; nothing else throws.
class TEMPORA_API Event : public CObject {
public:
    // Size in bytes of a stored text field, terminator included.
    static constexpr int kTextFieldSize = 260;

    // Empty texts, period 0, execute-if-past 0, next run the time of construction, and last
    // run 1970-01-01 00:00:00 UTC (stored as 00 00 00 00): "never ran".
    Event();
    Event(CString description, CTime nextrun, int period, CTime lastrun, CString problem,
          int executeifpast);
    // Copy the six fields; the stored form is not copied (it is scratch of one read or write).
    Event(const Event& source);
    const Event& operator=(Event& source);
    ~Event() override;

    CString description() const;
    CString description(CString text);
    CTime lastrun() const;
    CTime lastrun(CTime time);
    CTime nextrun() const;
    CTime nextrun(CTime time);
    CString problem() const;
    CString problem(CString text);
    int period() const;
    int period(int seconds);
    int executeifpast() const;
    int executeifpast(int flag);

    // Reads the six values from the key that `registry` holds open. 1 when all six were read;
    // 0 when the key is null, a value is missing or a value is larger than its field (more
    // than 260 bytes for a text, 4 for the others). On 0 the event is unchanged. A value
    // shorter than its field reads as if zero bytes filled the rest. The stored types are not
    // tested. Dates read as the seconds nearest to the current time (see above).
    int ReadEvent(Registry& registry);
    // As ReadEvent, with dates read as the seconds nearest to `now`: for readers that keep
    // time of their own (the scheduler engine's clock).
    int ReadEvent(Registry& registry, const CTime& now);
    // As ReadEvent(registry, now), from a key the caller holds open (null: 0).
    int ReadEvent(HKEY key, const CTime& now);

    // Writes the six values, in order and with the types and sizes above, to the key that
    // `registry` holds open. 1 when all six were written; 0 when the key is null (nothing is
    // written) or a write failed (the others are still written).
    int WriteEvent(Registry& registry);

private:
    // The record as the registry calls exchange it.
    struct ClassItems {
        unsigned char nextrun[4];
        unsigned char lastrun[4];
        char description[kTextFieldSize];
        char problem[kTextFieldSize];
    };

    // Fills the stored form from the fields, before a write.
    void GetClassItems();
    // Fills the texts and dates from the stored form, after a read; dates are taken as the
    // seconds nearest to `now`.
    void SetClassItems(const CTime& now);

    CString m_description;
    CTime m_lastrun;
    CTime m_nextrun;
    CString m_problem;
    int m_period;
    int m_executeifpast;
    ClassItems m_items;
};
