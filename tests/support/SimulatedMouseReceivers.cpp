/*
 * Builds frames and HID collection descriptions for the small 2.4 GHz receiver families and
 * installs their answers as rules on simulated collections. The collection helpers set report
 * lengths and, for some families, the declared report-id lists. MouseReceiverTransport checks the
 * ids an endpoint requires against those lists before it passes the open to an inner
 * SimulatedTransport. The Answer helpers register output or feature rules keyed on request hex,
 * and these reply with frames built by CompxFrame, BitMouseFrame or XviFrame.
 */
#include "tests/support/SimulatedMouseReceivers.h"

#include "core/HidReportDescriptor.h"
#include "core/Text.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"

namespace Tovra::Testing {

namespace M = Core::Adapters::MouseBatteryProtocol;
using Core::HidInterface;

namespace {

// ids is a comma-separated list compared as text, entry by entry, with Hex2(id); a list "08,0A"
// declares both 0x08 and 0x0A.
bool Declares(const std::optional<std::string>& ids, std::uint8_t id) {
    if (!ids) return true;  // discovery did not record the list: the open cannot be checked
    // The raw marker declares report id 0 and no other.
    if (*ids == "00(raw)") return id == 0;
    const auto wanted = Core::Hex2(id);
    for (std::size_t start = 0; start <= ids->size();) {
        const auto comma = ids->find(',', start);
        // When no comma remains, substr runs to the end, so the last entry is compared too.
        if (ids->substr(start, comma - start) == wanted) return true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return false;
}

// An absent requirement always passes; otherwise an undeclared id fails the open with IoError
// carrying the descriptor status code.
void Require(const std::optional<std::uint8_t>& required, const std::optional<std::string>& declared) {
    if (required && !Declares(declared, *required))
        throw Core::TransportException(ReadIssue::IoError, "HID 描述符未声明报告 ID " + Core::Hex2(*required), nullptr,
                                       static_cast<int>(Core::HidReportDescriptor::StatusReportDoesNotExist));
}

// Lengths, interface number and report-id lists are left for each caller to set.
HidInterface Collection(std::string receiverId, std::string path, std::uint16_t vendorId, std::uint16_t productId,
                        std::uint16_t usagePage, std::optional<std::uint16_t> usage) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vendorId,
                        .ProductId = productId, .UsagePage = usagePage, .Usage = usage};
}

}  // namespace

ByteVector CompxFrame(std::string_view head) {
    auto frame = Padded(head, M::CompxLength);
    // CompxCheck sees the padded frame before byte 16 is written.
    frame[16] = M::CompxCheck(frame);
    return frame;
}

ByteVector BitMouseFrame(std::string_view body, bool withChecksum) {
    // With a checksum, a 00 placeholder holds byte 1 and the body starts at byte 2; without one,
    // the body starts at byte 1. The body "72 73 01" gives 08 ck 72 73 01 or 08 72 73 01.
    auto frame = Padded(withChecksum ? "08 00 " + std::string(body) : "08 " + std::string(body), M::BitMouseLength);
    if (withChecksum) frame[1] = M::BitMouseCheck(frame);
    return frame;
}

ByteVector XviFrame(std::string_view head) { return Padded(head, M::XviLength); }

HidInterface CompxCollection(std::string receiverId, std::string path, std::uint16_t vendorId, std::uint16_t productId,
                             std::optional<std::uint16_t> usage) {
    auto c = Collection(std::move(receiverId), std::move(path), vendorId, productId, 0xFF02, usage);
    c.InputLength = 17;
    c.OutputLength = 17;
    c.FeatureLength = 0;
    c.InterfaceNumber = 1;
    // These declared lists are what Declares checks a required input or output id against.
    c.InputReportIds = "08";
    c.OutputReportIds = "08";
    return c;
}

HidInterface BitMouseCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                std::uint16_t productId) {
    auto c = Collection(std::move(receiverId), std::move(path), vendorId, productId, 0xFF05, 0x0001);
    c.InputLength = 64;
    c.OutputLength = 64;
    c.FeatureLength = 0;
    c.InterfaceNumber = 1;
    return c;
}

HidInterface XviCollection(std::string receiverId, std::string path, std::uint16_t vendorId, std::uint16_t productId,
                           std::uint8_t interfaceNumber) {
    auto c = Collection(std::move(receiverId), std::move(path), vendorId, productId, 0xFFFF, 0x0000);
    c.InputLength = 0;
    c.OutputLength = 0;
    c.FeatureLength = 65;
    c.InterfaceNumber = interfaceNumber;
    // Only a required feature id of 0 passes MouseReceiverTransport's check on this collection.
    c.FeatureReportIds = "00(raw)";
    return c;
}

