#include <cstdint>
#include <memory>
#include <span>

#include "core/adapters/AdapterRegistry.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// Every adapter's masking rule, the unrecognised-reply summary and the serial rule over any
// endpoint ids, request and reply: nothing reads or writes outside the frames, the masked reply
// keeps the reply's length, and a summary is one line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    static const auto registry = Adapters::AdapterRegistry::CreateDefault(115200);
    const auto& adapters = registry.Adapters();
    const auto* adapter = data[0] % (adapters.size() + 1) == adapters.size() ? nullptr : adapters[data[0] % (adapters.size() + 1)].get();
    HidInterface endpoint{.ReceiverId = "r", .Path = "p",
                          .VendorId = static_cast<std::uint16_t>(data[1] << 8 | data[2]),
                          .ProductId = static_cast<std::uint16_t>(data[3] << 8 | data[4]),
                          .UsagePage = static_cast<std::uint16_t>(0xFF00 | data[5])};
    const std::span<const std::uint8_t> rest(data + 7, size - 7);
    const auto request = rest.first(std::min<std::size_t>(data[6], rest.size()));
    const auto reply = rest.subspan(request.size());
    Adapters::HidppFeatureMap features;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass sees what the first taught the map
        const auto masked = Diagnostics::DiagnosticPrivacy::HidReply(adapter, endpoint, reply, request, features);
        if (masked.size() != reply.size()) __builtin_trap();
    }
    const auto headset = Diagnostics::DiagnosticPrivacy::LogitechHeadsetReply(endpoint, reply, request);
    if (headset.size() != reply.size()) __builtin_trap();
    const auto summary = Diagnostics::DiagnosticPrivacy::SummarizeUnrecognizedHidReply(adapter, endpoint, reply, request);
    if (summary.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (Diagnostics::DiagnosticPrivacy::SerialReplies(rest).size() != rest.size()) __builtin_trap();
    return 0;
}
