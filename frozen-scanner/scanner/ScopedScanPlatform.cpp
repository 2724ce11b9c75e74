#include "scanner/ScopedScanPlatform.h"

#include "scanner/SystemScanPlatform.h"

namespace {

// The platform put in place on this thread; null: the real one.
thread_local ScanPlatform* t_platform = nullptr;

}  // namespace

ScopedScanPlatform::ScopedScanPlatform(ScanPlatform& platform) noexcept : m_previous(t_platform) {
    t_platform = &platform;
}

ScopedScanPlatform::~ScopedScanPlatform() { t_platform = m_previous; }

ScanPlatform& ScopedScanPlatform::InUse() noexcept {
    return t_platform ? *t_platform : SystemScanPlatform::Instance();
}
