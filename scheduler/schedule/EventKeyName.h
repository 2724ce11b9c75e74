#pragma once

#include "afx/CString.h"

// How an event's number and the name of its registry key turn into each other.

// The key name of an event number: its decimal text, as wsprintfA's "%d" writes it.
CString EventKeyName(int number);

// The number a key name stands for, read as the C library's atoi reads it: leading white
// space skipped, an optional sign, then decimal digits; 0 when there are none ("abc").
// A number beyond the int range gives INT_MAX or INT_MIN. A null name gives 0.
int EventNumberFromKeyName(const char* name);
