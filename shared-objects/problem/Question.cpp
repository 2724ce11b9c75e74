/*
 * Extends Atom with a mode, a style and a list of responses that callers fill through the returned
 * reference.
 */
#include "Question.h"

Question::Question()
    : Atom("Question:", -1), m_mode(QUESTIONMODE_DEFAULT), m_style(QUESTIONSTYLE_DEFAULT) {}

// The response list is not taken over: a copy starts with an empty one, and assignment leaves the
// target's unchanged.
Question::Question(Question& source)
    : Atom(source), m_mode(source.m_mode), m_style(source.m_style) {}

const Question& Question::operator=(Question& source) {
    Atom::operator=(source);
    m_mode = source.m_mode;
    m_style = source.m_style;
    return *this;
}

Question::~Question() = default;

QUESTIONMODE Question::mode() const { return m_mode; }

QUESTIONMODE Question::mode(QUESTIONMODE mode) { return m_mode = mode; }

QUESTIONSTYLE Question::style() const { return m_style; }

QUESTIONSTYLE Question::style(QUESTIONSTYLE style) { return m_style = style; }

CStringList& Question::responseList() { return m_responseList; }
