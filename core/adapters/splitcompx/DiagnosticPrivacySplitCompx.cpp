#include "core/adapters/splitcompx/DiagnosticPrivacySplitCompx.h"

#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

// A reply keeps only the bytes its decoder reads, and its check byte recomputed over them, so the
// masked frame still decodes.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

std::vector<std::uint8_t> SplitCompxReply(std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    namespace P = Adapters::SplitCompxProtocol;
    if (!P::TryDecodeBattery(reply) && !P::TryDecodeLink(reply)) return result;
    CopyRange(reply, result, 0, 7);
    if (result.size() > 16) result[16] = Adapters::MouseBatteryProtocol::CompxCheck(result);
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
