#include "Event_to_String.h"

// Member-wise copying runs in declaration order, which is the fixed field order.
Event_to_String::Event_to_String() = default;

Event_to_String::Event_to_String(const Event_to_String& source) = default;

Event_to_String& Event_to_String::operator=(const Event_to_String& source) = default;

Event_to_String::~Event_to_String() = default;
