#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/DeviceRecords.h"

// The masking rule of the Sony INZONE receiver's serial replies in the diagnostic report.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// The receiver's serial replies of one read, concatenated: every well-formed event frame keeps its
// header (a battery answer all of it) with a recomputed checksum; every other byte becomes zero.
// The result has the stream's length.
std::vector<std::uint8_t> SerialReplies(std::span<const std::uint8_t> stream);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
