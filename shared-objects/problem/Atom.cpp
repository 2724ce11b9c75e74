#include "Atom.h"

#include "MoreInfo.h"
#include "TextCopy.h"
#include "mendwell/LockGuards.h"

namespace {

// Guards the rings of holders of every atom in the process: copies of one atom may be made
// and destroyed on different threads. Never held while a MoreInfo is deleted, since its
// destructor may itself copy or destroy atoms.
SRWLOCK s_holdersLock = SRWLOCK_INIT;

}  // namespace

Atom::Atom() : m_moreInfo(nullptr), m_previousHolder(this), m_nextHolder(this) {}

Atom::Atom(const char* category, int number)
    : AtomID(category, number), m_moreInfo(nullptr), m_previousHolder(this), m_nextHolder(this) {}

Atom::Atom(Atom& source)
    : AtomID(source), m_moreInfo(nullptr), m_previousHolder(this), m_nextHolder(this) {
    TextCopy::Assign(m_description, source.m_description);
    TextCopy::Assign(m_result, source.m_result);
    mendwell::ExclusiveSrwGuard guard(&s_holdersLock);
    JoinHoldersOf(source);
}

const Atom& Atom::operator=(Atom& source) {
    if (this == &source) return *this;
    AtomID::operator=(source);
    TextCopy::Assign(m_description, source.m_description);
    TextCopy::Assign(m_result, source.m_result);
    MoreInfo* released = nullptr;
    {
        mendwell::ExclusiveSrwGuard guard(&s_holdersLock);
        // Holders of one object are one ring already; leaving and joining again would only
        // risk deleting the object that is being shared.
        if (m_moreInfo != source.m_moreInfo) {
            released = LeaveHolders();
            JoinHoldersOf(source);
        }
    }
    delete released;
    return *this;
}

Atom::~Atom() {
    MoreInfo* released = nullptr;
    {
        mendwell::ExclusiveSrwGuard guard(&s_holdersLock);
        released = LeaveHolders();
    }
    delete released;
}

CString& Atom::description() { return m_description; }

CString& Atom::description(const CString& description) {
    TextCopy::Assign(m_description, description);
    return m_description;
}

CString& Atom::result() { return m_result; }

CString& Atom::result(const CString& result) {
    TextCopy::Assign(m_result, result);
    return m_result;
}

MoreInfo* Atom::moreInfo() const { return m_moreInfo; }

MoreInfo* Atom::moreInfo(MoreInfo* moreInfo) {
    if (moreInfo == m_moreInfo) return moreInfo;
    mendwell::ExclusiveSrwGuard guard(&s_holdersLock);
    LeaveHolders();  // not deleted: the remaining holders own it, or the caller does
    m_moreInfo = moreInfo;
    return moreInfo;
}

void Atom::JoinHoldersOf(Atom& source) {
    m_moreInfo = source.m_moreInfo;
    if (!m_moreInfo) return;
    m_previousHolder = &source;
    m_nextHolder = source.m_nextHolder;
    source.m_nextHolder->m_previousHolder = this;
    source.m_nextHolder = this;
}

MoreInfo* Atom::LeaveHolders() {
    MoreInfo* const held = m_moreInfo;
    const bool alone = m_nextHolder == this;
    m_previousHolder->m_nextHolder = m_nextHolder;
    m_nextHolder->m_previousHolder = m_previousHolder;
    m_previousHolder = m_nextHolder = this;
    m_moreInfo = nullptr;
    return alone ? held : nullptr;
}
