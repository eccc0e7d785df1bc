/*
 * Simulates two Razer protocols on HID collections: the feature-report device, and BlackShark
 * headsets that answer either by feature report or by output and input frames. Each constructor
 * registers a catch-all rule that calls back into the object. Tests steer the answers through its
 * public fields and scripts, which are read at each request.
 */
#include "tests/support/SimulatedRazer.h"

#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"

namespace Tovra::Testing {

namespace P = Core::Adapters::RazerFeatureProtocol;
namespace H = Core::Adapters::RazerHeadsetProtocol;

HidInterface SimulatedRazerFeatureDevice::Collection(std::string receiverId, std::uint16_t productId) {
    // An unknown product gives a null model and interface 0.
    const auto* model = P::Find(productId);
    return HidInterface{.ReceiverId = receiverId, .Path = receiverId + "#razer-90b", .VendorId = 0x1532,
                        .ProductId = productId, .UsagePage = 0xFF00, .Usage = 0x0001, .InputLength = 0,
                        .OutputLength = 0, .FeatureLength = 91,
                        .InterfaceNumber = model ? model->InterfaceNumber : std::uint8_t{0}};
}

ByteVector SimulatedRazerFeatureDevice::Report(std::uint8_t status, std::uint8_t transactionId, std::uint8_t command,
                                               std::uint8_t value) {
    ByteVector report(P::ReportLength, 0);
    report[1] = status;
    report[2] = transactionId;
    report[6] = 0x02;
    report[7] = P::CommandClass;
    report[8] = command;
    report[10] = value;
    // The checksum is computed last, after every other byte is in place.
    report[89] = P::Checksum(report);
    return report;
}

SimulatedRazerFeatureDevice::SimulatedRazerFeatureDevice(SimulatedTransport& transport, std::string receiverId,
                                                         std::uint16_t productId)
    : model_(P::Find(productId)), device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {
    device_->OnSetFeature("", [this](std::span<const std::uint8_t> request) { return Respond(request); });
}

std::vector<ByteVector> SimulatedRazerFeatureDevice::Respond(std::span<const std::uint8_t> request) {
    // A request of any other length gets no reply.
    if (request.size() != P::ReportLength) return {};
    const std::uint8_t command = request[8];
    // Charging-state requests consume ChargingScript; every other command consumes LevelScript.
    auto& script = command == P::CMD_ChargingState ? ChargingScript : LevelScript;
    // One entry is used per request, and an empty script always answers Success.
    const auto answer = script.empty() ? Answer::Success : script.front();
    if (!script.empty()) script.pop_front();
    const std::uint8_t value = command == P::CMD_ChargingState ? ChargingValue : Level;
    const std::uint8_t tid = model_->TransactionId;
    switch (answer) {
        case Answer::Success: return {Report(P::STATUS_Success, tid, command, value)};
        case Answer::Busy: return {Report(P::STATUS_Busy, tid, command, 0)};
        case Answer::Foreign:
            // The transaction id is swapped for the other one: 0x3F becomes 0x1F, and any other
            // id, such as 0x1F, becomes 0x3F.
            return {Report(P::STATUS_Success, static_cast<std::uint8_t>(tid == 0x3F ? 0x1F : 0x3F), command, 0x55)};
        case Answer::BadChecksum: {
            auto report = Report(P::STATUS_Success, tid, command, value);
            // Flipping the low bit leaves the other bytes intact, so only the checksum no longer
            // matches.
            report[89] ^= 0x01;
            return {report};
        }
        case Answer::Zeros: return {ByteVector(P::ReportLength, 0)};
        case Answer::NoResponse: return {Report(P::STATUS_NoResponse, tid, command, 0)};
        case Answer::Failure: return {Report(P::STATUS_Failure, tid, command, 0)};
        case Answer::Unsupported: return {Report(P::STATUS_NotSupported, tid, command, 0)};
    }
    // Reached only for an Answer value outside the cases above.
    return {};
}

HidInterface SimulatedBlackShark::Collection(std::string receiverId, std::uint16_t productId) {
    HidInterface c{.ReceiverId = receiverId, .Path = receiverId + "#blackshark", .VendorId = 0x1532,
                   .ProductId = productId};
    // The 2020 model uses 64-byte feature reports on interface 3; the others use 64-byte input and
    // output reports, on interface 3 for V2HyperSpeed and interface 5 otherwise.
    if (productId == H::PID_V2Pro2020) {
        c.UsagePage = 0xFF00;
        c.Usage = 0x0001;
        c.InputLength = 0;
        c.OutputLength = 0;
        c.FeatureLength = 64;
        c.InterfaceNumber = 3;
    } else {
        c.UsagePage = 0xFF14;
        c.Usage = 0x0001;
        c.InputLength = 64;
        c.OutputLength = 64;
        c.FeatureLength = 0;
        c.InterfaceNumber = static_cast<std::uint8_t>(productId == H::PID_V2HyperSpeed ? 3 : 5);
    }
    return c;
}

ByteVector SimulatedBlackShark::NoNewReply2020() { return Padded("FF 01 00 FE 12 04 1F 08 05", 64); }

ByteVector SimulatedBlackShark::Status2020(std::uint8_t state, std::uint16_t raw, std::uint8_t level) {
    auto reply = Padded("FF 0F 05 FE 12 04 1F 08 05", 64);
    reply[11] = state;
    reply[12] = static_cast<std::uint8_t>(raw >> 8);
    // raw is written high byte first: 0x0F3C becomes 0F at byte 12 and 3C at byte 13.
    reply[13] = static_cast<std::uint8_t>(raw);
    reply[14] = level;
    return reply;
}

SimulatedBlackShark::SimulatedBlackShark(SimulatedTransport& transport, std::string receiverId,
                                         std::uint16_t productId)
    : productId_(productId), device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {
    // The 2020 rule returns Replies2020 as it stands when the request arrives, whatever the
    // request holds.
    if (productId == H::PID_V2Pro2020)
        device_->OnSetFeature("", [this](std::span<const std::uint8_t>) { return Replies2020; });
    else
        device_->OnOutput("", [this](std::span<const std::uint8_t> request) { return AnswerMediaTek(request); });
}

std::vector<ByteVector> SimulatedBlackShark::AnswerMediaTek(std::span<const std::uint8_t> request) const {
    std::vector<ByteVector> frames;
    // The garbage frame is sent even when the command is unknown.
    if (Garbage) frames.push_back(Padded(*Garbage, 64));
    std::optional<std::uint8_t> value;
    switch (request[10]) {
        case H::CMD_Link: value = Link; break;
        case H::CMD_Battery: value = Battery; break;
        case H::CMD_Charging: value = Charging; break;
        default: break;
    }
    // An unknown command or a cleared field gives only the garbage frame, if there is one.
    if (!value) return frames;
    ByteVector reply(64, 0);
    reply[0] = 0x02;
    reply[1] = 0x02;
    // Bytes 2, 9 and 10 echo the request, and byte 12 counts the one value byte that follows at
    // byte 13.
    reply[2] = request[2];
    reply[6] = 1 + 4;
    reply[8] = productId_ == H::PID_V2HyperSpeed ? 0x80 : 0x00;
    reply[9] = request[9];
    reply[10] = request[10];
    reply[11] = 0x01;
    reply[12] = 1;
    reply[13] = *value;
    // A non-negative ChecksumStart overrides the per-model start, which is 1 for V2HyperSpeed and
    // 0 otherwise.
    const int start = ChecksumStart >= 0 ? ChecksumStart : (productId_ == H::PID_V2HyperSpeed ? 1 : 0);
    reply[62] = H::Checksum(reply, start);
    frames.push_back(reply);
    return frames;
}

}  // namespace Tovra::Testing
