#pragma once

// How a question is put. The problem model gives a new Question QUESTIONMODE_DEFAULT and
// otherwise stores, copies and returns whatever 32-bit value it is given: the meaning of the
// other values belongs to the problem-solving library.
enum QUESTIONMODE : int {
    QUESTIONMODE_DEFAULT = 1,  // the mode of a newly made question
};

static_assert(sizeof(QUESTIONMODE) == 4, "QUESTIONMODE is stored as a 32-bit integer");
