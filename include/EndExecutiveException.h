#pragma once

#include "TemporaDefs.h"
#include "afx/CException.h"

// Ends an executive's work routine early, at a point the routine chose (Executive's
// CheckEndThread), once a stop has been requested. It carries nothing.
//
// Thrown by pointer, made on the heap; Executive::StartWork catches it and frees it with
// Delete(). Work routines let it pass.
class TEMPORA_API EndExecutiveException : public CException {
    DECLARE_DYNAMIC(EndExecutiveException)
public:
    EndExecutiveException();
    EndExecutiveException(const EndExecutiveException& source);
    EndExecutiveException& operator=(const EndExecutiveException& source);
    ~EndExecutiveException() override;
};
