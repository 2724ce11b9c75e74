#include "afx/CObList.h"

#include <new>

#include "afx/CArchive.h"
#include "afx/CException.h"

IMPLEMENT_SERIAL(CObList, CObject, 0)

struct CObList::Node {
    Node* next;
    Node* prev;
    CObject* element;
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
CObList::CObList(int) : m_head(nullptr), m_tail(nullptr), m_count(0), m_missing(nullptr) {}

CObList::~CObList() { RemoveAll(); }

int CObList::GetCount() const { return m_count; }

int CObList::GetSize() const { return m_count; }

BOOL CObList::IsEmpty() const { return m_count == 0; }

CObject*& CObList::GetHead() {
    if (m_head) return m_head->element;
    m_missing = nullptr;
    return m_missing;
}

CObject* CObList::GetHead() const { return m_head ? m_head->element : nullptr; }

CObject*& CObList::GetTail() {
    if (m_tail) return m_tail->element;
    m_missing = nullptr;
    return m_missing;
}

CObject* CObList::GetTail() const { return m_tail ? m_tail->element : nullptr; }

CObList::Node* CObList::NewNode(CObject* element, Node* prev, Node* next) {
    Node* node = new (std::nothrow) Node{next, prev, element};
    if (!node) AfxThrowMemoryException();
    if (prev) prev->next = node; else m_head = node;
    if (next) next->prev = node; else m_tail = node;
    ++m_count;
    return node;
}

void CObList::Unlink(Node* node) {
    if (node->prev) node->prev->next = node->next; else m_head = node->next;
    if (node->next) node->next->prev = node->prev; else m_tail = node->prev;
    --m_count;
    delete node;
}

POSITION CObList::AddHead(CObject* element) {
    return PositionOf(NewNode(element, nullptr, m_head));
}

POSITION CObList::AddTail(CObject* element) {
    return PositionOf(NewNode(element, m_tail, nullptr));
}

CObject* CObList::RemoveHead() {
    if (!m_head) return nullptr;
    CObject* element = m_head->element;
    Unlink(m_head);
    return element;
}

CObject* CObList::RemoveTail() {
    if (!m_tail) return nullptr;
    CObject* element = m_tail->element;
    Unlink(m_tail);
    return element;
}

POSITION CObList::GetHeadPosition() const { return PositionOf(m_head); }

POSITION CObList::GetTailPosition() const { return PositionOf(m_tail); }

CObject*& CObList::GetNext(POSITION& position) {
    Node* node = NodeAt<Node>(position);
    if (!node) {
        m_missing = nullptr;
        return m_missing;
    }
    position = PositionOf(node->next);
    return node->element;
}

CObject* CObList::GetNext(POSITION& position) const {
    Node* node = NodeAt<Node>(position);
    if (!node) return nullptr;
    position = PositionOf(node->next);
    return node->element;
}

CObject*& CObList::GetPrev(POSITION& position) {
    Node* node = NodeAt<Node>(position);
    if (!node) {
        m_missing = nullptr;
        return m_missing;
    }
    position = PositionOf(node->prev);
    return node->element;
}

CObject* CObList::GetPrev(POSITION& position) const {
    Node* node = NodeAt<Node>(position);
    if (!node) return nullptr;
    position = PositionOf(node->prev);
    return node->element;
}

CObject*& CObList::GetAt(POSITION position) {
    Node* node = NodeAt<Node>(position);
    if (node) return node->element;
    m_missing = nullptr;
    return m_missing;
}

CObject* CObList::GetAt(POSITION position) const {
    Node* node = NodeAt<Node>(position);
    return node ? node->element : nullptr;
}

void CObList::SetAt(POSITION position, CObject* element) {
    if (Node* node = NodeAt<Node>(position)) node->element = element;
}

void CObList::RemoveAt(POSITION position) {
    if (Node* node = NodeAt<Node>(position)) Unlink(node);
}

POSITION CObList::InsertBefore(POSITION position, CObject* element) {
    Node* node = NodeAt<Node>(position);
    if (!node) return AddHead(element);
    return PositionOf(NewNode(element, node->prev, node));
}

POSITION CObList::InsertAfter(POSITION position, CObject* element) {
    Node* node = NodeAt<Node>(position);
    if (!node) return AddTail(element);
    return PositionOf(NewNode(element, node, node->next));
}

POSITION CObList::FindIndex(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    Node* node = m_head;
    while (index-- > 0) node = node->next;
    return PositionOf(node);
}

POSITION CObList::Find(const CObject* element, POSITION startAfter) const {
    Node* after = NodeAt<Node>(startAfter);
    for (Node* node = after ? after->next : m_head; node; node = node->next) {
        if (node->element == element) return PositionOf(node);
    }
    return nullptr;
}

void CObList::RemoveAll() {
    Node* node = m_head;
    while (node) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void CObList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(m_count));
        for (Node* node = m_head; node; node = node->next) ar.WriteObject(node->element);
        return;
    }
    // The count only bounds the loop: each element must still be read in full, so a count
    // larger than the data ends in the archive's endOfFile, not in a large allocation.
    DWORD count = ar.ReadCount();
    const CRuntimeClass* elementClass = GetElementClass();
    for (DWORD i = 0; i < count; ++i) {
        CObject* element = ar.ReadNewObject(elementClass);
        try {
            AddTail(element);
        } catch (...) {
            delete element;  // not yet anyone's
            throw;
        }
    }
}

const CRuntimeClass* CObList::GetElementClass() const { return RUNTIME_CLASS(CObject); }
