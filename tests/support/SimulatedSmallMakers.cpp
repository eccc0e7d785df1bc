/*
 * Builds HID collections and battery reply frames that stand in for several small makers'
 * receivers in tests. Each collection function returns a HidInterface whose vendor, product and
 * report lengths must equal what the code under test opens, because SimulatedTransport::OpenHid
 * rejects a mismatch. Each reply builder fills a fixed-size frame, putting the level, charge and
 * check bytes where that protocol's decoder reads them. SimulatedUlx::Answer and
 * SimulatedSplitCompx::Answer attach rules to devices that were already added to a
 * SimulatedTransport, so that written requests queue these frames as input.
 */
#include "tests/support/SimulatedSmallMakers.h"

#include <numeric>

#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"

namespace Tovra::Testing {

using Core::HidInterface;
namespace X = Core::Adapters::ExtendedPeripheralProtocol;

// No feature report, so only output writes and input reads work on this collection; OpenHid
// refuses an endpoint whose lengths differ from these.
HidInterface UlxCollection(std::string receiverId, std::string path, std::uint16_t productId) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = 0x361D,
                        .ProductId = productId, .UsagePage = 0xFF00, .Usage = 0x0001, .InputLength = 64,
                        .OutputLength = 64, .FeatureLength = 0};
}

// Layout: 05, then the payload count plus two, the code, the payload count, then the payload.
// Example: Reply(0x26, {80, 0, 0}) gives 05 05 26 03 50 00 00.
ByteVector SimulatedUlx::Reply(std::uint8_t code, std::initializer_list<std::uint8_t> payload) {
    ByteVector frame{0x05, static_cast<std::uint8_t>(payload.size() + 2), code,
                     static_cast<std::uint8_t>(payload.size())};
    for (auto byte : payload) frame.push_back(byte);
    return frame;
}

// Installs one output rule per query prefix. Each rule answers every matching write with the same
// fixed frame, or queues nothing when the state field is empty. A Times count set on the device
// beforehand applies only to the first rule added here (the link query).
void SimulatedUlx::Answer(SimulatedHidDevice& device, const State& state) {
    // The frame is captured by value, so each responder owns its copy. An empty optional becomes
    // an empty frame list, and Deliver then queues nothing.
    const auto rule = [&](const char* prefix, std::optional<ByteVector> frame) {
        device.OnOutput(prefix, [frame](std::span<const std::uint8_t>) {
            return frame ? std::vector<ByteVector>{*frame} : std::vector<ByteVector>{};
        });
    };
    const auto one = [](std::uint8_t code, std::optional<std::uint8_t> value) -> std::optional<ByteVector> {
        if (!value) return std::nullopt;
        return Reply(code, {*value});
    };
    rule("04 02 A4", one(0x24, state.Link));
    // The percentage is followed by two zero bytes. For example, Percentage 80 gives 05 05 26 03
    // 50 00 00.
    rule("04 02 A6", state.Percentage ? std::optional(Reply(0x26, {*state.Percentage, 0, 0})) : std::nullopt);
    // The voltage goes low byte first, under reply code 05 even though the request byte is 85. For
    // example, 3700 mV (0x0E74) gives 05 04 05 02 74 0E.
    rule("04 02 85", state.Voltage ? std::optional(Reply(0x05, {static_cast<std::uint8_t>(*state.Voltage & 0xFF),
                                                                 static_cast<std::uint8_t>(*state.Voltage >> 8)}))
                                   : std::nullopt);
    rule("04 02 A5", one(0x25, state.Charging));
}

// The request side of the split pair. It takes only 17-byte feature writes and has no input or
// output reports.
HidInterface SplitCommandCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                    std::uint16_t productId) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vendorId,
                        .ProductId = productId, .UsagePage = 0xFF02, .Usage = 0x0002, .InputLength = 0,
                        .OutputLength = 0, .FeatureLength = 17};
}

// The answer side of the split pair. It has only 17-byte input reads, and frames reach it through
// PushFrame from the command side's rule.
HidInterface SplitReplyCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                  std::uint16_t productId) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vendorId,
                        .ProductId = productId, .UsagePage = 0xFF01, .Usage = 0x0000, .InputLength = 17,
                        .OutputLength = 0, .FeatureLength = 0};
}

// A 17-byte frame with report id 09. Bytes 2–4 and 8–15 stay zero.
ByteVector SimulatedSplitCompx::Reply(std::uint8_t command, std::uint8_t payloadLength, std::uint8_t first,
                                      std::uint8_t second) {
    ByteVector frame(17, 0);
    frame[0] = 0x09;
    frame[1] = command;
    frame[5] = payloadLength;
    frame[6] = first;
    frame[7] = second;
    // The check is computed last, over the whole frame while byte 16 is still zero.
    frame[16] = Core::Adapters::MouseBatteryProtocol::CompxCheck(frame);
    return frame;
}

