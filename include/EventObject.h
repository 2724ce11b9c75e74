#pragma once

#include "Atom_ID_Info.h"

class Problem;

// The kind of a logged event. This library neither sets nor tests it: a record keeps it as an
// opaque 32-bit integer, so every value found in an event-log file (any int) is read back and
// written again unchanged. Records start with EVENTTYPE_UNSPECIFIED.
enum EVENTTYPE : int {
    EVENTTYPE_UNSPECIFIED = 0,
};

// One entry of an event log: when it was made (display text), what happened, further
// information, the kind of event and the identifiers of the question, action and problem it
// concerns.
//
// Persistent under the name "EventObject" with schema 7. Serialize writes the identifiers
// first (question, action, problem: ID text, category, number each), then time/date,
// description, more info (archive strings) and the event type (32-bit integer); this is the
// record body of the event-log file.
//
// Records put into an EventLog belong to the log. Copying texts raises CMemoryException*
// when memory runs out; nothing here catches it.
class QUILLET_API EventObject : public CObject {
    DECLARE_SERIAL(EventObject)
public:
    // Time/date is now, in local time ("07:02:25 PM at Tuesday, October 14, 1997"); texts
    // empty; identifiers default (empty ID texts, number -1); event type unspecified.
    EventObject();
    // As the default constructor, then each identifier is reset from a fresh default one, so
    // its category is empty and its ID text is "-1". The problem is not consulted; null is
    // accepted.
    explicit EventObject(Problem* problem);
    // Copies time/date, description, identifiers (ID texts recomputed), event type and more
    // info.
    EventObject(EventObject& source);
    // Unless source is this object: time/date, description, more info and event type, then
    // a copy of the source's identifiers through SetAtomIDInfo.
    EventObject& operator=(EventObject& source);
    ~EventObject() override;

    CString& GetTimeDate();
    CString& SetTimeDate(CString& timeDate);
    CString& GetEventObjectDescription();
    CString& SetEventObjectDescription(const CString& description);
    CString& GetMoreInfo();
    CString& SetMoreInfo(const CString& moreInfo);
    EVENTTYPE GetEventType() const;
    EVENTTYPE SetEventType(EVENTTYPE eventType);  // returns the value now held

    Atom_ID_Info& GetAtomIDInfo();
    // Note the order, the reverse of the field order: problem, action, question.
    Atom_ID_Info& SetAtomIDInfo(ID_Info problem, ID_Info action, ID_Info question);
    Atom_ID_Info& SetAtomIDInfo(Atom_ID_Info identifiers);

    // The record body (see the class comment). Archive failures pass to the caller; what was
    // read before the fault stays in the record.
    void Serialize(CArchive& ar) override;

private:
    CString m_timeDate;
    CString m_description;
    CString m_moreInfo;
    EVENTTYPE m_eventType;
    Atom_ID_Info m_identifiers;
};
