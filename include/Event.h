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
//   "Next Schedule Date"  REG_BINARY  4 bytes: unsigned seconds since 1970-01-01 00:00:00 UTC,
//   "Last Schedule Date"  REG_BINARY  4 bytes:   least significant byte first
//   "Problem"             REG_SZ      260 bytes, as "Description"
//   "Period"              REG_DWORD   4 bytes: seconds between two runs, signed
//   "Execute If Past"     REG_DWORD   4 bytes: a flag, carried and never interpreted
//
// Dates are held in 64 bits. The stored 4 bytes are read as an unsigned count, so that the
// form reaches 2106-02-07 06:28:15 UTC instead of wrapping to 1901 after 2038-01-19 03:14:07;
// every date stored before 2038 keeps its meaning. A date outside the form's range is stored
// as the nearest one it holds (before 1970 as 1970-01-01 00:00:00, after 2106 as the last
// second above).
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
    // tested.
    int ReadEvent(Registry& registry);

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
    // Fills the texts and dates from the stored form, after a read.
    void SetClassItems();

    CString m_description;
    CTime m_lastrun;
    CTime m_nextrun;
    CString m_problem;
    int m_period;
    int m_executeifpast;
    ClassItems m_items;
};
