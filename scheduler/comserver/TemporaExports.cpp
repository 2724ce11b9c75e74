// The four entry points of Tempora.dll as an in-process COM server. They are exported by name,
// undecorated, through Tempora.def. No C++ exception leaves them: each is a Boundary edge.
#include <windows.h>
#include <objbase.h>

#include "comserver/ComModule.h"
#include "comserver/ComRegistration.h"
#include "comserver/RegistrationTable.h"
#include "mendwell/Boundary.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
    return mendwell::GuardHResult([&] { return ComModule::GetClassObject(clsid, iid, ppv); });
}

// An exception gives S_FALSE: a library whose state is in doubt is not unloaded.
STDAPI DllCanUnloadNow() {
    return mendwell::GuardResult<HRESULT>([] { return ComModule::CanUnloadNow(); }, S_FALSE);
}

STDAPI DllRegisterServer() {
    return mendwell::GuardHResult([] {
        return ComRegistration::Register(ComModule::Instance(), TemporaClassTable(),
                                         TemporaCategoryTable());
    });
}

STDAPI DllUnregisterServer() {
    mendwell::GuardVoid([] { ComRegistration::Unregister(TemporaClassTable()); });
    return S_OK;
}
