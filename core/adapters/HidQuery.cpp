/*
 * Performs one write-then-read exchange over HID sessions and picks one collection per receiver.
 * Output runs every session call on a linked token that trips on either the caller's stop or the
 * time limit, and later tells the two apart by checking the caller's token alone.
 */
#include "core/adapters/HidQuery.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include "core/Errors.h"
#include "core/threading/StopLink.h"
#include "core/Text.h"
#include "core/adapters/StopTimer.h"

namespace Tovra::Core::Adapters::HidQuery {

std::optional<std::vector<std::uint8_t>> Output(IHidSession& output, IHidSession& input,
                                                std::span<const std::uint8_t> request, int inputLength,
                                                const AcceptReply& accept, const FrameTrace& trace,
                                                std::stop_token stop, int timeLimitMs) {
    if (timeLimitMs < -1) throw ArgumentOutOfRangeError("timeLimitMs", "must be -1 or more");
    if (inputLength < 0) throw ArgumentOutOfRangeError("inputLength", "must not be negative");

    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    std::shared_ptr<void> limit;
    if (timeLimitMs >= 0) limit = StopAfter(linked, std::chrono::milliseconds(timeLimitMs));
    const auto token = linked.get_token();

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(inputLength));
    try {
        output.WriteOutput(request, token);
        if (trace) trace(FrameDirection::Sent, request);
        for (;;) {
            if (token.stop_requested()) break;
            const int n = input.ReadInput(buffer, token);
            const auto reply = std::span<const std::uint8_t>(buffer).first(
                static_cast<std::size_t>(std::clamp(n, 0, inputLength)));
            if (trace) trace(FrameDirection::Received, reply);
            // The received frame is traced before this check, so a closed channel still shows its
            // empty read.
            if (n == 0) throw TransportException(ReadIssue::Disconnected, "HID 输入通道已关闭");
            if (accept(reply)) return std::vector<std::uint8_t>(reply.begin(), reply.end());
        }
    } catch (const OperationCanceledError&) {
        // The linked token trips for both causes; only the caller's stop rethrows, while the time
        // limit ends as nullopt.
        if (stop.stop_requested()) throw;
        return std::nullopt;
    }
    if (stop.stop_requested()) throw OperationCanceledError();
    return std::nullopt;
}

std::vector<HidInterface> UniqueCollections(const std::vector<HidInterface>& collections) {
    struct Group {
        const HidInterface* First = nullptr;
        bool Ambiguous = false;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string_view, std::size_t, IgnoreCaseHash, IgnoreCaseEqual> byReceiver;
    for (const auto& collection : collections) {
        // The first sighting stores its group's index; any later one, such as "a" after "A", marks
        // that group ambiguous, so "A", "a", "B" yields only B.
        auto [it, added] = byReceiver.try_emplace(collection.ReceiverId, groups.size());
        if (added) groups.push_back(Group{&collection});
        else groups[it->second].Ambiguous = true;
    }
    std::vector<HidInterface> unique;
    for (const auto& group : groups)
        if (!group.Ambiguous) unique.push_back(*group.First);
    return unique;
}

}  // namespace Tovra::Core::Adapters::HidQuery