// Registers a feature-write rule on `command` for writes starting with 08. Byte 1 of the write
// selects the query: 04 queues the battery reply and 03 queues the link reply. The frames go onto
// `reply`'s input queue, and the responder returns nothing, so `command` itself never gets input.
void SimulatedSplitCompx::Answer(SimulatedHidDevice& command, SimulatedHidDevice& reply, std::uint8_t percentage,
                                 std::uint8_t charge, std::optional<bool> online, int noiseFirst) {
    // A pointer is taken because a by-copy capture of the reference would try to copy the device.
    // The reply device must outlive this rule.
    auto* target = &reply;
    command.OnFeatureWriteInput("08", [=](std::span<const std::uint8_t> written) {
        // The noise frames are queued before the answer, so the reader must skip `noiseFirst`
        // unrelated 09 7F reports to reach it.
        for (int i = 0; i < noiseFirst; ++i) target->PushFrame(Bytes("09 7F 01"));
        if (written[1] == 0x04) target->PushFrame(Reply(0x04, 2, percentage, charge));
        // When `online` is empty, the link query gets no answer, and only the noise frames are
        // queued.
        if (written[1] == 0x03 && online) target->PushFrame(Reply(0x03, 1, *online ? 1 : 0));
        return std::vector<ByteVector>{};
    });
}

HidInterface MchoseKbCollection(std::string receiverId, std::string path) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = 0x41E4,
                        .ProductId = 0x2001, .UsagePage = 0xFF02, .Usage = 0x0002, .InputLength = 20,
                        .OutputLength = 20, .FeatureLength = 0};
}

// The percentage goes at byte 5 and byte 6 is fixed at 1. When `withChecksum` is false, byte 19
// stays zero, which gives a frame that fails the decoder's check.
ByteVector MchoseKbReply(std::uint8_t percentage, bool withChecksum) {
    ByteVector frame(20, 0);
    frame[0] = 0x13;
    frame[1] = 0x4A;
    frame[5] = percentage;
    frame[6] = 0x01;
    if (withChecksum) frame[19] = Core::Adapters::MchoseKbProtocol::Checksum(std::span(frame).first(19));
    return frame;
}

HidInterface MchoseMouseCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                   std::uint16_t productId, std::uint16_t featureLength,
                                   std::optional<std::uint8_t> interfaceNumber) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vendorId,
                        .ProductId = productId, .UsagePage = 0xFF01, .Usage = 0x0001, .InputLength = 0,
                        .OutputLength = 0, .FeatureLength = featureLength, .InterfaceNumber = interfaceNumber};
}

// `length` must be at least 13, since bytes up to 12 are written. Percentage and charge are stored
// as their bit complements: 80 (0x50) is stored as 0xAF.
ByteVector MchoseMouseReply(std::uint8_t reportId, std::size_t length, std::uint8_t percentage, std::uint8_t charge) {
    ByteVector frame(length, 0x5A);  // bytes the decoder never reads
    frame[0] = reportId;
    frame[1] = 0xF9;
    frame[2] = 0xC8;  // vendor 0x3837, inverted
    frame[3] = 0xC7;
    frame[11] = static_cast<std::uint8_t>(~percentage);
    frame[12] = static_cast<std::uint8_t>(~charge);
    return frame;
}

