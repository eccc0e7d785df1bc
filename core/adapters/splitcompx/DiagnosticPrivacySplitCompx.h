#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The masking rule of the split Compx adapter's replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

std::vector<std::uint8_t> SplitCompxReply(std::span<const std::uint8_t> reply);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
