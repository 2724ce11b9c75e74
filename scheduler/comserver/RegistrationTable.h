#pragma once

#include <windows.h>
#include <comcat.h>

// The data that drives Tempora's COM server: DllGetClassObject finds classes in the class
// table, DllRegisterServer and DllUnregisterServer write and remove what both tables name.

// One creatable class. The table ends with an entry whose `clsid` is null.
struct ClassTableEntry {
    const CLSID* clsid;
    // Makes the class object: (outer, interface identifier, out pointer). An outer object
    // gives CLASS_E_NOAGGREGATION.
    HRESULT (*createClassObject)(IUnknown* outer, REFIID iid, void** ppv);
    const char* progId;
    const char* versionIndependentProgId;
    UINT descriptionId;          // string resource of the library
    const char* threadingModel;  // the "ThreadingModel" of "InprocServer32"
    // The cached class object: null until the first request, then one reference owned by
    // the module until process detach. Written only under the module's critical section.
    IUnknown* classObject;
};

// One step of the category registration: with a locale other than 0 it defines the category
// (its description in that locale); otherwise, with a class, the class implements it. The
// walk ends at an entry with locale 0 and no class.
struct CategoryTableEntry {
    const CLSID* clsid;  // or null
    const CATID* catid;
    LCID locale;
    const wchar_t* description;  // or null
};

// The module's class table (one class, then the end entry). Process-wide, alive while the
// library is loaded.
ClassTableEntry* TemporaClassTable();

// The category table: "Executive" defined in locale 0x409, then the scheduler executive as its
// implementer, then the end entry.
const CategoryTableEntry* TemporaCategoryTable();
