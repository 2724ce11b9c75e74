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
    // "ThreadingModel". Then the type library, then the categories.
    //
    // The result is the type library step's, S_FALSE when no type library is found (the keys
    // are written all the same), else the result of RegisterTypeLib, unless the registration
    // failed: then it is the HRESULT of the first registry call that failed (a write refused
    // below HKEY_CLASSES_ROOT, for example to a user who may not write there), SELFREG_E_CLASS
    // when a class identifier cannot be rendered, or the failure of RegisterTypeLib. A failed
    // registration deletes every key it had created, and registers no category; keys that
    // existed before it stay. A failed category step is not reported.
    static HRESULT Register(HINSTANCE instance, const ClassTableEntry* classes,
                            const CategoryTableEntry* categories);

    // DllUnregisterServer: deletes "CLSID\{...}" of every class in this library's registry
    // view, and its ProgID keys, each with everything below it, depth first. The ProgID keys
    // are one key for the 32- and the 64-bit view, so they stay while the class is still
    // registered (has an "InprocServer32") in the other view: the library of the other
    // architecture still serves its hosts through them. Keys that are missing or cannot be
    // opened are left alone. The type library and the category definition stay registered.
    // Always S_OK.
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
