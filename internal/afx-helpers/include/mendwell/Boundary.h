#pragma once

#include <windows.h>

#include <utility>

#include "afx/CException.h"
#include "afx/CWinThread.h"

namespace mendwell {

// The edges where no C++ exception may pass: DLL exports, COM methods, window procedures,
// enumeration callbacks, thread procedures and entry points. Each helper runs `body` and
// turns any exception into the edge's own failure result, in one place. A class library
// exception (thrown by pointer) is freed with Delete() on the way.
//
//     int STDMETHODCALLTYPE Thing::DoIt() {
//         return mendwell::GuardFlag([&] { return Work(); });   // 0 when anything threw
//     }

// For a window procedure (or any callback with a result of its own): an exception gives
// `onException`.
template <typename Result, typename Body>
Result GuardResult(Body&& body, Result onException) noexcept {
    try {
        return body();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return onException;
}

// For operations that return an int flag (1 success, 0 failure): an exception gives
// `onException`, by default 0.
template <typename Body>
int GuardFlag(Body&& body, int onException = 0) noexcept {
    return GuardResult<int>(std::forward<Body>(body), onException);
}

// For operations that return nothing: an exception is swallowed.
template <typename Body>
void GuardVoid(Body&& body) noexcept {
    try {
        body();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

// For COM methods and COM entry points: out of memory gives E_OUTOFMEMORY, anything else
// E_UNEXPECTED.
template <typename Body>
HRESULT GuardHResult(Body&& body) noexcept {
    try {
        return body();
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return E_UNEXPECTED;
}

// Exit codes of a thread procedure whose body let an exception escape: the class library's own,
// so that a thread started by AfxBeginThread and one guarded here end alike.
constexpr DWORD kExitClassLibraryException = AFX_THREAD_EXIT_CEXCEPTION;
constexpr DWORD kExitOtherException = AFX_THREAD_EXIT_EXCEPTION;

// For thread procedures: the body's exit code, or one of the two codes above.
template <typename Body>
DWORD GuardThreadExit(Body&& body) noexcept {
    try {
        return body();
    } catch (CException* e) {
        e->Delete();
        return kExitClassLibraryException;
    } catch (...) {
        return kExitOtherException;
    }
}

}  // namespace mendwell
