/*
 * Keeps the last scan's time, device count and failure flag under one mutex, so that ShouldScan,
 * Record and Invalidate, called from poll tasks and the UI thread, always see a consistent set.
 */
#include "tray/shell/BluetoothScanThrottle.h"

namespace Tovra::Tray {

bool BluetoothScanThrottle::ShouldScan(std::int64_t now, bool force) const {
    std::lock_guard lock(mutex_);
    // Only a clean, empty, recorded scan can suppress the next one: last scan at 1000 with 0
    // devices gives false at 200000 (199000 elapsed) and true from 301000.
    return force || !hasScan_ || lastScanFailed_ || lastDeviceCount_ > 0 || now - lastScan_ >= QuietIntervalMs;
}

void BluetoothScanThrottle::Record(std::int64_t now, int deviceCount, bool failed) {
    std::lock_guard lock(mutex_);
    hasScan_ = true;
    lastScan_ = now;
    lastDeviceCount_ = deviceCount;
    lastScanFailed_ = failed;
}

void BluetoothScanThrottle::Invalidate() {
    std::lock_guard lock(mutex_);
    hasScan_ = false;
}

}  // namespace Tovra::Tray
