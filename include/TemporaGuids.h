#pragma once

#include <windows.h>

// The identifiers through which hosts find and use Tempora's scheduler executive. They are
// fixed for all builds: hosts compile them in, the registry holds them, and the type library
// "Tempora.tlb" (scheduler/Tempora.idl) repeats the first two, so none of them may ever change.
// Header-only: a host needs nothing from Tempora.dll to use them.

// The class of the scheduler executive, registered with the ProgID
// "TEMPORA.Scheduler_ComObject.1".
inline constexpr CLSID CLSID_Scheduler_COMObject = {
    0x8C919F88, 0xE1EF, 0x4A52, {0x82, 0x9E, 0xBB, 0x7A, 0x94, 0xBB, 0xA5, 0x34}};

// The Executive interface (Executive.h) that hosts ask the object for.
inline constexpr IID IID_Executive = {
    0xD45CEEFA, 0x7127, 0x4785, {0xA3, 0x90, 0xAF, 0x9B, 0x63, 0xB5, 0x6E, 0xE5}};

// The component category "Executive", which the class implements.
inline constexpr GUID CATID_Executive = {
    0xC5EFA58B, 0x3091, 0x4A02, {0xB5, 0x89, 0x41, 0x99, 0xB2, 0x9B, 0xFE, 0x00}};
