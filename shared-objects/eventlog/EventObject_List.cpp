#include "EventObject_List.h"

#include <memory>

IMPLEMENT_SERIAL(EventObject_List, CObList, 7)

EventObject_List::EventObject_List() : CObList(10), m_cursor(nullptr) {}

EventObject_List::EventObject_List(EventObject_List& source) : CObList(10), m_cursor(nullptr) {
    // The destructor does not run for a constructor that throws: free the copies here.
    try {
        *this = source;
    } catch (...) {
        Clear();
        throw;
    }
}

EventObject_List& EventObject_List::operator=(EventObject_List& source) {
    if (this == &source) return *this;
    Clear();
    for (source.m_cursor = source.GetHeadPosition(); source.m_cursor;) {
        EventObject* original = static_cast<EventObject*>(source.GetNext(source.m_cursor));
        std::unique_ptr<EventObject> copy(new EventObject);
        *copy = *original;
        AddTail(copy.get());
        copy.release();
    }
    return *this;
}

EventObject_List::~EventObject_List() { Clear(); }

int EventObject_List::Clear() {
    for (m_cursor = GetHeadPosition(); m_cursor;) delete static_cast<EventObject*>(GetNext(m_cursor));
    RemoveAll();
    return 1;
}

void EventObject_List::ReduceList() {
    // The head holds the oldest records: a log keeps what happened last.
    while (GetCount() > kTrimTarget) delete static_cast<EventObject*>(RemoveHead());
}

const CRuntimeClass* EventObject_List::GetElementClass() const { return RUNTIME_CLASS(EventObject); }
