#pragma once

#include "ID_Info.h"

// The three identifiers that one event concerns, held by value in this order: question,
// action, problem.
//
// Persistent under the name "Atom_ID_Info" with schema 7; an event record writes its triple
// inline (the three identifiers' fields one after the other, no tags or class names).
class QUILLET_API Atom_ID_Info : public CObject {
    DECLARE_SERIAL(Atom_ID_Info)
public:
    Atom_ID_Info();
    // Each identifier is assigned from its counterpart, so the ID texts are recomputed.
    Atom_ID_Info(const Atom_ID_Info& source);
    // Unless source is this object: question from question, action from action, problem
    // from problem, each with ID_Info assignment (ID texts recomputed).
    Atom_ID_Info& operator=(Atom_ID_Info& source);
    ~Atom_ID_Info() override;

    // The fields themselves, for reading and changing.
    ID_Info& GetQuestionID();
    ID_Info& GetActionID();
    ID_Info& GetProblemID();

    // The question, action and problem identifiers' own Serialize, in that order.
    void Serialize(CArchive& ar) override;

private:
    ID_Info m_questionID;
    ID_Info m_actionID;
    ID_Info m_problemID;
};
