#pragma once

#include "QuilletDefs.h"

// The progress of a problem's solving, held by value in every Context. It carries nothing;
// copying and assigning do nothing.
class QUILLET_API Progress {
public:
    Progress();
    Progress(const Progress& source);
    const Progress& operator=(const Progress& source);
    virtual ~Progress();
};
