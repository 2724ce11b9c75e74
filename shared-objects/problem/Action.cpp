/*
 * Adds a mode to Atom; copying and assigning leave the shared MoreInfo to Atom and then take over
 * the mode.
 */
#include "Action.h"

Action::Action() : Atom("Action:", -1), m_mode(ACTIONMODE_DEFAULT) {}

Action::Action(Action& source) : Atom(source), m_mode(source.m_mode) {}

const Action& Action::operator=(Action& source) {
    Atom::operator=(source);
    m_mode = source.m_mode;
    return *this;
}

Action::~Action() = default;

ACTIONMODE Action::mode() const { return m_mode; }

ACTIONMODE Action::mode(ACTIONMODE mode) { return m_mode = mode; }
