/*
 * Keeps the process-wide starter in one atomic pointer, where null stands for AfxBeginThread, so
 * both functions turn null into that before returning.
 */
#include "executive/WorkerThreadStarter.h"

#include <atomic>

namespace {

std::atomic<WorkerThreadStarter> g_starter{nullptr};

}  // namespace

WorkerThreadStarter SetWorkerThreadStarter(WorkerThreadStarter starter) {
    WorkerThreadStarter previous = g_starter.exchange(starter);
    return previous ? previous : &AfxBeginThread;
}

WorkerThreadStarter CurrentWorkerThreadStarter() {
    WorkerThreadStarter starter = g_starter.load();
    return starter ? starter : &AfxBeginThread;
}
