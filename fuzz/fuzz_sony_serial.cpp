#include <cstdint>
#include <span>
#include <vector>

#include "core/adapters/sony/SonyEventStream.h"
#include "core/adapters/sony/SonyProtocol.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

using namespace Tovra::Core;
namespace S = Adapters::SonyProtocol;

// The INZONE stream reassembly, frame tests and serial masking over any byte stream, fed in reads
// of any size: every frame taken out is a valid event, every byte is traced exactly once, and
// the masked stream keeps the stream's length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = data[0] % 32 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    std::size_t traced = 0;
    Adapters::SonyEventStream events(
        [&](FrameDirection, std::span<const std::uint8_t> frame) { traced += frame.size(); });
    std::vector<std::uint8_t> frame;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const auto piece = stream.subspan(at, std::min(chunk, stream.size() - at));
        events.Pending().insert(events.Pending().end(), piece.begin(), piece.end());
        while (events.TryRead(frame)) {
            if (!S::IsEvent(frame)) __builtin_trap();
            for (int query : {0, 1, 2}) (void)S::IsReply(frame, query);
            (void)S::TryBattery(frame);
        }
    }
    events.FlushTrace();
    if (traced != stream.size() || !events.Pending().empty()) __builtin_trap();

    (void)S::HasEventHeader(stream);
    (void)S::IsEvent(stream);
    (void)S::TryBattery(stream);
    if (Diagnostics::DiagnosticPrivacy::SerialReplies(stream).size() != stream.size()) __builtin_trap();
    return 0;
}
