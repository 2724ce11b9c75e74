#include "afx/CStringList.h"

#include <new>
#include <utility>

#include "afx/CArchive.h"
#include "afx/CException.h"

IMPLEMENT_SERIAL(CStringList, CObject, 0)

struct CStringList::Node {
    Node* next;
    Node* prev;
    CString element;
};

namespace {

// A POSITION is the address of its node.
template <class NodeT>
NodeT* NodeAt(POSITION position) {
    return reinterpret_cast<NodeT*>(position);
}

template <class NodeT>
POSITION PositionOf(NodeT* node) {
    return reinterpret_cast<POSITION>(node);
}

}  // namespace

// Nodes are made one at a time: the block size asks for no particular behaviour.
CStringList::CStringList(int) : m_head(nullptr), m_tail(nullptr), m_count(0) {}

CStringList::~CStringList() { RemoveAll(); }

int CStringList::GetCount() const { return m_count; }

int CStringList::GetSize() const { return m_count; }

BOOL CStringList::IsEmpty() const { return m_count == 0; }

CString& CStringList::Missing() const {
    m_missing.Empty();
    return m_missing;
}

CString& CStringList::GetHead() { return m_head ? m_head->element : Missing(); }

const CString& CStringList::GetHead() const { return m_head ? m_head->element : Missing(); }

CString& CStringList::GetTail() { return m_tail ? m_tail->element : Missing(); }

const CString& CStringList::GetTail() const { return m_tail ? m_tail->element : Missing(); }

CStringList::Node* CStringList::NewNode(const CString& element, Node* prev, Node* next) {
    // The string is copied first, so that running out of memory leaves the list as it was.
    CString copy(element);
    Node* node = new (std::nothrow) Node{next, prev, CString()};
    if (!node) AfxThrowMemoryException();
    node->element = std::move(copy);
    if (prev) prev->next = node; else m_head = node;
    if (next) next->prev = node; else m_tail = node;
    ++m_count;
    return node;
}

void CStringList::Unlink(Node* node) {
    if (node->prev) node->prev->next = node->next; else m_head = node->next;
    if (node->next) node->next->prev = node->prev; else m_tail = node->prev;
    --m_count;
    delete node;
}

POSITION CStringList::AddHead(const CString& element) {
    return PositionOf(NewNode(element, nullptr, m_head));
}

POSITION CStringList::AddTail(const CString& element) {
    return PositionOf(NewNode(element, m_tail, nullptr));
}

CString CStringList::RemoveHead() {
    if (!m_head) return CString();
    CString element = std::move(m_head->element);
    Unlink(m_head);
    return element;
}

CString CStringList::RemoveTail() {
    if (!m_tail) return CString();
    CString element = std::move(m_tail->element);
    Unlink(m_tail);
    return element;
}

POSITION CStringList::GetHeadPosition() const { return PositionOf(m_head); }

POSITION CStringList::GetTailPosition() const { return PositionOf(m_tail); }

CString& CStringList::GetNext(POSITION& position) {
    Node* node = NodeAt<Node>(position);
    if (!node) return Missing();
    position = PositionOf(node->next);
    return node->element;
}

const CString& CStringList::GetNext(POSITION& position) const {
    Node* node = NodeAt<Node>(position);
    if (!node) return Missing();
    position = PositionOf(node->next);
    return node->element;
}

CString& CStringList::GetPrev(POSITION& position) {
    Node* node = NodeAt<Node>(position);
    if (!node) return Missing();
    position = PositionOf(node->prev);
    return node->element;
}

const CString& CStringList::GetPrev(POSITION& position) const {
    Node* node = NodeAt<Node>(position);
    if (!node) return Missing();
    position = PositionOf(node->prev);
    return node->element;
}

CString& CStringList::GetAt(POSITION position) {
    Node* node = NodeAt<Node>(position);
    return node ? node->element : Missing();
}

const CString& CStringList::GetAt(POSITION position) const {
    Node* node = NodeAt<Node>(position);
    return node ? node->element : Missing();
}

void CStringList::SetAt(POSITION position, const CString& element) {
    if (Node* node = NodeAt<Node>(position)) node->element = element;
}

void CStringList::RemoveAt(POSITION position) {
    if (Node* node = NodeAt<Node>(position)) Unlink(node);
}

POSITION CStringList::InsertBefore(POSITION position, const CString& element) {
    Node* node = NodeAt<Node>(position);
    if (!node) return AddHead(element);
    return PositionOf(NewNode(element, node->prev, node));
}

POSITION CStringList::InsertAfter(POSITION position, const CString& element) {
    Node* node = NodeAt<Node>(position);
    if (!node) return AddTail(element);
    return PositionOf(NewNode(element, node, node->next));
}

POSITION CStringList::FindIndex(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    Node* node = m_head;
    while (index-- > 0) node = node->next;
    return PositionOf(node);
}

POSITION CStringList::Find(const char* element, POSITION startAfter) const {
    Node* after = NodeAt<Node>(startAfter);
    for (Node* node = after ? after->next : m_head; node; node = node->next) {
        if (node->element == element) return PositionOf(node);
    }
    return nullptr;
}

void CStringList::RemoveAll() {
    Node* node = m_head;
    while (node) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void CStringList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_count));
        for (Node* node = m_head; node; node = node->next) ar << node->element;
        return;
    }
    // The count only bounds the loop: a count larger than the data ends in endOfFile.
    DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        CString element;
        ar >> element;
        AddTail(element);
    }
}
