#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The masking rules of the MCHOSE adapters' replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The mouse rule needs the request, which names the report.
std::vector<std::uint8_t> MchoseMouseReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request);
std::vector<std::uint8_t> MchoseKbReply(std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
