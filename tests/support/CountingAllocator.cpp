/*
 * Replaces the global operators new and delete with malloc and free plus bookkeeping. Allocate may
 * fail on request, then lists the block with the current round through Remember; Free takes it off
 * the list through Forget before releasing it. The list is a fixed hash table behind a spin lock,
 * so keeping it never allocates and cannot re-enter these operators. The counters are atomics
 * outside that lock.
 */
#include "testsupport/CountingAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Open addressing with linear probing; room for far more blocks than a test program holds.
const std::size_t kSlots = std::size_t(1) << 18;
// A search steps over this marker but stops at null. Clearing a slot to null instead would hide
// blocks stored further along the same probe run.
void* const kFreed = reinterpret_cast<void*>(1);  // a slot that held an address once
// Zeroed before any constructor runs, so allocations made by other globals' constructors already
// find a usable table.
void* g_slots[kSlots];
int g_rounds[kSlots];  // the round each listed block was made in; 0 outside the rounds
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;

std::atomic<long> g_made{0};
std::atomic<long> g_freed{0};
std::atomic<int> g_round{0};
std::atomic<long> g_countdown{0};  // > 0: the allocation that brings it to 0 fails
std::atomic<bool> g_failed{false};

class TableGuard {
public:
    TableGuard() {
        while (g_tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~TableGuard() { g_tableLock.clear(std::memory_order_release); }
};

std::size_t SlotOf(void* block) {
    // The multiplication scatters neighbouring blocks: addresses 0x10 and 0x20 go to slots 227761
    // and 193378.
    return (reinterpret_cast<std::uintptr_t>(block) >> 4) * 2654435761u % kSlots;
}

// Notes the first reusable slot but probes on to a null slot, because the address may still be
// listed further along and must not be listed twice.
void Remember(void* block) {
    TableGuard guard;
    std::size_t reuse = kSlots;
    for (std::size_t i = SlotOf(block), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        if (g_slots[i] == block) {  // still listed: the runtime freed it without us
            g_rounds[i] = g_round.load();
            return;
        }
        if (g_slots[i] == kFreed && reuse == kSlots) reuse = i;
        if (!g_slots[i]) {
            if (reuse == kSlots) reuse = i;
            break;
        }
    }
    if (reuse == kSlots) return;  // a full table: the block goes uncounted
    g_slots[reuse] = block;
    g_rounds[reuse] = g_round.load();
}

void Forget(void* block) {
    TableGuard guard;
    for (std::size_t i = SlotOf(block), n = 0; n < kSlots && g_slots[i];
         i = (i + 1) % kSlots, ++n) {
        if (g_slots[i] == block) {
            g_slots[i] = kFreed;
            return;
        }
    }
}

void* Allocate(std::size_t size) {
    // After FailAt(3) two allocations take the countdown to 1 and the third takes it to 0 and
    // throws. At 0 the check no longer passes, so later allocations succeed.
    if (g_countdown.load() > 0 && --g_countdown == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    // A request for 0 bytes becomes 1, since malloc(0) may return null, which would look like
    // exhausted memory.
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    Remember(block);
    ++g_made;
    return block;
}

void Free(void* block) noexcept {
    if (!block) return;
    // Must come before std::free: once freed, the address could be given to another thread and
    // listed again, and this call would then erase the new entry.
    Forget(block);
    ++g_freed;
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

namespace testsupport {

long CountingAllocator::Made() { return g_made.load(); }

long CountingAllocator::Freed() { return g_freed.load(); }

void CountingAllocator::FailAt(long n) {
    // FailAt(0) leaves the flag alone, so Failed() can still be asked after the countdown is
    // switched off.
    if (n > 0) g_failed = false;
    g_countdown = n > 0 ? n : 0;
}

bool CountingAllocator::Failed() { return g_failed.load(); }

void CountingAllocator::Round(int round) { g_round = round; }

long CountingAllocator::LiveFrom(int round) {
    TableGuard guard;
    long live = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_slots[i] && g_slots[i] != kFreed && g_rounds[i] == round) ++live;
    }
    return live;
}

}  // namespace testsupport
