/*
 * Fuzz entry point that feeds one raw frame to three vendors' reply decoders and traps on any
 * result that breaks a bounds or range rule. Calls whose results carry no checkable rule are still
 * made, so the sanitizers see every read they do.
 */
#include <cstdint>
#include <span>

#include "core/adapters/finalmouse/FinalmouseProtocol.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

using namespace Tovra::Core::Adapters;

// The Finalmouse, split Compx and MCHOSE decoders over any frame: no read outside it, values in
// range, a payload inside the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    for (auto query : FinalmouseProtocol::kQueries) {
        if (const auto payload = FinalmouseProtocol::TryReadPayload(frame, query)) {
            // A payload is a view into the frame, so its start and its end must both lie within
            // data to data+size. A view into a copy, or one that runs past the end, traps.
            if (payload->data() < data || payload->data() + payload->size() > data + size) __builtin_trap();
            if (query == UlxQuery::Voltage) {
                const auto percent = FinalmouseProtocol::VoltagePercentage(*payload);
                if (percent && (*percent < 0 || *percent > 100)) __builtin_trap();
            }
        }
    }
    if (const auto battery = SplitCompxProtocol::TryDecodeBattery(frame); battery && battery->Percentage > 100)
        __builtin_trap();
    (void)SplitCompxProtocol::TryDecodeLink(frame);
    (void)SplitCompxProtocol::AllowsRequest(frame);
    if (const auto level = MchoseKbProtocol::TryDecodeBattery(frame); level && (*level < 0 || *level > 100))
        __builtin_trap();
    // Both ids are tried because the mouse decoder takes the report id as an argument, and each
    // decoded percentage must stay at or below 100.
    for (std::uint8_t id : {0x11, 0x12})
        if (const auto status = MchoseMouseProtocol::TryDecode(frame, id); status && status->Percentage > 100)
            __builtin_trap();
    (void)MchoseMouseProtocol::IsIdleReply(frame);
    (void)MchoseMouseProtocol::Allows(frame);
    return 0;
}
