#pragma once

#include "afx/AfxNodeList.h"
#include "afx/CObject.h"
#include "afx/CString.h"

// A doubly linked list of CString values, walked with POSITIONs. The list owns its strings.
//
// A POSITION names one element of this list and stays valid until that element is removed;
// a position from another list, or of a removed element, must not be passed. Functions
// that take a position name what they do with a null one. Adding raises
// CMemoryException* when no node or string can be had, leaving the list as it was. Not
// thread-safe.
class AFX_API CStringList : public CObject {
    DECLARE_SERIAL(CStringList)
public:
    // `blockSize` is a hint of how many nodes to make at a time; every value behaves alike.
    explicit CStringList(int blockSize = 10);
    ~CStringList() override;

    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;

    int GetCount() const;
    int GetSize() const;
    BOOL IsEmpty() const;

    // The first and last string. On an empty list: an empty string (the reference forms
    // refer to a stand-in, not to an element).
    CString& GetHead();
    const CString& GetHead() const;
    CString& GetTail();
    const CString& GetTail() const;

    // Both return the new element's position.
    POSITION AddHead(const CString& element);
    POSITION AddTail(const CString& element);

    // Unlinks the first / last string and returns it; empty on an empty list.
    CString RemoveHead();
    CString RemoveTail();

    // Null on an empty list.
    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;

    // The string at `position`, then `position` moves to the next (previous) element, or
    // to null past the end. A null position gives an empty string and stays null.
    CString& GetNext(POSITION& position);
    const CString& GetNext(POSITION& position) const;
    CString& GetPrev(POSITION& position);
    const CString& GetPrev(POSITION& position) const;

    // The string at `position`; an empty string for a null position.
    CString& GetAt(POSITION position);
    const CString& GetAt(POSITION position) const;
    // Replaces the string at `position`; does nothing for a null position.
    void SetAt(POSITION position, const CString& element);
    // Removes the string at `position` (which then is invalid); nothing for a null one.
    void RemoveAt(POSITION position);

    // Insert next to `position` and return the new element's position. A null position
    // inserts at the head (InsertBefore) or at the tail (InsertAfter).
    POSITION InsertBefore(POSITION position, const CString& element);
    POSITION InsertAfter(POSITION position, const CString& element);

    // The position `index` steps from the head; null when index < 0 or index >= GetCount().
    POSITION FindIndex(int index) const;
    // The first position whose string equals `element` (case matters), searching after
    // `startAfter` (from the head when null); null when there is none.
    POSITION Find(const char* element, POSITION startAfter = nullptr) const;

    void RemoveAll();

    // Storing: the count (WriteCount), then each string from the head. Loading: the count,
    // then that many strings appended at the tail; the list is not emptied first. When the
    // data is bad, the archive's exception goes on and the strings read before it stay.
    void Serialize(CArchive& ar) override;

private:
    AfxNodeList<CString, const char*> m_list;  // the nodes; Find compares with `==`
};
