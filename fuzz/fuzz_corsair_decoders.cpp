#include <cstdint>
#include <span>

#include "core/adapters/corsair/CorsairProtocol.h"

using namespace Tovra::Core::Adapters;

// Every Corsair decoder and the whitelist over any frame, with both reply indexes: no read outside
// the frame, no level above 100.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace P = CorsairProtocol;
    const std::span<const std::uint8_t> frame(data, size);
    if (const auto status = P::TryDecodeVoidElite(frame); status && status->Percentage > 100) __builtin_trap();
    for (std::uint8_t index : {0, 1}) {
        if (const auto value = P::TryDecodeBragiValue(frame, index); value && (*value < 0 || *value > 0xFFFF))
            __builtin_trap();
        for (bool zeroInvalid : {false, true})
            if (const auto level = P::TryDecodeBragiBattery(frame, index, zeroInvalid); level && *level > 100)
                __builtin_trap();
        (void)P::TryDecodeBragiCharge(frame, index);
    }
    (void)P::AllowsRequest(frame);
    return 0;
}
