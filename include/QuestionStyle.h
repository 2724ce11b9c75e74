#pragma once

// How a question is presented. The problem model gives a new Question QUESTIONSTYLE_DEFAULT
// and otherwise stores, copies and returns whatever 32-bit value it is given: the meaning of
// the other values belongs to the problem-solving library.
enum QUESTIONSTYLE : int {
    QUESTIONSTYLE_DEFAULT = 0,  // the style of a newly made question
};

static_assert(sizeof(QUESTIONSTYLE) == 4, "QUESTIONSTYLE is stored as a 32-bit integer");
