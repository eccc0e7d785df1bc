/*
 * A libFuzzer entry point that runs each HyperX headset decoder and the request whitelist over an
 * arbitrary frame. It also drives the echo check and the Cloud Flight level estimate from bytes
 * taken off the front. Any level that comes back outside 0..100 traps; decoders with no range rule
 * are only called.
 */
#include <cstdint>
#include <span>

#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

using namespace Tovra::Core::Adapters;

// Every HyperX decoder and the whitelist over any frame: no read outside it, no level above 100.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace P = HyperXHeadsetProtocol;
    const std::span<const std::uint8_t> frame(data, size);
    // An empty optional passes, and only a present value is range-checked.
    const auto level = [](std::optional<int> value) {
        if (value && (*value < 0 || *value > 100)) __builtin_trap();
    };
    level(P::TryDecodeCloud2HpLevel(frame));
    level(P::TryDecodeCloud2KingstonLevel(frame));
    level(P::TryDecodeCloudAlphaLevel(frame));
    level(P::TryDecodeCloud3SLevel(frame));
    (void)P::TryDecodeCloud2HpCharging(frame);
    (void)P::TryDecodeCloud2KingstonCharging(frame);
    (void)P::TryDecodeCloudAlphaCharging(frame);
    (void)P::TryDecodeCloud3Charging(frame);
    (void)P::TryDecodeCloud3SCharging(frame);
    (void)P::TryDecodeCloudAlphaConnected(frame);
    if (const auto cloud3 = P::TryDecodeCloud3Level(frame)) level(cloud3->Level);
    if (const auto flight = P::TryDecodeCloudFlight(frame)) level(flight->Percentage);
    (void)P::AllowsRequest(frame);
    // The size guard covers both the subspan and data[0]; the first byte becomes the second
    // argument and the remaining bytes the frame.
    if (size > 0) (void)P::IsCloud3SRequestEcho(frame.subspan(1), data[0]);
    // The first two bytes form a big-endian 16-bit input (0x12, 0x34 gives 0x1234), so every
    // 16-bit value is reachable.
    if (size >= 2) level(P::EstimateCloudFlightLevel(data[0] << 8 | data[1]));
    return 0;
}
