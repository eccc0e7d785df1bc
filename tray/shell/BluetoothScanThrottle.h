#pragma once
#include <cstdint>
#include <mutex>

namespace Tovra::Tray {

// Rations the Windows Bluetooth battery scan, which walks every Bluetooth device node and is slow:
// a machine whose last scan found no battery device (and did not fail) is scanned at most every
// 5 minutes; one that found some, on every full poll. Thread-safe: the poll tasks record, the UI
// thread invalidates.
class BluetoothScanThrottle {
public:
    static constexpr std::int64_t QuietIntervalMs = 300000;

    bool ShouldScan(std::int64_t now, bool force) const;
    void Record(std::int64_t now, int deviceCount, bool failed);
    void Invalidate();

private:
    mutable std::mutex mutex_;
    std::int64_t lastScan_ = 0;
    int lastDeviceCount_ = 0;
    bool hasScan_ = false;
    bool lastScanFailed_ = false;
};

}  // namespace Tovra::Tray
