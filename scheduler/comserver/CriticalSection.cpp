/*
 * Passes each call straight to Win32; the owning thread may enter again, one Leave per Enter.
 */
#include "comserver/CriticalSection.h"

CriticalSection::CriticalSection() { InitializeCriticalSection(&m_section); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(&m_section); }

void CriticalSection::Enter() { EnterCriticalSection(&m_section); }

void CriticalSection::Leave() { LeaveCriticalSection(&m_section); }
