#include <cstdint>
#include <optional>
#include <span>

#include "core/adapters/asus/AsusHidProtocol.h"

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;

namespace {

void Check(const std::optional<AsusBattery>& battery) {
    if (!battery) return;
    if (battery->Asleep) {
        if (battery->Percentage != 0 || battery->Charging != ChargingState::Unknown) __builtin_trap();
        return;
    }
    if (battery->Percentage < 0 || battery->Percentage > 100) __builtin_trap();
    if (battery->Charging == ChargingState::Unknown) __builtin_trap();
}

}  // namespace

// Every ASUS decoder, the OMNI pair list and the whitelist over any bytes: no read outside the
// frame, a valid reply is either standby or a level 0..100 with a charging state, and the whitelist
// admits nothing outside 64..65 bytes but the zero-padded Strix Go query.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    namespace P = AsusHidProtocol;
    const std::uint8_t selector = data[0];
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    const std::uint8_t reportIds[] = {0, 1, 2, 3};
    const auto reportId = reportIds[selector & 3];
    Check(P::TryDecodeKeyboardBattery(reply, static_cast<AsusBatteryLayout>((selector >> 2) % 3), reportId));
    Check(P::TryDecodeMouseBattery(reply, static_cast<AsusMouseScale>((selector >> 4) & 1), reportId));
    Check(P::TryDecodeHeadsetBattery(reply, (selector & 0x80) != 0));
    const auto paired = P::DecodeOmniPairList(reply);
    if (reply.size() < 7 ? !paired.empty() : paired.size() > (reply.size() - 5) / 4 + 1) __builtin_trap();
    for (const auto pid : paired)
        if (pid == 0) __builtin_trap();
    if (P::AllowsRequest(reply)) {
        const bool strixGo =
            reply.size() >= 10 && std::equal(P::StrixGoRequest.begin(), P::StrixGoRequest.end(), reply.begin());
        if (reply.size() < 64 || (!strixGo && reply.size() > 65)) __builtin_trap();
    }
    return 0;
}
