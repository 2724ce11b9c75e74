#pragma once

// The definitions of AfxNodeList, for Afx.dll's own sources only: each list's source
// includes this and instantiates the template for its element type, so that nodes are
// made and freed inside Afx.dll alone.

#include <new>
#include <utility>

#include "afx/AfxNodeList.h"
#include "afx/CException.h"

// A null prev marks the head and a null next marks the tail. NewNode fills the fields by order, so
// moving them means changing its initialiser too.
template <class Element, class Key>
struct AfxNodeList<Element, Key>::Node {
    Node* next;
    Node* prev;
    Element element;
};

namespace afx_node_list_detail {

// A POSITION is the address of its node.
template <class NodeT>
NodeT* NodeAt(POSITION position) {
    // The cast checks nothing. A null position becomes a null node, which the callers test for,
    // but the position of a removed element becomes a dangling pointer.
    return reinterpret_cast<NodeT*>(position);
}

template <class NodeT>
POSITION PositionOf(NodeT* node) {
    // A null node gives a null position, which is how an empty list and the end of a walk show
    // themselves.
    return reinterpret_cast<POSITION>(node);
}

}  // namespace afx_node_list_detail

template <class Element, class Key>
AfxNodeList<Element, Key>::AfxNodeList()
    : m_head(nullptr), m_tail(nullptr), m_count(0), m_missing() {}

template <class Element, class Key>
AfxNodeList<Element, Key>::~AfxNodeList() {
    RemoveAll();
}

template <class Element, class Key>
int AfxNodeList<Element, Key>::GetCount() const {
    return m_count;
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::Missing() {
    // Whatever a caller wrote through an earlier stand-in reference is forgotten.
    m_missing = Element();
    return m_missing;
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::Absent() {
    // Const reads share this one constant instead of resetting m_missing, so reading through a
    // const list changes nothing in it.
    static const Element absent{};
    return absent;
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::GetHead() {
    return m_head ? m_head->element : Missing();
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::GetHead() const {
    return m_head ? m_head->element : Absent();
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::GetTail() {
    return m_tail ? m_tail->element : Missing();
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::GetTail() const {
    return m_tail ? m_tail->element : Absent();
}

// Links a new node between prev and next, which must be neighbours in this list. Null stands for
// the side beyond an end; with both null the list was empty, and the node becomes head and tail at
// once.
template <class Element, class Key>
typename AfxNodeList<Element, Key>::Node* AfxNodeList<Element, Key>::NewNode(
    const Element& element, Node* prev, Node* next) {
    // The element is copied before anything is linked, so that running out of memory for
    // either the copy or the node leaves the list as it was.
    Element copy(element);
    Node* node = new (std::nothrow) Node{next, prev, Element()};
    // The throw must not return, since the next line uses the node.
    if (!node) AfxThrowMemoryException();
    node->element = std::move(copy);
    if (prev) prev->next = node; else m_head = node;
    if (next) next->prev = node; else m_tail = node;
    ++m_count;
    return node;
}

// Takes out and frees one node, which must be non-null and in this list. For the only node both
// neighbours are null, so head and tail both become null.
template <class Element, class Key>
void AfxNodeList<Element, Key>::Unlink(Node* node) {
    if (node->prev) node->prev->next = node->next; else m_head = node->next;
    if (node->next) node->next->prev = node->prev; else m_tail = node->prev;
    --m_count;
    delete node;
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::AddHead(const Element& element) {
    return afx_node_list_detail::PositionOf(NewNode(element, nullptr, m_head));
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::AddTail(const Element& element) {
    return afx_node_list_detail::PositionOf(NewNode(element, m_tail, nullptr));
}

template <class Element, class Key>
Element AfxNodeList<Element, Key>::RemoveHead() {
    if (!m_head) return Element();
    // The value is moved out first, because Unlink frees the node that holds it.
    Element element = std::move(m_head->element);
    Unlink(m_head);
    return element;
}

template <class Element, class Key>
Element AfxNodeList<Element, Key>::RemoveTail() {
    if (!m_tail) return Element();
    Element element = std::move(m_tail->element);
    Unlink(m_tail);
    return element;
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::GetHeadPosition() const {
    return afx_node_list_detail::PositionOf(m_head);
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::GetTailPosition() const {
    return afx_node_list_detail::PositionOf(m_tail);
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::GetNext(POSITION& position) {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return Missing();
    // The position moves on before the element is returned, so a caller that kept the old position
    // can remove that element and still continue the walk.
    position = afx_node_list_detail::PositionOf(node->next);
    return node->element;
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::GetNext(POSITION& position) const {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return Absent();
    position = afx_node_list_detail::PositionOf(node->next);
    return node->element;
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::GetPrev(POSITION& position) {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return Missing();
    position = afx_node_list_detail::PositionOf(node->prev);
    return node->element;
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::GetPrev(POSITION& position) const {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return Absent();
    position = afx_node_list_detail::PositionOf(node->prev);
    return node->element;
}

template <class Element, class Key>
Element& AfxNodeList<Element, Key>::GetAt(POSITION position) {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    return node ? node->element : Missing();
}

template <class Element, class Key>
const Element& AfxNodeList<Element, Key>::GetAt(POSITION position) const {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    return node ? node->element : Absent();
}

template <class Element, class Key>
void AfxNodeList<Element, Key>::SetAt(POSITION position, const Element& element) {
    // The value is replaced inside the node, so positions stay valid.
    if (Node* node = afx_node_list_detail::NodeAt<Node>(position)) node->element = element;
}

template <class Element, class Key>
void AfxNodeList<Element, Key>::RemoveAt(POSITION position) {
    if (Node* node = afx_node_list_detail::NodeAt<Node>(position)) Unlink(node);
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::InsertBefore(POSITION position, const Element& element) {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return AddHead(element);
    // Before the head, node->prev is null, which makes the new node the head.
    return afx_node_list_detail::PositionOf(NewNode(element, node->prev, node));
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::InsertAfter(POSITION position, const Element& element) {
    Node* node = afx_node_list_detail::NodeAt<Node>(position);
    if (!node) return AddTail(element);
    return afx_node_list_detail::PositionOf(NewNode(element, node, node->next));
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::FindIndex(int index) const {
    // This check keeps the walk below inside the list. Index 2 takes two steps and ends on the
    // third element, so the cost grows with the index.
    if (index < 0 || index >= m_count) return nullptr;
    Node* node = m_head;
    while (index-- > 0) node = node->next;
    return afx_node_list_detail::PositionOf(node);
}

template <class Element, class Key>
POSITION AfxNodeList<Element, Key>::Find(Key key, POSITION startAfter) const {
    Node* after = afx_node_list_detail::NodeAt<Node>(startAfter);
    // Passing the last match back as startAfter finds the next one; starting after the tail finds
    // nothing.
    for (Node* node = after ? after->next : m_head; node; node = node->next) {
        if (node->element == key) return afx_node_list_detail::PositionOf(node);
    }
    return nullptr;
}

template <class Element, class Key>
void AfxNodeList<Element, Key>::RemoveAll() {
    Node* node = m_head;
    while (node) {
        // The link is read before the delete, as the node is gone afterwards.
        Node* next = node->next;
        delete node;
        node = next;
    }
    // Clearing the ends and the count leaves an empty list that can be filled again.
    m_head = m_tail = nullptr;
    m_count = 0;
}
