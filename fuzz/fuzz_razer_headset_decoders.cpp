/*
 * A libFuzzer entry point that splits arbitrary bytes into a product choice, a request and a
 * reply. It runs the BlackShark decoders and the checksum over them, then masks the reply through
 * the headset adapter and traps if the masked length differs from the reply's.
 */
#include <algorithm>
#include <cstdint>
#include <span>

#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;
namespace H = Adapters::RazerHeadsetProtocol;

// The BlackShark decoders and masking rule over any request and reply: no read outside either
// frame, and the masked reply keeps the reply's length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The four named product ids, plus 0x1234 as a further id, so masking also runs for a product
    // outside the named list.
    constexpr std::uint16_t products[] = {H::PID_V2HyperSpeed, H::PID_V3Pro, H::PID_V3, H::PID_V2Pro2020, 0x1234};
    const std::uint16_t pid = products[data[0] % std::size(products)];
    const std::span<const std::uint8_t> all(data + 2, size - 2);
    // data[1] sets the request length, clamped to the bytes that remain. With 10 bytes left and
    // data[1] = 200, the request takes all 10 bytes and the reply is empty.
    const auto request = all.first(std::min<std::size_t>(data[1], all.size()));
    const auto reply = all.subspan(request.size());

    (void)H::TryMediaTek(reply, request, pid);
    (void)H::TryDecodeBlackShark2020(reply);
    // Checksum is only called on 62 bytes or more; the XOR just consumes both results.
    if (reply.size() >= 62) (void)(H::Checksum(reply, 0) ^ H::Checksum(reply, 1));

    const Adapters::RazerHeadsetAdapter adapter;
    const HidInterface endpoint{.VendorId = 0x1532, .ProductId = pid};
    Adapters::HidppFeatureMap features;
    const auto masked = Diagnostics::DiagnosticPrivacy::HidReply(&adapter, endpoint, reply, request, features);
    if (masked.size() != reply.size()) __builtin_trap();
    return 0;
}
