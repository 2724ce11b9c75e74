#pragma once

#include <windows.h>

struct CategoryTableEntry;
struct ClassTableEntry;

// Writes and removes what the registration tables name below HKEY_CLASSES_ROOT, for the library
// whose instance handle is given (its string resources and its file path).
class ComRegistration {
public:
    // DllRegisterServer. For every class of the table: the ProgID and version-independent
    // ProgID keys (description, "CLSID"), and "CLSID\{...}" with its description, "ProgID",
    // "VersionIndependentProgID", "InprocServer32" (the library's full path) and its
    // "ThreadingModel". Then the type library, then the categories. Failed registry writes and
    // a failed category step are not reported: the result is the type library step's, S_FALSE
    // when no type library is found (the keys are written all the same), else the result of
    // RegisterTypeLib.
    static HRESULT Register(HINSTANCE instance, const ClassTableEntry* classes,
                            const CategoryTableEntry* categories);

    // DllUnregisterServer: deletes the ProgID keys and "CLSID\{...}" of every class, each with
    // everything below it, depth first. Keys that are missing or cannot be opened are left
    // alone. The type library and the category definition stay registered. Always S_OK.
    static HRESULT Unregister(const ClassTableEntry* classes);

    // The type library step: loads a type library from the library file itself, else from the
    // file of the same path with the extension replaced by ".tlb", and registers it with the
    // directory it was loaded from as help directory. S_FALSE when neither loads.
    static HRESULT RegisterTypeLibrary(HINSTANCE instance);

    // The category step: through the component category manager, defines every category of
    // the table that has a locale and registers every class-implements-category entry. Does
    // nothing when the manager cannot be created. COM must be usable on the calling thread;
    // Register sees to that.
    static void RegisterCategories(const CategoryTableEntry* categories);

    // Deletes `name` below `parent` with everything below it, depth first, and always ends: a
    // subkey that survives its deletion stops the walk (and then the key stays).
    static void DeleteKeyTree(HKEY parent, const char* name);
};
