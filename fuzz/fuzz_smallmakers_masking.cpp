#include <cstdint>
#include <span>

#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;

// The masking rules of the split Compx, MCHOSE, extended-peripheral and Finalmouse exchanges over
// any reply: the result keeps the reply's length and reads nothing outside it. Byte 0 picks the
// table row; the MCHOSE mouse rule sees both of its requests.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    namespace D = Diagnostics::DiagnosticPrivacy;
    const auto& models = Adapters::ExtendedPeripheralProtocol::Models();
    const auto& model = models[data[0] % models.size()];
    const HidInterface endpoint{.VendorId = model.VendorId, .ProductId = model.ProductId};
    const std::span<const std::uint8_t> reply(data + 1, size - 1);
    const auto sameLength = [&](const std::vector<std::uint8_t>& masked) {
        if (masked.size() != reply.size()) __builtin_trap();
    };
    sameLength(D::ExtendedPeripheralReply(endpoint, reply));
    sameLength(D::SplitCompxReply(reply));
    sameLength(D::MchoseKbReply(reply));
    sameLength(D::MchoseMouseReply(reply, Adapters::MchoseMouseProtocol::Request(21)));
    sameLength(D::MchoseMouseReply(reply, Adapters::MchoseMouseProtocol::Request(65)));
    const HidInterface ulx{.VendorId = 0x361D, .ProductId = 0x0100};
    sameLength(D::MouseReceiverReply(nullptr, ulx, reply));
    return 0;
}
