/*
 * Keeps two tables for the process: the finding of each object, keyed by its address, and the
 * first judgement of each file, keyed by name. A monitor thread prepares an entry's finding
 * through Record, which sets the entry's event; Wait sleeps on that event and then reads the
 * finding through Get. Copy and Forget follow the objects as they are copied and destroyed. The
 * file judgements have a lock of their own, which the caller holds.
 */
#include "MonitorFindings.h"

#include <map>
#include <memory>
#include <string>

#include "mendwell/Boundary.h"
#include "mendwell/LockGuards.h"
#include "mendwell/UniqueHandle.h"

namespace {

const MonitorFindings::Finding kPending = {SHUTDOWNVERDICT_PENDING, 0};

struct Entry {
    MonitorFindings::Finding finding = kPending;
    bool recorded = false;
    DWORD threadId = 0;
    // Manual-reset, set once the finding is recorded; shared with waiters so that an entry
    // forgotten meanwhile does not close the event under them.
    std::shared_ptr<mendwell::UniqueHandle> recordedEvent;
};

// The two locks are separate so that a judgement, which holds its lock during file access, does
// not hold up Get or Record. No function here takes both.
struct State {
    mendwell::CriticalSection lock;  // guards entries
    std::map<const ShutdownChk*, Entry> entries;
    mendwell::CriticalSection judgementLock;  // guards judged, and each judgement of a file
    std::map<std::string, MonitorFindings::Finding> judged;  // by file name, upper case
};

// Made on first use and never destroyed: monitor threads may run until the process is gone.
State& TheState() {
    static State* state = new State;
    return *state;
}

// The entry of `object`, made when missing; call with the lock held. May throw bad_alloc.
Entry& EntryOf(State& state, const ShutdownChk* object) {
    // A missing entry starts as pending. If CreateEventA fails, the entry keeps an invalid handle
    // and is not given another: its finding can still be recorded and read, but nobody can sleep
    // on it.
    Entry& entry = state.entries[object];
    if (!entry.recordedEvent) {
        auto event =
            std::make_shared<mendwell::UniqueHandle>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (entry.recorded && *event) SetEvent(event->get());
        entry.recordedEvent = std::move(event);
    }
    return entry;
}

// File names are compared as Windows compares them: without regard to case.
std::string Key(const CString& name) {
    std::string key(name.GetString());
    if (!key.empty()) CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

}  // namespace

BOOL MonitorFindings::Prepare(const ShutdownChk* object) {
    return mendwell::GuardFlag([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        // FALSE also when the entry exists but its event could not be created.
        return EntryOf(state, object).recordedEvent->valid() ? TRUE : FALSE;
    });
}

void MonitorFindings::Record(const ShutdownChk* object, const Finding& finding) {
    mendwell::GuardVoid([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        Entry& entry = EntryOf(state, object);
        if (entry.recorded) return;
        entry.finding = finding;
        entry.recorded = true;
        if (*entry.recordedEvent) SetEvent(entry.recordedEvent->get());
    });
}

MonitorFindings::Finding MonitorFindings::Get(const ShutdownChk* object) {
    return mendwell::GuardResult(
        [&] {
            State& state = TheState();
            mendwell::CriticalSectionGuard guard(state.lock);
            const auto found = state.entries.find(object);
            return found == state.entries.end() ? kPending : found->second.finding;
        },
        kPending);
}

// Makes the entry when there is none, so a wait may begin before Record. On a timeout, or when the
// entry was forgotten meanwhile, the result is pending.
MonitorFindings::Finding MonitorFindings::Wait(const ShutdownChk* object, DWORD timeoutMs) {
    std::shared_ptr<mendwell::UniqueHandle> event;
    mendwell::GuardVoid([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        event = EntryOf(state, object).recordedEvent;
    });
    // The lock is released by now; sleeping with it held would keep Record from ever setting the
    // event. Without a usable event this returns the present finding at once.
    if (event && *event) WaitForSingleObject(event->get(), timeoutMs);
    return Get(object);
}

void MonitorFindings::Copy(const ShutdownChk* target, const ShutdownChk* source) {
    // Copying a pending object onto itself would otherwise erase its own entry, thread id
    // included.
    if (target == source) return;
    mendwell::GuardVoid([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        const auto found = state.entries.find(source);
        // A missing entry reads as pending, so erasing the target's is how a pending source is
        // copied. A recorded source replaces even a recorded target, unlike Record; the thread id
        // is not copied.
        if (found == state.entries.end() || !found->second.recorded) {
            state.entries.erase(target);
            return;
        }
        const Finding finding = found->second.finding;
        Entry& entry = EntryOf(state, target);
        entry.finding = finding;
        entry.recorded = true;
        if (*entry.recordedEvent) SetEvent(entry.recordedEvent->get());
    });
}

void MonitorFindings::Forget(const ShutdownChk* object) {
    mendwell::GuardVoid([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        // The key is only an address: a later object made at the same place must not inherit this
        // finding.
        state.entries.erase(object);
    });
}

void MonitorFindings::MonitorThread(const ShutdownChk* object, DWORD threadId) {
    mendwell::GuardVoid([&] {
        State& state = TheState();
        mendwell::CriticalSectionGuard guard(state.lock);
        EntryOf(state, object).threadId = threadId;
    });
}

DWORD MonitorFindings::MonitorThread(const ShutdownChk* object) {
    return mendwell::GuardResult(
        [&]() -> DWORD {
            State& state = TheState();
            mendwell::CriticalSectionGuard guard(state.lock);
            const auto found = state.entries.find(object);
            return found == state.entries.end() ? 0 : found->second.threadId;
        },
        DWORD{0});
}

CRITICAL_SECTION* MonitorFindings::JudgementLock() { return TheState().judgementLock.native(); }

BOOL MonitorFindings::Judged(const CString& name, Finding* finding) {
    return mendwell::GuardFlag([&] {
        State& state = TheState();
        const auto found = state.judged.find(Key(name));
        // `finding` stays untouched here; CheckImproperShutdown relies on that to keep its unknown
        // verdict.
        if (found == state.judged.end()) return FALSE;
        *finding = found->second;
        return TRUE;
    });
}

void MonitorFindings::Remember(const CString& name, const Finding& finding) {
    // Replaces an earlier value: CheckImproperShutdown stores unknown first, then the real verdict
    // over it.
    mendwell::GuardVoid([&] { TheState().judged[Key(name)] = finding; });
}
