/*
 * Masks Razer replies for the diagnostic report. A zero-filled copy the size of the reply receives
 * only the ranges the decoders read. The checksum byte is then recomputed over the masked copy, so
 * the frame still decodes. RazerReply chooses the rule by the adapter's dynamic type.
 */
#include <optional>

#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/razer/DiagnosticPrivacyRazer.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

// Keeps the header (and the value of a success) of a 90-byte report answering our query, or the
// header of another program's report, which is what shows a busy channel.
std::vector<std::uint8_t> FeatureReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                       std::span<const std::uint8_t> request) {
    namespace P = Adapters::RazerFeatureProtocol;
    std::vector<std::uint8_t> result(reply.size(), 0);
    const auto* model = P::Find(endpoint.ProductId);
    // A request of another length, or a product that has no model row, gives an all-zero result.
    if (request.size() != P::ReportLength || !model) return result;
    // The command is read from byte 8 of our own request, so decoding checks the reply against
    // what was actually asked.
    const std::uint8_t command = request[8];
    // A success keeps the value bytes as well as the header, while any other decoded status keeps
    // only the header.
    if (const auto decoded = P::TryDecode(reply, *model, command))
        CopyRange(reply, result, 0, decoded->Status == P::STATUS_Success ? 10 : 8);
    else if (P::IsForeignReply(reply, *model, command))
        CopyRange(reply, result, 0, 8);
    else
        return result;
    // Both decoders accept only 91-byte replies, so the checksum's place is inside the result.
    result[89] = P::Checksum(result);
    return result;
}

std::vector<std::uint8_t> HeadsetReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                       std::span<const std::uint8_t> request) {
    namespace H = Adapters::RazerHeadsetProtocol;
    std::vector<std::uint8_t> result(reply.size(), 0);
    if (!endpoint.ProductId) return result;
    if (*endpoint.ProductId == H::PID_V2Pro2020) {
        const auto decoded = H::TryDecodeBlackShark2020(reply);
        if (!decoded) return result;
        CopyRange(reply, result, 0, 8);
        // Bytes 11 to 14 are dropped only when the decoder reports the headset off and byte 1 is
        // not 0x0F.
        if (!(decoded->Off && reply[1] != 0x0F)) CopyRange(reply, result, 11, 14);
        return result;
    }
    const auto decoded = H::TryMediaTek(reply, request, *endpoint.ProductId);
    if (!decoded) return result;
    CopyRange(reply, result, 0, 2);
    CopyRange(reply, result, 6, 6);
    CopyRange(reply, result, 8, 13);
    // The checksum starts where the decoder says it does, so it covers the same bytes the decoder
    // checked.
    result[62] = H::Checksum(result, decoded->ChecksumStart);
    return result;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> RazerReply(const Adapters::IDeviceAdapter* adapter,
                                                    const HidInterface& endpoint, std::span<const std::uint8_t> reply,
                                                    std::span<const std::uint8_t> request) {
    // A null adapter fails both casts and yields nullopt.
    if (dynamic_cast<const Adapters::RazerFeatureAdapter*>(adapter)) return FeatureReply(endpoint, reply, request);
    if (dynamic_cast<const Adapters::RazerHeadsetAdapter*>(adapter)) return HeadsetReply(endpoint, reply, request);
    return std::nullopt;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
