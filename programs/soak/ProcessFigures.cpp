/*
 * Takes a process's handle count, thread count and private memory from three separate Windows
 * sources. The handle and thread counts come from system-wide lists filtered by process id, while
 * the memory needs the process itself opened. The three are read one after another, so they are
 * close in time but not one instant. Results reach the caller only when all three succeed.
 */
#include "ProcessFigures.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <vector>

#include "mendwell/UniqueHandle.h"

namespace soak {

namespace {

// The system's handle table (information class 16), in the layout Windows gives it.
struct HandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
const ULONG kSystemHandleInformation = 16;
const LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

bool CountHandles(DWORD processId, unsigned long& count) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return false;
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (!query) return false;
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 12; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        // This status is negative too, so it must be tested before the general failure check.
        if (status == kStatusInfoLengthMismatch) {
            // The table can grow between calls, hence the 4096 spare bytes: 100,000 needed gives
            // 104,096. When the reported size is no help, the buffer doubles, 65,536 to 131,072.
            buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
            continue;
        }
        if (status < 0) return false;
        const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
        unsigned long mine = 0;
        for (ULONG i = 0; i < table->count; ++i) {
            if (table->entries[i].ownerProcessId == processId) ++mine;
        }
        count = mine;
        return true;
    }
    return false;
}

bool CountThreads(DWORD processId, unsigned long& count) {
    mendwell::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return false;
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    unsigned long mine = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        // The snapshot holds the threads of every process, whatever id it was given. An id that no
        // process has counts 0 and still succeeds; OpenProcess in PrivateBytes is what fails for
        // it.
        if (entry.th32OwnerProcessID == processId) ++mine;
    }
    count = mine;
    return true;
}

bool PrivateBytes(DWORD processId, unsigned long long& bytes) {
    mendwell::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return false;
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return false;
    // Wine leaves PrivateUsage 0 for another process; the commit charge is the same figure.
    bytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    if (!bytes) bytes = counters.WorkingSetSize;
    return true;
}

}  // namespace

bool ReadProcessFigures(DWORD processId, ProcessFigures& figures) {
    ProcessFigures read;
    if (!CountHandles(processId, read.handles) || !CountThreads(processId, read.threads) ||
        !PrivateBytes(processId, read.privateBytes))
        return false;
    figures = read;
    return true;
}

}  // namespace soak