HidInterface VendorInputCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                   std::uint16_t productId, std::uint16_t inputLength) {
    auto c = Collection(std::move(receiverId), std::move(path), vendorId, productId, 0xFF01, 0x0001);
    c.InputLength = inputLength;
    c.OutputLength = 0;
    c.FeatureLength = 0;
    c.InterfaceNumber = 2;
    c.InputReportIds = "08";
    return c;
}

std::unique_ptr<Core::IHidSession> MouseReceiverTransport::OpenHid(const HidInterface& endpoint,
                                                                    std::stop_token stop) {
    // All three checks run before the inner open, so an endpoint that fails one never reaches the
    // simulated device.
    Require(endpoint.RequiredInputReportId, endpoint.InputReportIds);
    Require(endpoint.RequiredOutputReportId, endpoint.OutputReportIds);
    Require(endpoint.RequiredFeatureReportId, endpoint.FeatureReportIds);
    return inner_.OpenHid(endpoint, stop);
}

void SimulatedCompxReceiver::Answer(SimulatedHidDevice& device, std::uint8_t percentage, std::uint8_t charge,
                                    bool linked, std::optional<std::pair<std::uint8_t, std::uint8_t>> cidMid) {
    // The values are captured by copy, so the rules stay valid after Answer returns; Answer(rx,
    // 75, 0) replies with 08 04 00 00 00 02 4B 00, padded and checked.
    device.OnOutput("08 04", [=](std::span<const std::uint8_t>) -> std::vector<ByteVector> {
        return std::vector<ByteVector>{CompxFrame("08 04 00 00 00 02 " + Core::Hex2(percentage) + " " + Core::Hex2(charge))};
    });
    device.OnOutput("08 03", [=](std::span<const std::uint8_t>) -> std::vector<ByteVector> {
        return std::vector<ByteVector>{CompxFrame(linked ? "08 03 00 00 00 01 01" : "08 03 00 00 00 01 00")};
    });
    // Without cidMid no rule is installed for 08 10, so the model query gets no reply.
    if (cidMid) {
        device.OnOutput("08 10", [=](std::span<const std::uint8_t>) -> std::vector<ByteVector> {
            return std::vector<ByteVector>{CompxFrame("08 10 00 00 00 02 " + Core::Hex2(cidMid->first) + " " +
                                          Core::Hex2(cidMid->second))};
        });
    }
}

void SimulatedCompxReceiver::AnswerOn(SimulatedHidDevice& asked, SimulatedHidDevice& sibling, std::uint8_t percentage,
                                      std::uint8_t charge) {
    // Only the sibling receives the frame, 5 ms later; the sibling is captured by reference and
    // must outlive the rule.
    asked.OnOutputTimed("08 04", [&sibling, percentage, charge](std::span<const std::uint8_t>) {
        return std::vector{SimulatedHidDevice::TimedFrame{
            CompxFrame("08 04 00 00 00 02 " + Core::Hex2(percentage) + " " + Core::Hex2(charge)), milliseconds(5),
            &sibling}};
    });
}

void SimulatedBitMouseReceiver::Answer(SimulatedHidDevice& device, std::uint8_t level, std::uint8_t charge,
                                       bool withChecksum, int pushesFirst) {
    const auto answer = [=](const char* kind, std::uint8_t value) {
        return [=](std::span<const std::uint8_t>) -> std::vector<ByteVector> {
            // Each matching request gets pushesFirst push frames and then the reply, so the reply
            // is always the last frame.
            std::vector<ByteVector> frames(static_cast<std::size_t>(pushesFirst), BitMouseFrame("72 73 01", withChecksum));
            frames.push_back(BitMouseFrame("72 01 00 00 " + std::string(kind) + " 01 " + Core::Hex2(value), withChecksum));
            return frames;
        };
    };
    // The level and charge replies share one layout and differ only in the kind byte and the
    // value.
    device.OnOutput("08 7D 72 02 00 01 07", answer("07", level));
    device.OnOutput("08 85 72 02 00 01 0F", answer("0F", charge));
}

void SimulatedXviReceiver::Answer(SimulatedHidDevice& device, bool newFamily, std::optional<std::uint8_t> percentage,
                                  std::uint8_t charge) {
    const std::string query = newFamily ? "00 00 00 02 02 00 83" : "00 00 02 8F 01";
    std::string reply;
    // Without a percentage, the reply carries no charge or battery bytes.
    if (!percentage) reply = newFamily ? "00 A4 00 02 02 00 83" : "00 02 02 8F";
    else if (newFamily) reply = "00 A1 00 02 02 00 83 " + Core::Hex2(charge) + " " + Core::Hex2(*percentage);
    else reply = "00 A1 02 8F 00 " + Core::Hex2(charge) + " " + Core::Hex2(*percentage);
    // A feature set of the query hex is answered with the reply padded to a 65-byte frame.
    device.OnSetFeature(query, Hex(XviFrame(reply)));
}

}  // namespace Tovra::Testing
