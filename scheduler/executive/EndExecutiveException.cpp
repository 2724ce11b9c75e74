/*
 * Implements the exception that CheckEndThread throws to unwind DoWork; TRUE marks it as
 * heap-allocated, so the Delete call in StartWork frees it.
 */
#include "EndExecutiveException.h"

IMPLEMENT_DYNAMIC(EndExecutiveException, CException)

EndExecutiveException::EndExecutiveException() : CException(TRUE) {}

EndExecutiveException::EndExecutiveException(const EndExecutiveException& source)
    : CException(source) {}

EndExecutiveException& EndExecutiveException::operator=(const EndExecutiveException& source) {
    CException::operator=(source);
    return *this;
}

EndExecutiveException::~EndExecutiveException() = default;
