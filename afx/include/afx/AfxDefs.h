#pragma once

// Common ground of the platform class library: the Windows types it is written in and the
// export macro of Afx.dll. Every class of the library is exported; Afx.dll owns every
// allocation that its classes make, so objects may cross module boundaries freely.

#include <windows.h>

#include "DllApi.h"

#define AFX_API MENDWELL_DLL_API(AFX_BUILD)

// An opaque place in one of the library's lists; null before the head and after the tail.
struct __POSITION {};
typedef __POSITION* POSITION;
