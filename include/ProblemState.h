#pragma once

// The state of a problem, passed by value through ProblemNotifier and returned by
// Remedian::SolveProblem. The problem model itself sets only the first two values and treats
// every other one as opaque; the others are the problem-solving library's.
enum PROBLEMSTATE {
    PROBLEMSTATE_NEW = 0,       // a newly made problem; a change to this state is never announced
    PROBLEMSTATE_STATED = 1,    // entered whenever the problem's statement is set
    PROBLEMSTATE_ACCEPTED = 2,  // the problem-solving library has taken the problem on
    PROBLEMSTATE_REJECTED = 3,  // the library refused the problem (it had no statement)
};
