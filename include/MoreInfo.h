#pragma once

#include "QuilletDefs.h"

// Extra information attached to an Atom by pointer. It carries nothing itself: a class
// derived from it carries the information, and the atoms that hold it delete it through the
// virtual destructor (see Atom::moreInfo for who deletes it and when). Copying and assigning
// do nothing.
//
// An object given to an atom must have been made with new, by a module whose delete matches
// that new (the deleting destructor in the object's own virtual table does the delete).
class QUILLET_API MoreInfo {
public:
    MoreInfo();
    MoreInfo(const MoreInfo& source);
    const MoreInfo& operator=(const MoreInfo& source);
    virtual ~MoreInfo();
};
