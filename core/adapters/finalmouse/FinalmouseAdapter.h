#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/adapters/ConfirmedPaths.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/finalmouse/FinalmouseProtocol.h"

namespace Tovra::Core::Adapters {

// The Finalmouse UltralightX receiver. Firmware 0x0303 numbers its vendor collection's reports
// ("03,05" both ways), which discovery must record and the transport must find again at every
// open. The static tests are defined in the header: discovery and the transport call them without
// linking the adapters.
//
// A vendor collection of another product id is read by its shape alone, so its first malformed
// link reply blocks it in the safety gate unless its path already gave a well-formed one.
class FinalmouseAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    static constexpr std::uint16_t VendorId = 0x361D;
    static constexpr std::uint16_t ProductId = 0x0100;
    static constexpr std::uint16_t Firmware0303 = 0x0303;

    static bool NeedsReportIds(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                               std::optional<std::uint16_t> firmwareVersion) {
        return vendorId == VendorId && productId == ProductId && firmwareVersion == Firmware0303;
    }

    static bool Has0303Layout(const HidInterface& collection) {
        return NeedsReportIds(collection.VendorId, collection.ProductId, collection.FirmwareVersion) &&
               collection.Bus == HidBus::Usb && collection.FeatureLength == 0 &&
               collection.InputReportIds == "03,05" && collection.OutputReportIds == "03,05";
    }

    static bool IsReceiver(const HidInterface& collection) { return collection.VendorId == VendorId; }
    static bool IsCatalogPid(std::optional<std::uint16_t> productId) { return productId == ProductId; }
    static bool IsVendorCollection(const HidInterface& c) {
        return IsReceiver(c) && c.UsagePage == 0xFF00 && c.Usage == 0x0001 && c.InputLength == 64 &&
               c.OutputLength == 64 && c.MetadataIssue == ReadIssue::None;
    }
    // The copy a query opens: input report 5; output report 5 on the 0303 layout, else 4.
    static HidInterface QueryEndpoint(HidInterface collection);

    static constexpr int kQueryMs = 500;
    static constexpr int kMaxReports = 8;

    explicit FinalmouseAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }
    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    // One query. Received: whether any input report arrived at all.
    struct QueryResult {
        std::optional<std::vector<std::uint8_t>> Payload{};
        bool Received = false;
    };
    static QueryResult Query(IHidSession& session, UlxQuery query, const FrameTrace& trace, std::stop_token stop);

    void ResetCache() { confirmed_.Clear(); }
    bool IsConfirmed(const std::string& path) const { return confirmed_.Contains(path); }
    void Confirm(const std::string& path) { confirmed_.Add(path); }

private:
    void BlockGeneric(const DeviceTarget& target, const HidInterface& endpoint, const char* reason);

    std::shared_ptr<SafetyGateStore> gate_;
    ConfirmedPaths confirmed_;
};

}  // namespace Tovra::Core::Adapters
