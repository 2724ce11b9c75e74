#pragma once

#include "afx/AfxDefs.h"

class CArchive;
class CDumpContext;
class CObject;

// The schema of a class that is dynamic but not serializable.
#define AFX_NO_SCHEMA 0xFFFF

// Run-time description of a class derived from CObject: its name, its base, and, for
// serializable classes, its schema number and how the archive makes a new object of it.
struct AFX_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                   // AFX_NO_SCHEMA unless serializable
    CObject* (*m_pfnCreateObject)();  // null unless the class can be made by name
    CRuntimeClass* (*m_pfnGetBaseClass)();

    CRuntimeClass* GetBaseClass() const;
    // A new object of this class, or null when the class cannot be made by name.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;

    // The registered class of that exact name, or null. Every class declared with
    // IMPLEMENT_DYNAMIC, IMPLEMENT_DYNCREATE or IMPLEMENT_SERIAL is registered while the
    // module that defines it is loaded. Thread-safe.
    static const CRuntimeClass* FromName(const char* className);
};

// Registers a class for FromName for the lifetime of the object (one static per class).
struct AFX_API AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* runtimeClass);
    ~AFX_CLASSINIT();
    AFX_CLASSINIT(const AFX_CLASSINIT&) = delete;
    AFX_CLASSINIT& operator=(const AFX_CLASSINIT&) = delete;

private:
    CRuntimeClass* m_class;
};

// The root of the library's class tree: run-time class information and serialization.
class AFX_API CObject {
public:
    static CRuntimeClass* GetThisClass();

    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();
    // Writes or reads the object's own fields; the base writes and reads nothing.
    virtual void Serialize(CArchive& ar);
    // Diagnostics; they check and print nothing in this library.
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    BOOL IsSerializable() const;

protected:
    CObject();
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                \
public:                                            \
    static CRuntimeClass* GetThisClass();          \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, create)                      \
    CRuntimeClass* class_name::GetThisClass() {                                                 \
        static CRuntimeClass s_class = {#class_name, static_cast<int>(sizeof(class_name)),      \
                                        static_cast<UINT>(schema), create,                      \
                                        &base_name::GetThisClass};                              \
        return &s_class;                                                                        \
    }                                                                                           \
    CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); } \
    static const AFX_CLASSINIT s_afxInit_##class_name(class_name::GetThisClass());

#define IMPLEMENT_DYNAMIC(class_name, base_name) \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, AFX_NO_SCHEMA, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name)                          \
    CObject* class_name::CreateObject() { return new class_name; }          \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, AFX_NO_SCHEMA, &class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_name, schema)                     \
    CObject* class_name::CreateObject() { return new class_name; }          \
    AFX_IMPLEMENT_RUNTIMECLASS(class_name, base_name, schema, &class_name::CreateObject)
