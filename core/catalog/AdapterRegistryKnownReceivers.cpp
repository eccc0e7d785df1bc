#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

namespace Tovra::Core::Adapters {

// Which vendor collections discovery describes closely: those some adapter could serve. Every
// maker is asked through its own table, so a model added to a table is found without a second list.
bool AdapterRegistry::IsKnownHidReceiver(std::optional<std::uint16_t> vendorId,
                                         std::optional<std::uint16_t> productId) {
    if (!vendorId) return false;
    const std::uint16_t vid = *vendorId;
    if (vid == 0x361D || vid == 0x373B) return true;
    if (MouseReceiverCatalog::IsListed(vendorId, productId)) return true;
    if (vid == 0x046D) return true;
    // The Razer headsets are served by their own adapter and have no row in the feature table.
    if (vid == 0x1532 && (RazerFeatureProtocol::Find(productId) || productId == 0x0528 || productId == 0x0565 ||
                          productId == 0x0577 || productId == 0x057A))
        return true;
    if (vid == AsusHidProtocol::VendorId && AsusHidProtocol::IsKnownPid(productId)) return true;
    if (vid == 0x41E4 && productId == 0x2001) return true;
    if (MchoseMouseAdapter::Find(vendorId, productId)) return true;
    if (DomesticMouseStatus::Find(vendorId, productId)) return true;
    if (vid == 0x1038 && SteelSeriesProtocol::Find(productId)) return true;
    if (HyperXHeadsetProtocol::Find(vendorId, productId)) return true;
    if (vid == CorsairProtocol::VendorId && CorsairProtocol::Find(productId)) return true;
    if (SplitCompxProtocol::Find(vendorId, productId)) return true;
    return ExtendedPeripheralProtocol::Find(vendorId, productId) != nullptr;
}

}  // namespace Tovra::Core::Adapters
