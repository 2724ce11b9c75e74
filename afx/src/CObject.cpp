/*
 * Provides the run-time class records behind CObject: who derives from whom, how to create an
 * instance, and lookup by name. AFX_CLASSINIT objects add their class to a linked registry on
 * construction and take it out on destruction, and FromName searches that list under the same
 * lock. Type tests do not touch the registry; they climb the base-class functions from one record
 * to the next.
 */
#include "afx/CObject.h"

#include <cstring>

namespace {

// The registered classes, linked through a side table so that CRuntimeClass stays a plain
// record. Guarded by one critical section; modules register while they load.
struct ClassNode {
    CRuntimeClass* runtimeClass;
    ClassNode* next;
};

struct ClassRegistry {
    CRITICAL_SECTION lock;
    ClassNode* head = nullptr;
    ClassRegistry() { InitializeCriticalSection(&lock); }
    ~ClassRegistry() { DeleteCriticalSection(&lock); }
};

// A function-local static is built on first use, so classes can register during static
// initialisation in whatever order their files are initialised.
ClassRegistry& Registry() {
    static ClassRegistry s_registry;
    return s_registry;
}

// Ends the climb: CObject is the root, so its base function yields null.
CRuntimeClass* NoBase() { return nullptr; }

}  // namespace

CRuntimeClass* CRuntimeClass::GetBaseClass() const {
    return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr;
}

// A class whose record has no create function yields null, so callers must check the result.
CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// A class counts as derived from itself. Records are compared by address, not by name: CSemaphore
// climbs to CSyncObject and then CObject. A null base gives FALSE, because the loop stops before
// null is compared.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->GetBaseClass()) {
        if (c == base) return TRUE;
    }
    return FALSE;
}

// New nodes go in at the head, so if two classes share a name the one registered last is found.
const CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    if (!className) return nullptr;
    ClassRegistry& registry = Registry();
    EnterCriticalSection(&registry.lock);
    const CRuntimeClass* found = nullptr;
    for (ClassNode* n = registry.head; n; n = n->next) {
        if (std::strcmp(n->runtimeClass->m_lpszClassName, className) == 0) {
            found = n->runtimeClass;
            break;
        }
    }
    LeaveCriticalSection(&registry.lock);
    return found;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* runtimeClass) : m_class(runtimeClass) {
    ClassRegistry& registry = Registry();
    // Allocated before the lock is taken, so a failing new cannot leave the critical section held.
    ClassNode* node = new ClassNode{runtimeClass, nullptr};
    EnterCriticalSection(&registry.lock);
    node->next = registry.head;
    registry.head = node;
    LeaveCriticalSection(&registry.lock);
}

// Unregisters when the defining module unloads, so no dangling class stays findable.
AFX_CLASSINIT::~AFX_CLASSINIT() {
    ClassRegistry& registry = Registry();
    ClassNode* gone = nullptr;
    EnterCriticalSection(&registry.lock);
    // Walks the links rather than the nodes, so removing the head needs no special case.
    for (ClassNode** link = &registry.head; *link; link = &(*link)->next) {
        if ((*link)->runtimeClass == m_class) {
            gone = *link;
            *link = gone->next;
            break;
        }
    }
    LeaveCriticalSection(&registry.lock);
    delete gone;
}

CRuntimeClass* CObject::GetThisClass() {
    static CRuntimeClass s_class = {"CObject", static_cast<int>(sizeof(CObject)), AFX_NO_SCHEMA,
                                    nullptr, &NoBase};
    return &s_class;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

CObject::CObject() = default;

CObject::~CObject() = default;

void CObject::Serialize(CArchive&) {}

void CObject::AssertValid() const {}

void CObject::Dump(CDumpContext&) const {}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != AFX_NO_SCHEMA; }
