/*
 * Masks a concatenated stream of Sony event frames in place of a zeroed copy. A frame's length is
 * its byte at offset 2 plus 3, so 5 there gives 8 bytes. A position where no event frame fits
 * advances one byte to resync. Decoded battery frames are copied whole. Replies keep 11 header
 * bytes and other events 6, each with a recomputed checksum in its last byte.
 */
#include <algorithm>

#include "core/adapters/sony/DiagnosticPrivacySony.h"
#include "core/adapters/sony/SonyProtocol.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

std::vector<std::uint8_t> SerialReplies(std::span<const std::uint8_t> stream) {
    namespace S = Adapters::SonyProtocol;
    std::vector<std::uint8_t> result(stream.size(), 0);
    std::size_t b = 0;
    while (b + 3 <= stream.size()) {
        const std::size_t length = stream[b + 2] + 3u;
        // Bytes skipped while resyncing stay zero in the result.
        if (b + length > stream.size() || !S::IsEvent(stream.subspan(b, length))) {
            ++b;
            continue;
        }
        const auto frame = stream.subspan(b, length);
        const auto out = std::span<std::uint8_t>(result).subspan(b, length);
        if (S::TryBattery(frame)) {
            std::copy(frame.begin(), frame.end(), out.begin());
        } else {
            const bool batteryReply = S::IsReply(frame, S::QUERY_Battery);
            const bool reply = batteryReply || S::IsReply(frame, 0) || S::IsReply(frame, 1);
            const std::size_t kept = reply ? 11 : 6;
            std::copy_n(frame.begin(), kept, out.begin());
            // A battery answer the decoder refused keeps its shape but not its fields.
            if (batteryReply && length == S::BatteryReplyLength) out[11] = 0xFF;
            out.back() = S::EventChecksum(out);
        }
        b += length;
    }
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
