#pragma once
#include <cstdint>
#include <optional>

#include "core/DeviceRecords.h"

namespace Tovra::Core::Adapters {

// The Finalmouse UltralightX receiver. Firmware 0x0303 numbers its vendor collection's reports
// ("03,05" both ways), which discovery must record and the transport must find again at every
// open. Defined in the header: discovery and the transport call these without linking adapters.
class FinalmouseAdapter {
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
};

}  // namespace Tovra::Core::Adapters
