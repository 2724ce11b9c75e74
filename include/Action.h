#pragma once

#include "ActionMode.h"
#include "Atom.h"
#include "QuilletDefs.h"

// The action currently taken on a problem: an Atom with a mode. Copies share their MoreInfo
// as Atom says. No operation throws.
class QUILLET_API Action : public Atom {
public:
    // Identifier "Action:" -1, empty texts, no extra information, ACTIONMODE_DEFAULT (0).
    Action();
    // The Atom part, then the mode.
    Action(Action& source);
    const Action& operator=(Action& source);
    virtual ~Action();

    ACTIONMODE mode() const;
    // Stores any value given and returns it.
    ACTIONMODE mode(ACTIONMODE mode);

private:
    ACTIONMODE m_mode;
};
