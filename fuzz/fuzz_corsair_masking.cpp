#include <cstdint>
#include <span>

#include "core/adapters/corsair/CorsairProtocol.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The Corsair masking rule for every model over any reply: the masked reply keeps the reply's
// length, reads nothing outside it, and holds no byte the reply did not have in that place.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& models = Adapters::CorsairProtocol::Models();
    const HidInterface endpoint{.VendorId = 0x1B1C, .ProductId = models[data[0] % models.size()].Pid};
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    const auto masked = Diagnostics::DiagnosticPrivacy::CorsairReply(endpoint, reply);
    if (masked.size() != reply.size()) __builtin_trap();
    for (std::size_t i = 0; i < masked.size(); ++i)
        if (masked[i] != 0 && masked[i] != reply[i]) __builtin_trap();
    return 0;
}
