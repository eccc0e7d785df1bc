#include <cstdint>
#include <span>

#include "core/adapters/extended/ExtendedPeripheralProtocol.h"

using namespace Tovra::Core::Adapters;

// Every extended-peripheral decoder and the whitelist over any frame: no read outside the frame,
// no percentage above 100, an asleep answer carries no percentage.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace P = ExtendedPeripheralProtocol;
    const std::span<const std::uint8_t> frame(data, size);
    const auto check = [](const std::optional<P::ExtendedStatus>& status) {
        if (!status) return;
        if (status->Percentage < 0 || status->Percentage > 100) __builtin_trap();
        if (status->Asleep && status->Percentage != 0) __builtin_trap();
    };
    check(P::TryDecodePulsarSonix(frame));
    check(P::TryDecodeEweadn(frame));
    check(P::TryDecodeAjazzV2Max(frame, false));
    check(P::TryDecodeAjazzV2Max(frame, true));
    check(P::TryDecodeAjazzGearHubV5(frame));
    check(P::TryDecodeMchoseV3(frame));
    check(P::TryDecodeAulaF87(frame));
    check(P::TryDecodeKeychron(frame));
    check(P::TryDecodeAudeze(frame));
    check(P::TryDecodeScyrox2E(frame, size > 0 ? data[0] : 0));
    for (int kind = 0; kind <= 8; ++kind) (void)P::AllowsRequest(static_cast<ExtendedProtocolKind>(kind), frame);
    if (P::AllowsScyrox2E(frame) && P::TryDecodeScyrox2E(frame, data[0])) __builtin_trap();  // echoes are refused
    return 0;
}
