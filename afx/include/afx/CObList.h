#pragma once

#include "afx/AfxNodeList.h"
#include "afx/CObject.h"

// A doubly linked list of CObject pointers, walked with POSITIONs.
//
// The list does not own its elements: removing an element, RemoveAll and destruction free
// only the list's own nodes. A derived list that owns its elements deletes them itself.
// A POSITION names one element of this list and stays valid until that element is removed;
// a position from another list, or of a removed element, must not be passed. Functions
// that take a position name what they do with a null one. Adding raises
// CMemoryException* when no node can be had, leaving the list as it was. Not thread-safe.
class AFX_API CObList : public CObject {
    DECLARE_SERIAL(CObList)
public:
    // `blockSize` is a hint of how many nodes to make at a time; every value behaves alike.
    explicit CObList(int blockSize = 10);
    ~CObList() override;

    CObList(const CObList&) = delete;
    CObList& operator=(const CObList&) = delete;

    int GetCount() const;
    int GetSize() const;
    BOOL IsEmpty() const;

    // The first and last element. On an empty list: null (and the reference forms refer to
    // a stand-in slot, not to an element).
    CObject*& GetHead();
    CObject* GetHead() const;
    CObject*& GetTail();
    CObject* GetTail() const;

    // Both return the new element's position.
    POSITION AddHead(CObject* element);
    POSITION AddTail(CObject* element);

    // Unlinks the first / last element and returns it; null on an empty list.
    CObject* RemoveHead();
    CObject* RemoveTail();

    // Null on an empty list.
    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;

    // The element at `position`, then `position` moves to the next (previous) element, or
    // to null past the end. A null position gives null and stays null.
    CObject*& GetNext(POSITION& position);
    CObject* GetNext(POSITION& position) const;
    CObject*& GetPrev(POSITION& position);
    CObject* GetPrev(POSITION& position) const;

    // The element at `position`; null for a null position.
    CObject*& GetAt(POSITION position);
    CObject* GetAt(POSITION position) const;
    // Replaces the element at `position`; does nothing for a null position.
    void SetAt(POSITION position, CObject* element);
    // Unlinks the element at `position` (which then is invalid); nothing for a null one.
    void RemoveAt(POSITION position);

    // Insert next to `position` and return the new element's position. A null position
    // inserts at the head (InsertBefore) or at the tail (InsertAfter).
    POSITION InsertBefore(POSITION position, CObject* element);
    POSITION InsertAfter(POSITION position, CObject* element);

    // The position `index` steps from the head; null when index < 0 or index >= GetCount().
    POSITION FindIndex(int index) const;
    // The first position holding `element`, searching after `startAfter` (from the head when
    // null); null when there is none. Compares pointers.
    POSITION Find(const CObject* element, POSITION startAfter = nullptr) const;

    // Unlinks every element; the elements themselves are left alone.
    void RemoveAll();

    // Storing: the count (WriteCount) and each element (WriteObject), from the head. The
    // elements must be distinct and not null, since loading accepts only new objects.
    // Loading: the count, then element by element a new object of GetElementClass(),
    // appended at the tail; the list is not emptied first. When the data is bad, the
    // archive's exception goes on and the elements read before the fault stay in the list.
    void Serialize(CArchive& ar) override;

protected:
    // The class every element read from an archive must be derived from.
    virtual const CRuntimeClass* GetElementClass() const;

private:
    AfxNodeList<CObject*, const CObject*> m_list;  // the nodes; Find compares pointers
};
