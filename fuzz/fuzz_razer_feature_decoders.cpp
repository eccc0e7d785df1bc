#include <cstdint>
#include <span>

#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;
namespace P = Adapters::RazerFeatureProtocol;

// The Razer 90-byte report decoders and their masking rule over any reply: no read outside the
// frame, the masked reply keeps the reply's length, and what the mask keeps still decodes alike.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto models = P::Models();
    const auto& model = models[data[0] % models.size()];
    const std::uint8_t command = (data[1] & 1) && model.HasCharging ? P::CMD_ChargingState : P::CMD_BatteryLevel;
    const std::span<const std::uint8_t> reply(data + 2, size - 2);

    const auto decoded = P::TryDecode(reply, model, command);
    const bool foreign = P::IsForeignReply(reply, model, command);
    if (decoded && foreign) __builtin_trap();
    if (reply.size() >= 89) (void)P::Checksum(reply);

    const Adapters::RazerFeatureAdapter adapter;
    const HidInterface endpoint{.VendorId = 0x1532, .ProductId = model.Pid, .FeatureLength = 91};
    const auto request = P::Encode(model.Pid, command);
    Adapters::HidppFeatureMap features;
    const auto masked = Diagnostics::DiagnosticPrivacy::HidReply(&adapter, endpoint, reply, request, features);
    if (masked.size() != reply.size()) __builtin_trap();
    if (decoded && P::TryDecode(masked, model, command)->Status != decoded->Status) __builtin_trap();
    return 0;
}
