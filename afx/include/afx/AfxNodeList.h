#pragma once

#include "afx/AfxDefs.h"

// The doubly linked list behind the library's POSITION-walked lists: each such list holds
// one AfxNodeList as its only state and forwards to it, so the node handling exists once.
//
// Only the declarations are here, because the lists that hold one are exported and their
// layout must be known to every module. The definitions are private to Afx.dll and are
// instantiated there for each element type, so that every node is made and freed by
// Afx.dll; no other module can, or needs to, call these functions.
//
// `Element` is what a node holds (copied in, destroyed with the node); `Key` is what Find
// compares elements with through `==`. A POSITION is the address of a node of this list.
// Adding raises CMemoryException* when no node or copy of the element can be had, leaving
// the list as it was. Not thread-safe.
template <class Element, class Key>
class AfxNodeList {
public:
    AfxNodeList();
    ~AfxNodeList();

    AfxNodeList(const AfxNodeList&) = delete;
    AfxNodeList& operator=(const AfxNodeList&) = delete;

    int GetCount() const;

    // The first and last element. On an empty list the mutable forms refer to this list's
    // stand-in slot, reset to a default element on every such call; the const forms refer
    // to a default element that nothing writes.
    Element& GetHead();
    const Element& GetHead() const;
    Element& GetTail();
    const Element& GetTail() const;

    POSITION AddHead(const Element& element);
    POSITION AddTail(const Element& element);

    // Unlink the first / last element and hand it out; a default element when empty.
    Element RemoveHead();
    Element RemoveTail();

    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;

    // A null position gives the stand-in (as for an empty list's head) and stays null.
    Element& GetNext(POSITION& position);
    const Element& GetNext(POSITION& position) const;
    Element& GetPrev(POSITION& position);
    const Element& GetPrev(POSITION& position) const;

    Element& GetAt(POSITION position);
    const Element& GetAt(POSITION position) const;
    void SetAt(POSITION position, const Element& element);
    void RemoveAt(POSITION position);

    POSITION InsertBefore(POSITION position, const Element& element);
    POSITION InsertAfter(POSITION position, const Element& element);

    POSITION FindIndex(int index) const;
    POSITION Find(Key key, POSITION startAfter) const;

    void RemoveAll();

private:
    struct Node;

    Node* NewNode(const Element& element, Node* prev, Node* next);
    void Unlink(Node* node);
    Element& Missing();
    static const Element& Absent();

    Node* m_head;
    Node* m_tail;
    int m_count;
    Element m_missing;  // what the mutable accessors refer to when there is no element
};
