/*
 * Checks how a CSingleLock takes and returns a unit of a real CSemaphore, including when threads
 * share one lock. The tests let the lock act, then judge the result by the semaphore's own count
 * as well as by what the lock reports. The previous count that Unlock can report serves as a
 * second witness: it starts as a value no semaphore reports and keeps it unless a unit really went
 * back. The semaphore's count is read by briefly draining it, so it is taken when no other thread
 * is using it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "afx/Afx.h"

namespace {

// The units a semaphore has free now, counted by taking them all with zero-time waits and
// giving them back.
LONG FreeUnits(HANDLE semaphore) {
    LONG units = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++units;
    // ReleaseSemaphore fails for a count of zero, hence the guard. With 2 units free, the loop
    // takes two, the third wait times out, and both go back in one call.
    if (units > 0) ReleaseSemaphore(semaphore, units, nullptr);
    return units;
}

const LONG kUntouched = -7;  // a previous count no semaphore reports

}  // namespace

TEST(CSingleLock, AUnitTakenOnOneThreadIsGivenBackOnAnother) {
    CSemaphore semaphore(1, 1);
    ASSERT_NE(nullptr, static_cast<HANDLE>(semaphore));
    CSingleLock lock(&semaphore);

    ASSERT_TRUE(lock.Lock(250));
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(0, FreeUnits(semaphore));

    BOOL firstResult = FALSE;
    LONG firstPrevious = kUntouched;
    BOOL secondResult = FALSE;
    LONG secondPrevious = kUntouched;
    BOOL lockedAfterwards = TRUE;
    std::thread worker([&] {
        firstResult = lock.Unlock(1, &firstPrevious);
        lockedAfterwards = lock.IsLocked();
        secondResult = lock.Unlock(1, &secondPrevious);
    });
    // Only after the join may this thread read the results, which the worker writes through
    // references without any synchronization.
    worker.join();

    EXPECT_TRUE(firstResult);
    EXPECT_EQ(0, firstPrevious);  // the count before the unit came back
    EXPECT_FALSE(lockedAfterwards);
    EXPECT_TRUE(secondResult);                  // nothing held, nothing to do
    EXPECT_EQ(kUntouched, secondPrevious);      // and nothing given back
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(1, FreeUnits(semaphore));
}

// One way to arrive at a lock that holds nothing; prepare brings a new lock into that state on a
// semaphore starting with initialCount units.
struct NotHeldRow {
    const char* why;
    LONG initialCount;
    void (*prepare)(CSingleLock& lock);
};

TEST(CSingleLock, UnlockWithoutAHeldUnitGivesNothingBack) {
    const NotHeldRow rows[] = {
        {"never locked", 0, [](CSingleLock&) {}},
        {"the lock timed out", 0, [](CSingleLock& lock) { EXPECT_FALSE(lock.Lock(0)); }},
        {"the unit was already given back", 1,
         [](CSingleLock& lock) {
             EXPECT_TRUE(lock.Lock(0));
             EXPECT_TRUE(lock.Unlock());
         }},
    };
    for (const NotHeldRow& row : rows) {
        SCOPED_TRACE(row.why);
        // The maximum of 10 leaves room above either starting count, so a wrongly released unit
        // would be accepted and show up in FreeUnits instead of being refused.
        CSemaphore semaphore(row.initialCount, 10);
        {
            CSingleLock lock(&semaphore);
            row.prepare(lock);
            const LONG before = FreeUnits(semaphore);

            LONG previous = kUntouched;
            EXPECT_TRUE(lock.Unlock(1, &previous));
            EXPECT_EQ(kUntouched, previous);
            EXPECT_TRUE(lock.Unlock());
            EXPECT_FALSE(lock.IsLocked());
            EXPECT_EQ(before, FreeUnits(semaphore));
        }
        // Nor does the destructor.
        EXPECT_EQ(row.initialCount, FreeUnits(semaphore));
    }
}

TEST(CSingleLock, LockTimesOutWhenNoUnitIsFree) {
    CSemaphore semaphore(0, 1);
    CSingleLock lock(&semaphore);

    EXPECT_FALSE(lock.Lock(0));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.Lock(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    // It waited rather than failing at once (the upper end is left to a loaded machine).
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(0, FreeUnits(semaphore));
}

TEST(CSingleLock, LockWaitsForAUnitThatAnotherThreadGivesBack) {
    CSemaphore semaphore(0, 1);
    CSingleLock lock(&semaphore);
    std::thread giver([&] {
        Sleep(100);
        ReleaseSemaphore(semaphore, 1, nullptr);
    });
    // The order of the two threads does not matter: a unit released before the wait starts stays
    // counted and is taken at once. The long timeout only bounds a failing run.
    EXPECT_TRUE(lock.Lock(30000));
    giver.join();
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(0, FreeUnits(semaphore));
}

TEST(CSingleLock, HoldsAtMostOneUnitAndGivesItBackWhenDestroyed) {
    CSemaphore semaphore(2, 2);
    {
        CSingleLock lock(&semaphore, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(lock.Lock(0));  // already held: no second unit
        EXPECT_EQ(1, FreeUnits(semaphore));
    }
    EXPECT_EQ(2, FreeUnits(semaphore));
}

TEST(CSingleLock, AUnitTheObjectRefusesStaysHeld) {
    CSemaphore semaphore(1, 1);
    CSingleLock lock(&semaphore);
    ASSERT_TRUE(lock.Lock(0));

    LONG previous = kUntouched;
    EXPECT_FALSE(lock.Unlock(2, &previous));  // 0 + 2 would pass the maximum of 1
    EXPECT_EQ(kUntouched, previous);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(0, FreeUnits(semaphore));

    // The refused call changed nothing, so a valid release still works and reports a previous
    // count of 0.
    EXPECT_TRUE(lock.Unlock(1, &previous));
    EXPECT_EQ(0, previous);
    EXPECT_EQ(1, FreeUnits(semaphore));
}

TEST(CSingleLock, OfRacingUnlocksExactlyOneGivesTheUnitBack) {
    // A maximum far above 1, so that a unit given back twice would show in the count.
    CSemaphore semaphore(1, 100);
    CSingleLock lock(&semaphore);
    const int kRounds = 100;
    const int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(lock.Lock(0));
        std::atomic<bool> go(false);
        std::atomic<int> given(0);
        std::vector<std::thread> racers;
        for (int i = 0; i < kThreads; ++i) {
            racers.emplace_back([&] {
                // The racers spin until all of them have been created, so that their Unlock calls
                // overlap as closely as possible.
                while (!go.load()) {
                }
                LONG previous = kUntouched;
                lock.Unlock(1, &previous);
                // Unlock returns TRUE even with nothing held, so its result cannot tell the
                // winner; a written previous count can.
                if (previous != kUntouched) ++given;
            });
        }
        go = true;
        for (std::thread& racer : racers) racer.join();
        ASSERT_EQ(1, given.load()) << "round " << round;
        ASSERT_EQ(1, FreeUnits(semaphore)) << "round " << round;
    }
}

TEST(CSingleLock, WithoutAUsableObjectNothingIsTaken) {
    CSingleLock noObject(nullptr);
    EXPECT_FALSE(noObject.Lock(0));
    EXPECT_FALSE(noObject.IsLocked());
    EXPECT_TRUE(noObject.Unlock());

    CSemaphore impossible(2, 1);  // an initial count above the maximum cannot be made
    EXPECT_EQ(nullptr, static_cast<HANDLE>(impossible));
    EXPECT_FALSE(impossible.Lock(0));
    EXPECT_FALSE(impossible.Unlock());
    CSingleLock lock(&impossible);
    EXPECT_FALSE(lock.Lock(0));
    EXPECT_FALSE(lock.IsLocked());
}

TEST(CSemaphore, ObjectsOfOneNameShareTheirUnits) {
    const std::string name = "Mendwell.CSemaphoreTest." + std::to_string(GetCurrentProcessId());
    CSemaphore first(1, 1, name.c_str());
    CSemaphore second(0, 1, name.c_str());  // opens the first; its counts are ignored
    ASSERT_NE(nullptr, static_cast<HANDLE>(second));
    EXPECT_NE(static_cast<HANDLE>(first), static_cast<HANDLE>(second));

    CSingleLock a(&first);
    CSingleLock b(&second);
    EXPECT_TRUE(b.Lock(0));
    // Both handles lead to one semaphore with a single unit, so while b holds it, a finds none,
    // even though first was created with a count of 1.
    EXPECT_FALSE(a.Lock(0));
    EXPECT_TRUE(b.Unlock());
    EXPECT_TRUE(a.Lock(0));
}
