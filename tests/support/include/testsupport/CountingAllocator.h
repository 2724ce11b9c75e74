#pragma once

// The global operator new and delete of a test program that links the library
// mendwell_counting_allocator: every block of the program's code (and of the module objects
// linked into it) is counted, and one allocation can be made to fail as exhausted memory
// would. A program of its own: the replacement holds for the whole program.
//
//     testsupport::CountingAllocator::Round(7);      // blocks made from now on belong to round 7
//     testsupport::CountingAllocator::FailAt(3);     // the third allocation from now throws
//     ... make the object ...
//     testsupport::CountingAllocator::FailAt(0);
//     testsupport::CountingAllocator::Round(0);
//     EXPECT_EQ(0, testsupport::CountingAllocator::LiveFrom(7)) << "blocks left behind";
//
// The blocks are plain malloc blocks, because the C++ runtime mixes its own operator new and
// delete with these (on x86 the runtime is a DLL: a string made by code inlined in the program
// may be freed inside it, and the other way round). A table beside the blocks lists the
// addresses given out, each with the round it was made in; a block of the runtime's own that
// reaches this operator delete is simply freed. Any thread.
namespace testsupport {

class CountingAllocator {
public:
    // Blocks given out since the program started.
    static long Made();
    // Blocks handed to this operator delete since the program started (also the runtime's own).
    static long Freed();

    // The `n`-th allocation from now throws std::bad_alloc (the nothrow forms give null);
    // 0: none fails.
    static void FailAt(long n);
    // Whether an allocation failed since the last FailAt with an `n` above 0.
    static bool Failed();

    // Blocks made from now on belong to `round` (0: to none).
    static void Round(int round);
    // How many blocks made in `round` are still listed (not yet handed back).
    static long LiveFrom(int round);
};

}  // namespace testsupport
