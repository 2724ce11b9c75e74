#include "afx/CObList.h"

#include "AfxNodeListImpl.h"
#include "afx/CArchive.h"

// The nodes of every CObList are made and freed here, inside Afx.dll.
template class AfxNodeList<CObject*, const CObject*>;

IMPLEMENT_SERIAL(CObList, CObject, 0)

// Nodes are made one at a time: the block size asks for no particular behaviour.
CObList::CObList(int) {}

CObList::~CObList() = default;

int CObList::GetCount() const { return m_list.GetCount(); }

int CObList::GetSize() const { return m_list.GetCount(); }

BOOL CObList::IsEmpty() const { return m_list.GetCount() == 0; }

CObject*& CObList::GetHead() { return m_list.GetHead(); }

CObject* CObList::GetHead() const { return m_list.GetHead(); }

CObject*& CObList::GetTail() { return m_list.GetTail(); }

CObject* CObList::GetTail() const { return m_list.GetTail(); }

POSITION CObList::AddHead(CObject* element) { return m_list.AddHead(element); }

POSITION CObList::AddTail(CObject* element) { return m_list.AddTail(element); }

CObject* CObList::RemoveHead() { return m_list.RemoveHead(); }

CObject* CObList::RemoveTail() { return m_list.RemoveTail(); }

POSITION CObList::GetHeadPosition() const { return m_list.GetHeadPosition(); }

POSITION CObList::GetTailPosition() const { return m_list.GetTailPosition(); }

CObject*& CObList::GetNext(POSITION& position) { return m_list.GetNext(position); }

CObject* CObList::GetNext(POSITION& position) const { return m_list.GetNext(position); }

CObject*& CObList::GetPrev(POSITION& position) { return m_list.GetPrev(position); }

CObject* CObList::GetPrev(POSITION& position) const { return m_list.GetPrev(position); }

CObject*& CObList::GetAt(POSITION position) { return m_list.GetAt(position); }

CObject* CObList::GetAt(POSITION position) const { return m_list.GetAt(position); }

void CObList::SetAt(POSITION position, CObject* element) { m_list.SetAt(position, element); }

void CObList::RemoveAt(POSITION position) { m_list.RemoveAt(position); }

POSITION CObList::InsertBefore(POSITION position, CObject* element) {
    return m_list.InsertBefore(position, element);
}

POSITION CObList::InsertAfter(POSITION position, CObject* element) {
    return m_list.InsertAfter(position, element);
}

POSITION CObList::FindIndex(int index) const { return m_list.FindIndex(index); }

POSITION CObList::Find(const CObject* element, POSITION startAfter) const {
    return m_list.Find(element, startAfter);
}

void CObList::RemoveAll() { m_list.RemoveAll(); }

void CObList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_list.GetCount()));
        for (POSITION position = m_list.GetHeadPosition(); position;) {
            ar.WriteObject(m_list.GetNext(position));
        }
        return;
    }
    // The count only bounds the loop: each element must still be read in full, so a count
    // larger than the data ends in the archive's endOfFile, not in a large allocation.
    DWORD count = ar.ReadCount();
    const CRuntimeClass* elementClass = GetElementClass();
    for (DWORD i = 0; i < count; ++i) {
        CObject* element = ar.ReadNewObject(elementClass);
        try {
            m_list.AddTail(element);
        } catch (...) {
            delete element;  // not yet anyone's
            throw;
        }
    }
}

const CRuntimeClass* CObList::GetElementClass() const { return RUNTIME_CLASS(CObject); }
