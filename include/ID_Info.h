#pragma once

#include "QuilletDefs.h"
#include "afx/CObject.h"
#include "afx/CString.h"

// One identifier of the problem model as an event record keeps it: a category text, a number
// and the two joined as one ID text ("%s%d": category "Q" with number 12 gives "Q12", with
// -3 "Q-3").
//
// The ID text is a cached copy, not a view: SetID, GetID and assignment make it equal to
// category plus number, but the single-field setters category(...) and theNumber(...) leave it
// as it was, and the copy constructor and Serialize carry it unchanged, stale or not. A file
// therefore keeps exactly the ID text that was stored.
//
// Persistent: archived under the name "ID_Info" with schema 7, although the event log writes
// identifiers inline inside their record and never as objects of their own.
class QUILLET_API ID_Info : public CObject {
    DECLARE_SERIAL(ID_Info)
public:
    // The number a new identifier holds until one is given: -1, the "no number" of the
    // problem model's own identifiers. Category and ID text start empty.
    enum { kNoNumber = -1 };

    ID_Info();
    ID_Info(const ID_Info& source);  // copies all three fields as they stand
    // Unless source is this object: SetID(source number, source category), so the ID text
    // is recomputed in the target.
    ID_Info& operator=(const ID_Info& source);
    ~ID_Info() override;

    CString& category();
    CString& category(const CString& category);  // changes the category only
    int theNumber() const;
    int theNumber(int number);                   // changes the number only; returns it

    // Recomputes the ID text from category and number, then returns the field.
    CString& GetID();
    // Sets category, number and ID text. Note the order: number first.
    CString& SetID(int number, const CString& category);

    // Stores or loads ID text, category (archive strings) and number (32-bit). Archive
    // failures pass to the caller as the archive's exceptions; fields read before the fault
    // keep their new values.
    void Serialize(CArchive& ar) override;

private:
    // The event-log writer stores the ID text as it stands, as Serialize does.
    friend struct EventListBytesAccess;

    CString m_idText;
    CString m_category;
    int m_number;
};
