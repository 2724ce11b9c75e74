#pragma once

// How an action is taken. The problem model gives a new Action ACTIONMODE_DEFAULT and
// otherwise stores, copies and returns whatever 32-bit value it is given: the meaning of the
// other values belongs to the problem-solving library.
enum ACTIONMODE : int {
    ACTIONMODE_DEFAULT = 0,  // the mode of a newly made action
};

static_assert(sizeof(ACTIONMODE) == 4, "ACTIONMODE is stored as a 32-bit integer");