// Finds the row for these ids. Unknown ids return a collection with all report lengths zero, no
// interface number, and no page or usage set here. For a known row, the interface number comes
// from the row, and the switch gives each protocol kind its page, usage and input, output and
// feature lengths.
HidInterface ExtendedCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                std::uint16_t productId) {
    using K = Core::Adapters::ExtendedProtocolKind;
    HidInterface c{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vendorId,
                   .ProductId = productId, .InputLength = 0, .OutputLength = 0, .FeatureLength = 0};
    const auto* row = X::Find(vendorId, productId);
    if (!row) return c;
    c.InterfaceNumber = row->InterfaceNumber;
    const auto shape = [&](std::uint16_t page, std::uint16_t usage, std::uint16_t in, std::uint16_t out,
                           std::uint16_t feature) {
        c.UsagePage = page;
        c.Usage = usage;
        c.InputLength = in;
        c.OutputLength = out;
        c.FeatureLength = feature;
    };
    // The shape arguments are, in order, page, usage, input length, output length and feature
    // length. KeychronB3 is the only shape with both an input report and a feature report.
    // Scyrox2E also limits both report directions to id 08.
    switch (row->Protocol) {
        case K::PulsarSonix: shape(0xFF00, 1, 0, 0, 65); break;
        case K::Eweadn30: shape(0xFF01, 0x10, 33, 33, 0); break;
        case K::AjazzV2Max: shape(0xFF02, 1, 33, 33, 0); break;
        case K::AjazzGearHubV5: shape(0xFFFF, 2, 0, 0, 65); break;
        case K::MchoseV3_4D: shape(0xFF01, 1, 64, 64, 0); break;
        case K::AulaF87Kb: shape(0xFF80, 1, 33, 33, 0); break;
        case K::KeychronB3: shape(0xFF60, 0x61, 65, 0, 64); break;
        case K::AudezeMaxwell: shape(0xFF13, 1, 62, 62, 0); break;
        case K::Scyrox2E:
            shape(0xFF00, 1, 64, 64, 0);
            c.InputReportIds = "08";
            c.OutputReportIds = "08";
            break;
    }
    return c;
}

// Padded makes a 65-byte frame from the header, with report id 00 first, and the percentage goes
// at byte 7.
ByteVector PulsarReply(std::uint8_t percentage) {
    auto frame = Padded("00 00 08 81 01 01 00", 65);
    frame[7] = percentage;
    return frame;
}

// The model text is copied from byte 5 before bytes 13 and 14 are written. The frame is 33 bytes,
// so the model can be at most 28 characters.
ByteVector EweadnReply(std::uint8_t percentage, bool charging, std::string_view model) {
    ByteVector frame(33, 0);
    frame[1] = 0x30;
    std::copy(model.begin(), model.end(), frame.begin() + 5);
    frame[13] = charging ? 1 : 0;
    frame[14] = percentage;
    return frame;
}

// Byte 0 is the report id, so the `1 + n` offsets are positions in the payload. The check at
// payload byte 31 is the low byte of the sum of frame bytes 5 through 31. Example: percentage 80
// and charge 1 give a sum of 81, so the check is 0x51.
ByteVector AjazzV2MaxLongReply(std::uint8_t percentage, std::uint8_t chargeByte) {
    ByteVector frame(33, 0);
    const std::uint8_t head[] = {0x10, 0x00, 0x01, 0x0B};
    std::copy(std::begin(head), std::end(head), frame.begin() + 1);
    frame[1 + 13] = percentage;
    frame[1 + 14] = chargeByte;
    frame[1 + 31] = static_cast<std::uint8_t>(std::accumulate(frame.begin() + 5, frame.begin() + 32, 0u));
    return frame;
}

ByteVector MchoseV3Reply(std::uint8_t percentage, std::uint8_t charge, bool awake) {
    ByteVector frame(64, 0);
    frame[0] = 0x4D;
    frame[5] = 0x09;
    frame[7] = 13;
    frame[18] = awake ? 1 : 0;
    frame[19] = charge;
    frame[20] = percentage;
    std::uint8_t check = 0;
    // The check is an XOR over bytes 2 through 20. Example: awake, charge 0, percentage 80 gives
    // 09 ^ 0D ^ 01 ^ 00 ^ 50 = 0x55.
    for (std::size_t i = 2; i <= 20; ++i) check ^= frame[i];
    frame[21] = check;
    return frame;
}

ByteVector AudezeReply(std::uint8_t percentage) {
    auto frame = Padded("07 01 D6 0C 00 00", 62);
    frame[6] = percentage;
    return frame;
}

// The caller picks the length, which must exceed 20. The percentage always sits at byte 20.
ByteVector KeychronReply(std::uint8_t percentage, std::size_t length) {
    auto frame = Padded("B4 06", length);
    frame[20] = percentage;
    return frame;
}

// The product id goes low byte first at bytes 14–15, after the fixed 5A 39 at bytes 12–13. For
// example, 0x1234 becomes 34 12.
ByteVector ScyroxReply(std::uint8_t reportId, std::uint8_t percentage, std::uint8_t charge, std::uint16_t productId) {
    ByteVector frame(64, 0);
    frame[0] = reportId;
    frame[1] = 0x2E;
    frame[4] = percentage;
    frame[5] = charge;
    frame[6] = 1;
    frame[12] = 0x5A;
    frame[13] = 0x39;
    frame[14] = static_cast<std::uint8_t>(productId & 0xFF);
    frame[15] = static_cast<std::uint8_t>(productId >> 8);
    return frame;
}

}  // namespace Tovra::Testing
