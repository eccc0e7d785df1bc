/*
 * Masks a SteelSeries reply for the diagnostic report. The result has the reply's length and is
 * all zeros except the bytes the model's decoder actually reads. A reply from an unknown product
 * id, an empty reply, or a reply that no decoder recognises stays fully zeroed.
 */
#include <algorithm>

#include "core/adapters/steelseries/DiagnosticPrivacySteelSeries.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

namespace P = Adapters::SteelSeriesProtocol;
using Kind = Adapters::SteelSeriesProtocolKind;

// Copies at most count bytes and never more than the reply holds, so a short reply cannot overrun;
// the rest of result stays zero.
void CopyFirst(std::span<const std::uint8_t> reply, std::vector<std::uint8_t>& result, std::size_t count) {
    std::copy_n(reply.begin(), std::min(count, reply.size()), result.begin());
}

}  // namespace

std::vector<std::uint8_t> SteelSeriesReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    const auto* model = P::Find(endpoint.ProductId);
    if (!model || reply.empty()) return result;
    switch (model->Protocol) {
        case Kind::NovaProWireless:
            // The Nova Pro status frame carries more than battery; only its level and state bytes.
            if (P::DecodeNovaPro(reply).Recognised && reply.size() > 15) {
                // DecodeNovaPro reads the level from byte 6 and the state from byte 15; bytes 0
                // and 1 are the frame's report id and command.
                for (const std::size_t i : {0u, 1u, 6u, 15u}) result[i] = reply[i];
                return result;
            }
            break;
        case Kind::Arctis7_2018: {
            bool connected = false;
            if (P::TryDecodeArctis7Link(reply, connected) || P::DecodeArctis7Level(reply, false).Recognised) {
                CopyFirst(reply, result, 4);
                return result;
            }
            break;
        }
        case Kind::ArctisProWireless: {
            bool connected = false;
            int percentage = 0;
            if (P::TryDecodeProWirelessState(reply, connected) || P::TryDecodeProWirelessLevel(reply, percentage)) {
                CopyFirst(reply, result, 2);
                return result;
            }
            break;
        }
        default:
            break;
    }
    // For the two-step kinds Decode recognises nothing, so their other replies stay zeroed. For
    // the one-request kinds a recognised reply keeps its first 8 bytes.
    if (Adapters::SteelSeriesAdapter::Decode(reply, model->Protocol).Recognised) CopyFirst(reply, result, 8);
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
