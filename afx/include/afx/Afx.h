#pragma once

// The whole platform class library.
#include "afx/AfxDefs.h"
#include "afx/CString.h"
#include "afx/CObject.h"
#include "afx/CException.h"
