/*
 * Holds an event record's question, action and problem identifiers, which are copied, handed out
 * and archived together.
 */
#include "Atom_ID_Info.h"

IMPLEMENT_SERIAL(Atom_ID_Info, CObject, 7)

Atom_ID_Info::Atom_ID_Info() = default;

Atom_ID_Info::Atom_ID_Info(const Atom_ID_Info& source) : CObject() {
    m_questionID = source.m_questionID;
    m_actionID = source.m_actionID;
    m_problemID = source.m_problemID;
}

Atom_ID_Info& Atom_ID_Info::operator=(Atom_ID_Info& source) {
    if (this != &source) {
        m_questionID = source.m_questionID;
        m_actionID = source.m_actionID;
        m_problemID = source.m_problemID;
    }
    return *this;
}

Atom_ID_Info::~Atom_ID_Info() = default;

// A reference, not a copy: EventListBytes keeps pointers to the texts inside it.
ID_Info& Atom_ID_Info::GetQuestionID() { return m_questionID; }

ID_Info& Atom_ID_Info::GetActionID() { return m_actionID; }

ID_Info& Atom_ID_Info::GetProblemID() { return m_problemID; }

// This order is part of the file format; EventListBytes::Write emits the same sequence by hand, so
// both must change together.
void Atom_ID_Info::Serialize(CArchive& ar) {
    m_questionID.Serialize(ar);
    m_actionID.Serialize(ar);
    m_problemID.Serialize(ar);
}
