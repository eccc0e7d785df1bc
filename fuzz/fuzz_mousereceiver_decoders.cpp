/*
 * A libFuzzer entry point that runs the receiver-family battery decoders over one arbitrary reply.
 * It traps when an accepted percentage or value exceeds 100, and for TryCompx also when it is
 * below 0. The loops try each BitMouse reply mode with both flag settings, and each mouse family,
 * Unknown included, against the per-family decoders and the request whitelist.
 */
#include <cstdint>
#include <span>

#include "core/adapters/receivers/MouseBatteryProtocol.h"

using namespace Tovra::Core::Adapters;
namespace M = MouseBatteryProtocol;

// Every receiver-family decoder over any reply: none reads outside the span, and whatever they
// accept stays in range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> reply(data, size);
    if (const auto b = M::TryCompx(reply); b && (b->Percentage < 0 || b->Percentage > 100)) __builtin_trap();
    if (const auto b = M::TryCompxFromCollection(reply); b && b->Percentage > 100) __builtin_trap();
    (void)M::TryCompxOnline(reply);
    (void)M::TryCompxCidMid(reply);
    for (const auto mode : {BitMouseReply::WithoutChecksum, BitMouseReply::WithChecksum, BitMouseReply::Auto}) {
        if (const auto v = M::TryBitMouseLayout(reply, mode, false); v && v->Value > 100) __builtin_trap();
        (void)M::TryBitMouseLayout(reply, mode, true);
    }
    (void)M::IsBitMousePush(reply);
    for (const auto family : {MouseFamily::CompxOut, MouseFamily::CompxFeature, MouseFamily::BitMouse,
                              MouseFamily::XviOld, MouseFamily::XviNew, MouseFamily::Unknown}) {
        if (const auto b = M::TryXvi(reply, family); b && b->Percentage > 100) __builtin_trap();
        (void)M::IsXviAsleep(reply, family);
        // Unknown is skipped here; the others pair the fuzzed reply with that family's own request
        // span rather than with fuzzed bytes.
        if (family != MouseFamily::Unknown) (void)M::IsFeatureIdle(reply, M::RequestSpan(family), family);
        // The whitelist must refuse every frame for the Unknown family; for the other families it
        // is only called.
        if (M::Allows(family, reply) && family == MouseFamily::Unknown) __builtin_trap();
    }
    return 0;
}
