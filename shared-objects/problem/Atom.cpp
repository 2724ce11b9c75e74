#include "Atom.h"

#include <new>
#include <unordered_map>

#include "MoreInfo.h"
#include "TextCopy.h"
#include "mendwell/LockGuards.h"

namespace {

// Guards the table of shared objects: copies of one atom may be made and destroyed on
// different threads. Never held while a MoreInfo is deleted, since its destructor may itself
// copy or destroy atoms.
SRWLOCK s_holdersLock = SRWLOCK_INIT;

// How many atoms hold each MoreInfo that more than one atom holds (2 or more). An object held
// by one atom has no entry, so an atom that owns its object alone costs nothing here.
std::unordered_map<const MoreInfo*, size_t>& SharedHolders() {
    static std::unordered_map<const MoreInfo*, size_t> s_holders;
    return s_holders;
}

}  // namespace

Atom::Atom() : m_moreInfo(nullptr) {}

Atom::Atom(const char* category, int number) : AtomID(category, number), m_moreInfo(nullptr) {}

Atom::Atom(Atom& source) : AtomID(source), m_moreInfo(nullptr) {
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
        // Holders of one object share it already; leaving and joining again would only risk
        // deleting the object that is being shared.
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
    MoreInfo* const shared = source.m_moreInfo;
    if (!shared) return;
    try {
        // A new entry counts the source and this atom; an existing one gains this atom.
        auto entry = SharedHolders().try_emplace(shared, 1).first;
        ++entry->second;
    } catch (const std::bad_alloc&) {
        return;  // not recorded: this atom holds nothing rather than an object it may not own
    }
    m_moreInfo = shared;
}

MoreInfo* Atom::LeaveHolders() {
    MoreInfo* const held = m_moreInfo;
    m_moreInfo = nullptr;
    if (!held) return nullptr;
    auto& holders = SharedHolders();
    const auto entry = holders.find(held);
    if (entry == holders.end()) return held;  // the last holder
    // One holder left: it holds the object alone, which needs no entry.
    if (--entry->second < 2) holders.erase(entry);
    return nullptr;
}
