#pragma once

#include "QuilletDefs.h"
#include "afx/CString.h"

// Seven display texts of one event, for code outside this library that shows or exports
// records; nothing inside the library fills or reads them. A plain value: no base and no
// virtual operations. The fields are named after the seven parts of an event record that a
// viewer shows; users reach them directly.
class QUILLET_API Event_to_String {
public:
    Event_to_String();                                     // all seven empty
    Event_to_String(const Event_to_String& source);        // field by field, in field order
    Event_to_String& operator=(const Event_to_String& source);  // the same; returns the target
    ~Event_to_String();

    CString m_timeDate;
    CString m_description;
    CString m_moreInfo;
    CString m_eventType;
    CString m_questionID;
    CString m_actionID;
    CString m_problemID;
};
