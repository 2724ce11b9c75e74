/*
 * Supplies the two static tables that class lookup and registration walk until their end entries.
 */
#include "comserver/RegistrationTable.h"

#include "TemporaGuids.h"
#include "TemporaResource.h"
#include "comserver/SchedulerClassFactory.h"

namespace {

const char kProgId[] = "TEMPORA.Scheduler_ComObject.1";

// Not const, because the last field of an entry caches its class object at run time.
ClassTableEntry g_classTable[] = {
    {&CLSID_Scheduler_COMObject, &SchedulerClassFactory::CreateClassObject, kProgId, kProgId,
     IDS_SCHEDULER_DESCRIPTION, "both", nullptr},
    {nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The first entry has no class, yet its non-zero locale keeps the walk going.
const CategoryTableEntry g_categoryTable[] = {
    {nullptr, &CATID_Executive, 0x409, L"Executive"},
    {&CLSID_Scheduler_COMObject, &CATID_Executive, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

ClassTableEntry* TemporaClassTable() { return g_classTable; }

const CategoryTableEntry* TemporaCategoryTable() { return g_categoryTable; }
