#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/DeviceCatalog.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"

namespace Tovra::Core::Adapters {

// MCHOSE mouse receivers, read through bit-inverted feature reports. The two catalog entries are
// appended to the device catalog and consulted by the registry's known-receiver test. Read by full
// polls only, never probed in between; keeps nothing between calls.
class MchoseMouseAdapter final : public IDeviceAdapter {
public:
    static constexpr std::chrono::milliseconds kDefaultSettle{120};
    static constexpr int kBudgetMs = 1200;
    static constexpr int kAttempts = 4;

    explicit MchoseMouseAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr,
                                std::optional<std::chrono::milliseconds> settle = std::nullopt)
        : gate_(std::move(gate)), settle_(settle.value_or(kDefaultSettle)) {}

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;

    // The catalog entry of a collection this adapter reads; nullptr for any other.
    static const DeviceCatalogEntry* Match(const HidInterface* collection);

    static const std::vector<DeviceCatalogEntry>& CatalogEntries() {
        static const auto* entries = new std::vector<DeviceCatalogEntry>{
            {.VendorId = 0x5253, .ProductId = 0x1020, .Model = "MCHOSE 鼠标", .ProtocolFamily = "MCHOSE 反码 Feature",
             .Kind = DeviceKind::Mouse, .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "mchose-mouse:",
             .Source = "mchose-linux / HaloBattery（MIT）", .VerifiedNote = std::nullopt},
            {.VendorId = 0x3837, .ProductId = 0x100B, .Model = "MCHOSE A7 V2 Ultra",
             .ProtocolFamily = "MCHOSE 反码 Feature", .Kind = DeviceKind::Mouse,
             .Verification = VerificationTier::DocsOnly, .AdapterPrefix = "mchose-mouse:",
             .Source = "HaloBattery #4 描述符 / mchose-linux（MIT）", .VerifiedNote = std::nullopt},
        };
        return *entries;
    }

    // The first entry with both ids; nullptr when either is absent or no entry has them.
    static const DeviceCatalogEntry* Find(std::optional<std::uint16_t> vendorId,
                                          std::optional<std::uint16_t> productId) {
        if (!vendorId || !productId) return nullptr;
        for (const auto& entry : CatalogEntries())
            if (entry.VendorId == *vendorId && entry.ProductId == *productId) return &entry;
        return nullptr;
    }

private:
    std::shared_ptr<SafetyGateStore> gate_;
    std::chrono::milliseconds settle_;
};

}  // namespace Tovra::Core::Adapters
