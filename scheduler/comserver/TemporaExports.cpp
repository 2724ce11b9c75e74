// The four entry points of Tempora.dll as an in-process COM server. They are exported by name,
// undecorated, through Tempora.def. No C++ exception leaves them.
#include <windows.h>
#include <objbase.h>

#include "comserver/ComModule.h"
#include "comserver/ComRegistration.h"
#include "comserver/RegistrationTable.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
    try {
        return ComModule::GetClassObject(clsid, iid, ppv);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI DllCanUnloadNow() {
    try {
        return ComModule::CanUnloadNow();
    } catch (...) {
        return S_FALSE;
    }
}

STDAPI DllRegisterServer() {
    try {
        return ComRegistration::Register(ComModule::Instance(), TemporaClassTable(),
                                         TemporaCategoryTable());
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI DllUnregisterServer() {
    try {
        ComRegistration::Unregister(TemporaClassTable());
    } catch (...) {
    }
    return S_OK;
}
