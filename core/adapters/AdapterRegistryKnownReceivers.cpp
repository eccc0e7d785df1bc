/*
 * Decides whether a HID collection's vendor and product ids belong to a family some adapter could
 * serve. It checks fixed vendor or product ids, the adapters' own lookup tables, and catalog rows
 * filed under an adapter's prefix. It returns true at the first check that matches, so the order
 * of the checks affects only how soon it answers, not the answer.
 */
#include <initializer_list>
#include <string_view>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DomesticMouseStatus.h"
#include "core/adapters/ExtendedPeripheralProtocol.h"
#include "core/adapters/MchoseMouseAdapter.h"
#include "core/adapters/MouseReceiverCatalog.h"
#include "core/adapters/SplitCompxProtocol.h"

namespace Tovra::Core::Adapters {
namespace {

// The Razer, ASUS, SteelSeries, HyperX and Corsair model tables are known here through their
// catalog rows: the catalog carries every row of those tables under the serving adapter's prefix.
bool CatalogRowOf(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                  std::initializer_list<std::string_view> prefixes) {
    // With no catalog entry for the pair there is no row to match, so the prefix list is never
    // consulted.
    const auto* entry = DeviceCatalog::FindEntry(vendorId, productId);
    if (!entry) return false;
    for (auto prefix : prefixes)
        if (entry->AdapterPrefix == prefix) return true;
    return false;
}

}  // namespace

// Which vendor collections discovery describes closely: those some adapter could serve.
bool AdapterRegistry::IsKnownHidReceiver(std::optional<std::uint16_t> vendorId,
                                         std::optional<std::uint16_t> productId) {
    // Without a vendor id nothing can match. A missing product id still passes the whole-vendor
    // checks, because its comparisons against fixed product ids are simply false.
    if (!vendorId) return false;
    const std::uint16_t vid = *vendorId;
    if (vid == 0x361D || vid == 0x373B) return true;
    if (MouseReceiverCatalog::IsListed(vendorId, productId)) return true;
    // Every product of this vendor counts, whether or not any table lists it.
    if (vid == 0x046D) return true;
    if (vid == 0x1532 && (CatalogRowOf(vendorId, productId, {"razer-90b:"}) || productId == 0x0528 ||
                          productId == 0x0565 || productId == 0x0577 || productId == 0x057A))
        return true;
    if (vid == 0x0B05 && (productId == 0x1ACE || CatalogRowOf(vendorId, productId, {"asus:", "asus-mouse:", "asus-headset:"})))
        return true;
    if (vid == 0x41E4 && productId == 0x2001) return true;
    if (MchoseMouseAdapter::Find(vendorId, productId)) return true;
    if (DomesticMouseStatus::Find(vendorId, productId)) return true;
    if (vid == 0x1038 && CatalogRowOf(vendorId, productId, {"steelseries:"})) return true;
    // This check has no vendor condition: any vendor whose catalog row carries this prefix
    // matches.
    if (CatalogRowOf(vendorId, productId, {"hyperx:"})) return true;
    if (vid == 0x1B1C && CatalogRowOf(vendorId, productId, {"corsair:"})) return true;
    if (SplitCompxProtocol::Find(vendorId, productId)) return true;
    // This is the last check, so its result is the answer whenever nothing earlier matched.
    return ExtendedPeripheralProtocol::Find(vendorId, productId) != nullptr;
}

}  // namespace Tovra::Core::Adapters
