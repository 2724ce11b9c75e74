#pragma once

#include <windows.h>

// The module instance of the code of Quillet, for what must name its module to Windows (the
// debug-log window class). Internal to Quillet; not exported.
class QuilletModule {
public:
    // The instance that the entry point recorded. Where none was recorded - the code is linked
    // into a program rather than loaded as Quillet.dll - the module that holds this code.
    // Never null. Any thread.
    static HINSTANCE Instance();

    // Records the library's instance; called by the entry point at process attach, before
    // any other code of the library runs.
    static HINSTANCE Instance(HINSTANCE instance);
};
