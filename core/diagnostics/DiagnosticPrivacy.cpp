/*
 * Picks the masking rule for one recorded HID reply by the runtime type of the adapter that made
 * the exchange, and returns that rule's masked copy. Each maker's rule lives in its own adapter
 * folder; this function only chooses among them.
 */
#include "core/diagnostics/DiagnosticPrivacy.h"

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/mchose/MchoseKbAdapter.h"
#include "core/adapters/mchose/MchoseMouseAdapter.h"
#include "core/adapters/splitcompx/SplitCompxAdapter.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"

#include <utility>

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

std::vector<std::uint8_t> HidReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                   std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request,
                                   Adapters::HidppFeatureMap& features) {
    // The tests run in this order and the first that matches returns, so a rule further down never
    // sees an adapter an earlier test took. Only this first rule receives `features`, which it
    // fills and reads across the replies of one endpoint read.
    if (dynamic_cast<const Adapters::LogitechHidppAdapter*>(adapter)) return HidppReply(reply, request, features);
    if (dynamic_cast<const Adapters::LogitechHeadsetAdapter*>(adapter))
        return LogitechHeadsetReply(endpoint, reply, request);
    if (dynamic_cast<const Adapters::AsusHidAdapter*>(adapter)) return AsusReply(endpoint, reply);
    if (dynamic_cast<const Adapters::AsusOmniAdapter*>(adapter)) return AsusOmniReply(endpoint, reply);
    if (dynamic_cast<const Adapters::SteelSeriesAdapter*>(adapter)) return SteelSeriesReply(endpoint, reply);
    // This rule is handed the adapter itself and does its own test; an empty result lets the
    // search go on to the next check instead of returning.
    if (auto masked = RazerReply(adapter, endpoint, reply, request)) return std::move(*masked);
    if (dynamic_cast<const Adapters::HyperXHeadsetAdapter*>(adapter)) return HyperXReply(endpoint, reply);
    if (dynamic_cast<const Adapters::CorsairAdapter*>(adapter)) return CorsairReply(endpoint, reply);
    if (dynamic_cast<const Adapters::SplitCompxAdapter*>(adapter)) return SplitCompxReply(reply);
    if (dynamic_cast<const Adapters::ExtendedPeripheralsAdapter*>(adapter)) return ExtendedPeripheralReply(endpoint, reply);
    if (dynamic_cast<const Adapters::MchoseMouseAdapter*>(adapter)) return MchoseMouseReply(reply, request);
    if (dynamic_cast<const Adapters::MchoseKbAdapter*>(adapter)) return MchoseKbReply(reply);
    // Last: the receiver rule masks every adapter without a rule of its own; a reply no receiver
    // family explains keeps nothing.
    return MouseReceiverReply(adapter, endpoint, reply);
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
