/*
 * Builds simulated vendor HID collections on a SimulatedTransport and registers handlers that
 * answer their battery queries from the simulator's public fields. The keyboard, the mouse and
 * each receiver page answer output reports: the handler gets the request and returns the frames to
 * deliver, reading the fields at that moment, so a test may change them between reads. The headset
 * answers feature reports instead, set once through Answers and Idle. Each simulator keeps the
 * pointer AddHid returned, and the handlers capture this, so the simulator must stay at one
 * address while the transport can still call them.
 */
#include "tests/support/SimulatedAsus.h"

#include <algorithm>
#include <stdexcept>

#include "core/Text.h"
#include "core/adapters/asus/AsusHidProtocol.h"

namespace Tovra::Testing {

namespace P = Core::Adapters::AsusHidProtocol;

namespace {

// Keeps only the low eight bits: Byte(300) is 44.
std::uint8_t Byte(int value) {
    return static_cast<std::uint8_t>(value);
}

// False when data is shorter than the prefix; an empty prefix matches anything.
bool Begins(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// An ASUS vendor collection (usage 1): `reportLength` for input and output, `featureLength` for features.
Core::HidInterface AsusCollection(const std::string& receiverId, const std::string& name, std::uint16_t productId,
                                  std::uint16_t usagePage, std::uint16_t reportLength, std::uint16_t featureLength,
                                  std::uint8_t interfaceNumber) {
    // The path is the receiver id, '#' and the name, so collections that share a receiver stay
    // distinct.
    return Core::HidInterface{.ReceiverId = receiverId,
                              .Path = receiverId + "#" + name,
                              .VendorId = 0x0B05,
                              .ProductId = productId,
                              .UsagePage = usagePage,
                              .Usage = 1,
                              .InputLength = reportLength,
                              .OutputLength = reportLength,
                              .FeatureLength = featureLength,
                              .InterfaceNumber = interfaceNumber};
}

// Command byte at `o`: 12 01, the level at o+5 (or o+10 for the late layout), charging at o+8.
ByteVector KeyboardReply(std::uint8_t reportId, bool withReportId, std::optional<int> level, bool charging,
                         bool lateLayout) {
    // o shifts every offset by one when the report id leads: with it the reply is 13 bytes, with
    // the level at index 6 (11 in the late layout) and charging at 9.
    const std::size_t o = withReportId ? 1 : 0;
    ByteVector reply(o + 12, 0);
    if (withReportId) reply[0] = reportId;
    // A missing level gives the standby answer FF AA in place of the command, with the rest zero.
    if (!level) {
        reply[o] = 0xFF;
        reply[o + 1] = 0xAA;
        return reply;
    }
    reply[o] = 0x12;
    reply[o + 1] = 0x01;
    reply[o + (lateLayout ? 10 : 5)] = Byte(*level);
    reply[o + 8] = charging ? 1 : 0;
    return reply;
}

// Report id, 12 07, the value at +4 after the command byte, charging at +9; only the report id
// (then zeros) when the mouse sleeps.
ByteVector MouseReply(std::uint8_t reportId, std::optional<int> value, bool charging) {
    // Always 11 bytes: command at 1 and 2, value at 5 (command + 4), charging at 10 (command + 9).
    ByteVector reply(11, 0);
    reply[0] = reportId;
    if (!value) return reply;
    reply[1] = 0x12;
    reply[2] = 0x07;
    reply[5] = Byte(*value);
    reply[10] = charging ? 1 : 0;
    return reply;
}

}  // namespace

Core::HidInterface SimulatedAsusKeyboard::Collection(std::string receiverId, std::uint16_t productId) {
    // Page FF00, 65-byte input and output, no feature report, interface 1.
    return AsusCollection(receiverId, "kb", productId, 0xFF00, 65, 0, 1);
}

SimulatedAsusKeyboard::SimulatedAsusKeyboard(SimulatedTransport& transport, std::string receiverId,
                                             std::uint16_t productId)
    : device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {
    // The reply carries report id 0x00 unless WithoutReportId drops it; Silent queues nothing.
    device_->OnOutput("00 12 01", [this](std::span<const std::uint8_t>) {
        if (Silent) return std::vector<ByteVector>{};
        return std::vector<ByteVector>{KeyboardReply(0x00, !WithoutReportId, Level, Charging, LateLayout)};
    });
}

Core::HidInterface SimulatedAsusMouse::Collection(std::string receiverId, std::uint16_t productId) {
    // An unknown product id throws before AddHid runs, so nothing is added to the transport.
    const auto* model = P::FindMouse(productId);
    if (!model) throw std::invalid_argument("no ASUS mouse for this product id");
    // A model with report id 3 gets 64-byte reports; one with report id 0 gets 65.
    const std::uint16_t length = model->ReportId != 0 ? 64 : 65;
    return AsusCollection(receiverId, "mouse", productId, model->UsagePage.value_or(0xFF00), length, 0,
                          model->InterfaceNumber);
}

SimulatedAsusMouse::SimulatedAsusMouse(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId)
    : device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {
    // Collection already threw for unknown ids during member initialisation, so FindMouse here
    // finds a row.
    const auto reportId = P::FindMouse(productId)->ReportId;
    // The empty pattern hands every output to the handler, which answers only requests beginning
    // with the model's report id and 12 07.
    device_->OnOutput("", [this, reportId](std::span<const std::uint8_t> request) {
        if (Silent || !Begins(request, {reportId, 0x12, 0x07})) return std::vector<ByteVector>{};
        return std::vector<ByteVector>{MouseReply(reportId, Value, Charging)};
    });
}

Core::HidInterface SimulatedAsusHeadset::Collection(std::string receiverId, std::uint16_t productId) {
    // No input or output reports; a 64-byte feature report with id FF on interface 3.
    auto collection = AsusCollection(receiverId, "headset", productId, 0xFF00, 0, 64, 3);
    collection.FeatureReportIds = "FF";
    return collection;
}

std::string SimulatedAsusHeadset::Frame(int millivolts, bool chargeFlag, bool withReportId) {
    ByteVector frame(withReportId ? 13 : 12, 0);
    const std::size_t o = withReportId ? 1 : 0;
    if (withReportId) frame[0] = 0xFF;
    frame[o] = 0x1B;
    frame[o + 8] = chargeFlag ? 0x0A : 0x00;
    // Millivolts go little-endian: 3900 (0x0F3C) writes 3C at o+10 and 0F at o+11; values above
    // 65535 lose their high bits.
    frame[o + 10] = Byte(millivolts & 0xFF);
    frame[o + 11] = Byte(millivolts >> 8);
    return Hex(frame);
}

SimulatedAsusHeadset::SimulatedAsusHeadset(SimulatedTransport& transport, std::string receiverId,
                                           std::uint16_t productId)
    : device_(&transport.AddHid(Collection(std::move(receiverId), productId))) {}

void SimulatedAsusHeadset::Answers(const std::string& frame) {
    // Binds the frame to a set-feature carrying the protocol's request bytes, written as hex.
    device_->OnSetFeature(Hex(P::StrixGoRequest), frame);
}

void SimulatedAsusHeadset::Idle(const std::string& frame) {
    device_->OnFeature(0xFF, frame);
}

Core::HidInterface SimulatedAsusOmni::Collection(std::string receiverId, std::uint16_t usagePage) {
    // The page's four hex digits name the path, so each page gets its own collection on the same
    // receiver.
    return AsusCollection(receiverId, Core::Hex4(usagePage), 0x1ACE, usagePage, 64, 0, 2);
}

SimulatedAsusOmni::SimulatedAsusOmni(SimulatedTransport& transport, std::string receiverId,
                                     std::vector<std::uint16_t> usagePages) {
    for (const auto page : usagePages) {
        // collections_ is filled in page order, so Collections() returns exactly what was added.
        collections_.push_back(Collection(receiverId, page));
        auto& device = transport.AddHid(collections_.back());
        devices_.emplace_back(page, &device);
        device.OnOutput("", [this, page](std::span<const std::uint8_t> request) {
            std::vector<ByteVector> frames;
            // Each page's handler checks its own page; a page outside FF00, FF01 and FF02 never
            // answers.
            if (page == 0xFF02 && Begins(request, {0x01, 0xA0}) && !PairListSilent) {
                ByteVector reply{0x01, 0xA0};
                // Size 5 + 4n + 4: with the two default ids the reply is 17 bytes, with 0x1B65
                // landing as 65 1B at indices 5 and 6, then four trailing zeros.
                reply.resize(5 + 4 * Paired.size() + 4, 0);
                for (std::size_t i = 0; i < Paired.size(); ++i) {
                    reply[5 + 4 * i] = Byte(Paired[i] & 0xFF);
                    reply[6 + 4 * i] = Byte(Paired[i] >> 8);
                }
                frames.push_back(reply);
            }
            if (page == 0xFF01 && Begins(request, {0x03, 0x12, 0x07}) && MouseLevel)
                frames.push_back(MouseReply(0x03, MouseLevel, MouseCharging));
            if (page == 0xFF00 && Begins(request, {0x02, 0x12, 0x01}) && KeyboardLevel)
                frames.push_back(KeyboardReply(0x02, true, KeyboardLevel, KeyboardCharging, KeyboardLateLayout));
            return frames;
        });
    }
}

// Linear search: nullptr for a page not given to the constructor, and the first entry if a page
// was given twice.
SimulatedHidDevice* SimulatedAsusOmni::Device(std::uint16_t usagePage) {
    for (auto& [page, device] : devices_)
        if (page == usagePage) return device;
    return nullptr;
}

}  // namespace Tovra::Testing
