#include <algorithm>

#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/receivers/DiagnosticPrivacyMouseReceivers.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"

// The masking of the small brands' receivers: the families behind MouseReceiverAdapter and the
// mice that report their own status. A frame keeps the bytes its decoder reads, and its check byte
// is recomputed over what was kept so the masked frame still reads as well-formed.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace M = Adapters::MouseBatteryProtocol;
using Adapters::MouseFamily;

namespace {

using Result = std::vector<std::uint8_t>;

void CopyFirst(std::span<const std::uint8_t> reply, Result& result, std::size_t count) {
    std::copy_n(reply.begin(), std::min({count, reply.size(), result.size()}), result.begin());
}

void CompxRule(std::span<const std::uint8_t> reply, Result& result) {
    if (M::TryCompxFromCollection(reply) || M::TryCompxCidMid(reply)) CopyFirst(reply, result, 8);
    else if (M::TryCompxOnline(reply)) CopyFirst(reply, result, 7);
    else return;
    if (result.size() > 16) result[16] = M::CompxCheck(result);
}

void BitMouseRule(std::span<const std::uint8_t> reply, Adapters::BitMouseReply mode, Result& result) {
    auto decoded = M::TryBitMouseLayout(reply, mode, false);
    if (!decoded) decoded = M::TryBitMouseLayout(reply, mode, true);
    if (decoded) {
        CopyFirst(reply, result, decoded->WithChecksum ? 9 : 8);
        if (decoded->WithChecksum) result[1] = M::BitMouseCheck(result);
        return;
    }
    if (!M::IsBitMousePush(reply)) return;
    result[0] = 0x08;
    if (reply[1] == 0x72 && reply[2] == 0x73) {
        result[1] = 0x72;
        result[2] = 0x73;
    } else {
        result[2] = 0x72;
        result[3] = 0x73;
        result[1] = M::BitMouseCheck(result);
    }
}

void XviRule(std::span<const std::uint8_t> reply, MouseFamily family, Result& result) {
    if (!M::TryXvi(reply, family) && !M::IsXviAsleep(reply, family)) return;
    if (family == MouseFamily::XviOld) {
        CopyFirst(reply, result, 7);
        result[4] = 0;  // not read by the decoder
    } else {
        CopyFirst(reply, result, 9);
    }
}

}  // namespace

std::vector<std::uint8_t> MouseReceiverReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                             std::span<const std::uint8_t> reply) {
    Result result(reply.size(), 0);
    if (dynamic_cast<const Adapters::PassiveMouseAdapter*>(adapter) ||
        dynamic_cast<const Adapters::RapooVt9Adapter*>(adapter)) {
        if (const auto* row = Adapters::DomesticMouseStatus::Match(endpoint)) row->CopyDiagnosticFields(reply, result);
        return result;
    }
    if (Adapters::FinalmouseAdapter::IsReceiver(endpoint)) {
        // A ULX answer keeps its header and payload; anything else on this receiver keeps nothing.
        for (const auto query : Adapters::FinalmouseProtocol::kQueries) {
            if (const auto payload = Adapters::FinalmouseProtocol::TryReadPayload(reply, query)) {
                CopyFirst(reply, result, payload->size() + 4);
                break;
            }
        }
        return result;
    }
    const auto route = Adapters::MouseReceiverAdapter::AllowedRoute(endpoint);
    if (!route || route->Family == MouseFamily::Unknown) {
        // Only this adapter's own exchanges are read as Compx without a route: it talks Compx first.
        if (dynamic_cast<const Adapters::MouseReceiverAdapter*>(adapter)) CompxRule(reply, result);
        return result;
    }
    switch (route->Family) {
        case MouseFamily::CompxOut:
        case MouseFamily::CompxFeature: CompxRule(reply, result); break;
        case MouseFamily::BitMouse: BitMouseRule(reply, route->BitReply, result); break;
        case MouseFamily::XviOld:
        case MouseFamily::XviNew: XviRule(reply, route->Family, result); break;
        default: break;
    }
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
