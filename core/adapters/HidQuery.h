#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Transport.h"

// The exchange most adapters use: write one output report, then read input reports until one is
// accepted as the answer or the time limit runs out.
namespace Tovra::Core::Adapters::HidQuery {

using AcceptReply = std::function<bool(std::span<const std::uint8_t> reply)>;

// Writes `request` on `output` and returns the first input report read from `input` that `accept`
// takes, or nullopt when none arrived within `timeLimitMs` (-1: no limit). `output` and `input`
// may be the same session. Replies shorter than `inputLength` reach `accept` trimmed to their
// length. Reports the test refuses (other traffic, echoes, pushed events) are skipped; the write
// is never repeated.
//
// Throws: ArgumentOutOfRangeError for a limit below -1 or a negative input length;
// TransportException unchanged from the sessions, and Disconnected ("HID 输入通道已关闭") when
// the input channel closes; OperationCanceledError only when the caller's `stop` was triggered.
std::optional<std::vector<std::uint8_t>> Output(IHidSession& output, IHidSession& input,
                                                std::span<const std::uint8_t> request, int inputLength,
                                                const AcceptReply& accept, const FrameTrace& trace,
                                                std::stop_token stop, int timeLimitMs);

// Per receiver (ids ignoring case, in order of first appearance), its collection when exactly one
// was given, nothing when several were: an ambiguous receiver is refused rather than guessed.
std::vector<HidInterface> UniqueCollections(const std::vector<HidInterface>& collections);

}  // namespace Tovra::Core::Adapters::HidQuery
