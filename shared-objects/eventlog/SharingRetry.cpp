#include "SharingRetry.h"

SharingRetry::PauseFunction SharingRetry::s_pause = &::Sleep;

bool SharingRetry::IsSharingError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

DWORD SharingRetry::PauseMs(int pause) {
    static const DWORD kPauseMs[kPauses] = {10, 20, 40, 80, 150};
    return kPauseMs[pause < 0 ? 0 : (pause >= kPauses ? kPauses - 1 : pause)];
}
