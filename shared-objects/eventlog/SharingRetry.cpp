/*
 * Sorts Windows errors into those worth another attempt and sets the wait before it.
 */
#include "SharingRetry.h"

mendwell::Seam<SharingRetry::PauseFunction> SharingRetry::s_pause{&::Sleep};

bool SharingRetry::IsSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool SharingRetry::IsBusyError(DWORD error) { return IsSharingError(error) || error == ERROR_ACCESS_DENIED; }

DWORD SharingRetry::PauseMs(int pause) {
    static const DWORD kPauseMs[kBusyPauses] = {10, 20, 40, 80, 150, 250, 250, 250, 250};
    // An index outside the table takes the nearest end: 12 gives 250 ms.
    return kPauseMs[pause < 0 ? 0 : (pause >= kBusyPauses ? kBusyPauses - 1 : pause)];
}
