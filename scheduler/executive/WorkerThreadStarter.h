#pragma once

#include "afx/CWinThread.h"

// How Executive::Start starts its worker threads: AfxBeginThread, unless a test has put a
// stand-in in its place to make the start fail. Process-wide; set it only while no Start runs.
using WorkerThreadStarter = CWinThread* (*)(AFX_THREADPROC routine, LPVOID parameter,
                                            int priority, UINT stackSize, DWORD createFlags,
                                            LPSECURITY_ATTRIBUTES security);

// Installs `starter` (null: AfxBeginThread again) and returns the one it replaces.
WorkerThreadStarter SetWorkerThreadStarter(WorkerThreadStarter starter);

// The starter in force.
WorkerThreadStarter CurrentWorkerThreadStarter();
