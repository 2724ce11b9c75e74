#pragma once

#include <windows.h>

// The module instance of Vespen's code, for what must name its module to Windows (the window
// class "Monitor"). Internal to Vespen; not exported.
class VespenModule {
public:
    // The instance that the entry point recorded. Where none is recorded - the code is linked
    // into a program rather than loaded as Vespen.dll, or the library is being detached - the
    // module that holds this code. Never null. Any thread.
    static HINSTANCE Instance();

    // Records the library's instance (null at process detach); called by the entry point only.
    static HINSTANCE Instance(HINSTANCE instance);

    // Keeps the module that holds this code loaded until the process ends, so that a thread
    // or window procedure running it can never outlive it. Harmless when repeated. Any thread.
    static void PinForProcessLifetime();
};
