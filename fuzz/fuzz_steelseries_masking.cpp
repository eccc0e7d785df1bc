#include <cstdint>
#include <span>

#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The SteelSeries masking rule over any model and reply: the result keeps the reply's length and
// every byte is either the reply's own or zero.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& models = Adapters::SteelSeriesProtocol::Models();
    HidInterface endpoint{.VendorId = 0x1038, .ProductId = models[data[0] % models.size()].Pid};
    if (data[0] >= 0xF0) endpoint.ProductId = 0x1234;
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    Adapters::SteelSeriesAdapter adapter;
    Adapters::HidppFeatureMap features;
    const auto masked = Diagnostics::DiagnosticPrivacy::HidReply(&adapter, endpoint, reply, {}, features);
    if (masked.size() != reply.size()) __builtin_trap();
    for (std::size_t i = 0; i < masked.size(); ++i)
        if (masked[i] != 0 && masked[i] != reply[i]) __builtin_trap();
    return 0;
}
