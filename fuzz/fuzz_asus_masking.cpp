#include <cstdint>
#include <span>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The ASUS and OMNI masking rules over any endpoint and reply: the result keeps the reply's length
// and every byte is the reply's own or zero (the headset's "not understood" mark FF EE aside).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint16_t products[] = {0x1934, 0x193C, 0x1A85, 0x1A72, 0x1AD0, 0x18E5, 0x18D6, 0x18D7, 0x1234};
    const std::uint16_t pages[] = {0xFF00, 0xFF01, 0xFF02, 0xFF03};
    const bool omni = (data[0] & 0x80) != 0;
    HidInterface endpoint{.VendorId = 0x0B05,
                          .ProductId = omni ? std::uint16_t{0x1ACE} : products[data[0] % std::size(products)],
                          .UsagePage = pages[data[0] & 3]};
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    Adapters::AsusHidAdapter asus;
    Adapters::AsusOmniAdapter omniAdapter;
    Adapters::HidppFeatureMap features;
    const Adapters::IDeviceAdapter* adapter = omni ? static_cast<const Adapters::IDeviceAdapter*>(&omniAdapter) : &asus;
    const auto masked = Diagnostics::DiagnosticPrivacy::HidReply(adapter, endpoint, reply, {}, features);
    if (masked.size() != reply.size()) __builtin_trap();
    const bool marked = masked.size() >= 2 && masked[0] == 0xFF && masked[1] == 0xEE;
    for (std::size_t i = marked ? 2 : 0; i < masked.size(); ++i)
        if (masked[i] != 0 && masked[i] != reply[i]) __builtin_trap();
    return 0;
}
