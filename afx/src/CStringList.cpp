/*
 * Keeps an ordered list of strings by passing each operation on to the node list in m_list, and
 * adds the archive format. Positions handed out by one call are the way to reach an element in
 * later ones. Serialize writes the count followed by the strings from head to tail, and reads them
 * back in the same order.
 */
#include "afx/CStringList.h"

#include "AfxNodeListImpl.h"
#include "afx/CArchive.h"

// The nodes and strings of every CStringList are made and freed here, inside Afx.dll.
template class AfxNodeList<CString, const char*>;

IMPLEMENT_SERIAL(CStringList, CObject, 0)

// Nodes are made one at a time: the block size asks for no particular behaviour.
CStringList::CStringList(int) {}

CStringList::~CStringList() = default;

int CStringList::GetCount() const { return m_list.GetCount(); }

// Same value as GetCount; neither is a capacity.
int CStringList::GetSize() const { return m_list.GetCount(); }

BOOL CStringList::IsEmpty() const { return m_list.GetCount() == 0; }

// The reference leads to the string held in the list, so assigning through it changes the element.
// The const overload allows reading only.
CString& CStringList::GetHead() { return m_list.GetHead(); }

const CString& CStringList::GetHead() const { return m_list.GetHead(); }

CString& CStringList::GetTail() { return m_list.GetTail(); }

const CString& CStringList::GetTail() const { return m_list.GetTail(); }

POSITION CStringList::AddHead(const CString& element) { return m_list.AddHead(element); }

POSITION CStringList::AddTail(const CString& element) { return m_list.AddTail(element); }

// Returned by value, since a reference into the list could not outlive the removed element.
CString CStringList::RemoveHead() { return m_list.RemoveHead(); }

CString CStringList::RemoveTail() { return m_list.RemoveTail(); }

POSITION CStringList::GetHeadPosition() const { return m_list.GetHeadPosition(); }

POSITION CStringList::GetTailPosition() const { return m_list.GetTailPosition(); }

// Returns the element at position and moves position on to the next one; after the tail it becomes
// null, which ends loops such as the one in Serialize.
CString& CStringList::GetNext(POSITION& position) { return m_list.GetNext(position); }

const CString& CStringList::GetNext(POSITION& position) const { return m_list.GetNext(position); }

CString& CStringList::GetPrev(POSITION& position) { return m_list.GetPrev(position); }

const CString& CStringList::GetPrev(POSITION& position) const { return m_list.GetPrev(position); }

CString& CStringList::GetAt(POSITION position) { return m_list.GetAt(position); }

const CString& CStringList::GetAt(POSITION position) const { return m_list.GetAt(position); }

void CStringList::SetAt(POSITION position, const CString& element) {
    m_list.SetAt(position, element);
}

void CStringList::RemoveAt(POSITION position) { m_list.RemoveAt(position); }

POSITION CStringList::InsertBefore(POSITION position, const CString& element) {
    return m_list.InsertBefore(position, element);
}

POSITION CStringList::InsertAfter(POSITION position, const CString& element) {
    return m_list.InsertAfter(position, element);
}

POSITION CStringList::FindIndex(int index) const { return m_list.FindIndex(index); }

// Takes plain characters, so a search needs no CString to be built by the caller.
POSITION CStringList::Find(const char* element, POSITION startAfter) const {
    return m_list.Find(element, startAfter);
}

void CStringList::RemoveAll() { m_list.RemoveAll(); }

// Loading appends to what the list already holds, so a caller who wants only the archived strings
// must empty it first.
void CStringList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_list.GetCount()));
        // The loop header has no step because GetNext advances position.
        for (POSITION position = m_list.GetHeadPosition(); position;) {
            ar << m_list.GetNext(position);
        }
        return;
    }
    // The count only bounds the loop: a count larger than the data ends in endOfFile.
    DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        // A fresh string on each pass. It joins the list only once it has been read, so if reading
        // raises an exception, the strings loaded before it stay in the list.
        CString element;
        ar >> element;
        m_list.AddTail(element);
    }
}
