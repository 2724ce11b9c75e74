#pragma once

#include "Atom.h"
#include "QuestionMode.h"
#include "QuestionStyle.h"
#include "QuilletDefs.h"
#include "afx/CStringList.h"

// The question currently put to a problem: an Atom with a mode, a style and its responses,
// an ordered list of texts that belongs to the question. Copies share their MoreInfo as Atom
// says. No operation throws, except adding to the response list (CMemoryException* when no
// memory is left; the list is then as it was).
class QUILLET_API Question : public Atom {
public:
    // Identifier "Question:" -1, empty texts, no extra information, QUESTIONMODE_DEFAULT (1),
    // QUESTIONSTYLE_DEFAULT (0), no responses.
    Question();
    // The Atom part, the mode and the style. The copy's responses start empty: responses
    // belong to the question they were given to and are never copied.
    Question(Question& source);
    // The Atom part, the mode and the style; the target keeps its own responses.
    const Question& operator=(Question& source);
    // Frees the responses, then the Atom part.
    virtual ~Question();

    QUESTIONMODE mode() const;
    // Stores any value given and returns it.
    QUESTIONMODE mode(QUESTIONMODE mode);
    QUESTIONSTYLE style() const;
    QUESTIONSTYLE style(QUESTIONSTYLE style);

    // The list itself: responses are added to and read from it directly.
    CStringList& responseList();

private:
    QUESTIONMODE m_mode;
    QUESTIONSTYLE m_style;
    CStringList m_responseList;
};
