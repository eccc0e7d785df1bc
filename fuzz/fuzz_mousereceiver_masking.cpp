/*
 * A libFuzzer entry point that masks one arbitrary reply through MouseReceiverReply. The first
 * byte picks both the collection and the adapter, which is none, the receiver adapter or the
 * passive-mouse adapter. The only explicit check is that the masked result keeps the reply's
 * length; reads outside the span are left to the sanitizers.
 */
#include <cstdint>
#include <span>

#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The receiver-family and self-reporting-mouse masking over any reply on collections of every
// family: the masked reply keeps the reply's length and nothing is read outside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The fixed collections span several shapes: 17- and 64-byte output-report collections, two
    // 65-byte feature collections on interface 2, a 5-byte input-only collection, and the 17-byte
    // shape under a further product id.
    static const HidInterface collections[] = {
        {.VendorId = 0x373B, .ProductId = 0x101A, .UsagePage = 0xFF02, .Usage = 0x0002, .InputLength = 17,
         .OutputLength = 17, .FeatureLength = 0},
        {.VendorId = 0x373B, .ProductId = 0x1216, .UsagePage = 0xFF05, .Usage = 0x0001, .InputLength = 64,
         .OutputLength = 64, .FeatureLength = 0},
        {.VendorId = 0x33E4, .ProductId = 0x3917, .UsagePage = 0xFFFF, .Usage = 0x0000, .InputLength = 0,
         .OutputLength = 0, .FeatureLength = 65, .InterfaceNumber = 2},
        {.VendorId = 0x33E4, .ProductId = 0x3817, .UsagePage = 0xFFFF, .Usage = 0x0000, .InputLength = 0,
         .OutputLength = 0, .FeatureLength = 65, .InterfaceNumber = 2},
        {.VendorId = 0x1D57, .ProductId = 0xFA60, .UsagePage = 0x000A, .Usage = 0x0000, .InputLength = 5,
         .InterfaceNumber = 2},
        {.VendorId = 0x33E4, .ProductId = 0x9999, .UsagePage = 0xFF02, .Usage = 0x0002, .InputLength = 17,
         .OutputLength = 17},
    };
    // Both adapters are static, so they are built once per process; the passive adapter gets a
    // zero duration.
    static Adapters::MouseReceiverAdapter receiver;
    static Adapters::PassiveMouseAdapter passive(std::chrono::milliseconds(0));
    const Adapters::IDeviceAdapter* adapters[] = {nullptr, &receiver, &passive};
    // Both picks come from data[0]. The remainder by 6 selects the collection, and the quotient
    // modulo 3 selects the adapter. For example, 20 gives collection 2, and 20 / 6 = 3, 3 % 3 = 0,
    // which is nullptr.
    const auto& endpoint = collections[data[0] % std::size(collections)];
    const auto* adapter = adapters[(data[0] / std::size(collections)) % std::size(adapters)];
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    const auto masked = Diagnostics::DiagnosticPrivacy::MouseReceiverReply(adapter, endpoint, reply);
    if (masked.size() != reply.size()) __builtin_trap();
    return 0;
}
