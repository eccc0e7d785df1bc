/*
 * Fuzz entry point in which byte 0 picks one of 13 protocol kinds (its top bit also sets a flag
 * for one level decoder) and the rest is the reply. Every decoded result must pass Check, which
 * ties recognition, connection, level and charging together.
 */
#include <cstdint>
#include <span>

#include "core/Transport.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "core/adapters/steelseries/SteelSeriesProtocol.h"

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;

namespace {

// What every decoded reply must satisfy, whatever the bytes.
void Check(const SteelSeriesDecoded& d) {
    if (!d.Recognised && (d.Connected || d.Percentage || d.IsEstimated || d.Charging != ChargingState::Unknown))
        __builtin_trap();
    // Connected and a present percentage go together, so a connected result without a level traps,
    // and so does a level while disconnected.
    if (d.Connected != d.Percentage.has_value()) __builtin_trap();
    if (d.Percentage && (*d.Percentage < 0 || *d.Percentage > 100)) __builtin_trap();
    if (!d.Connected && d.Charging != ChargingState::Unknown) __builtin_trap();
}

}  // namespace

// Every SteelSeries decoder and the whitelist over any reply: no read outside the frame, levels in
// 0..100, and Encode never returns a frame the whitelist refuses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto kind = static_cast<SteelSeriesProtocolKind>(data[0] % 13);
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    namespace P = SteelSeriesProtocol;
    Check(SteelSeriesAdapter::Decode(reply, kind));
    Check(P::DecodeB0(reply, kind));
    Check(P::DecodeArctis7Level(reply, (data[0] & 0x80) != 0));
    bool connected = true;
    // connected starts true, so a decoder that fails must have cleared it, and a failure that
    // leaves it true traps.
    if (!P::TryDecodeArctis7Link(reply, connected) && connected) __builtin_trap();
    if (!P::TryDecodeProWirelessState(reply, connected) && connected) __builtin_trap();
    int percentage = -1;
    // On success the level must be in 0..100. On failure the decoder must have written 0 over the
    // starting -1.
    if (P::TryDecodeProWirelessLevel(reply, percentage) ? percentage < 0 || percentage > 100 : percentage != 0)
        __builtin_trap();
    const auto stripped = P::StripZeroReportId(reply, data[0]);
    // Stripping may drop at most one leading byte and never adds any, so the length is either kept
    // or one shorter.
    if (stripped.size() + 1 < reply.size() || stripped.size() > reply.size()) __builtin_trap();
    try {
        const auto request =
            P::Encode(static_cast<int>(reply.size()), reply.first(std::min<std::size_t>(3, reply.size())));
        if (!P::AllowsRequest(request)) __builtin_trap();
    } catch (const TransportException&) {
    }
    return 0;
}
