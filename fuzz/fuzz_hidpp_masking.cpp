#include <cstdint>
#include <span>

#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The HID++ masking rule over any reply and request: it never reads outside either frame and the
// masked reply keeps the reply's length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t split = data[0] % (size);
    const std::span<const std::uint8_t> all(data + 1, size - 1);
    const auto request = all.first(std::min(split, all.size()));
    const auto reply = all.subspan(request.size());
    Adapters::HidppFeatureMap features;
    const auto masked = Diagnostics::DiagnosticPrivacy::HidppReply(reply, request, features);
    if (masked.size() != reply.size()) __builtin_trap();
    return 0;
}
