/*
 * Simulates an HID++ receiver, or a device on a cable or Bluetooth, on a SimulatedTransport. The
 * constructor registers the long collection and, when the shape has one, the short collection, and
 * attaches AnswerLong and AnswerShort as their output handlers. Both handlers take the shared
 * model's mutex, log the raw request through Addressed, and find the device by the request's
 * second byte. They then build replies from that device's feature table, Answers, Registers and
 * error settings. Tests edit the model through Pair, Unpair and Change under the same mutex, and
 * inject unsolicited frames with the Push methods.
 */
#include "tests/support/SimulatedHidppReceiver.h"

#include <algorithm>

namespace Tovra::Testing {

using Core::DeviceInventory;
using Core::HidBus;
using TimedFrame = SimulatedHidDevice::TimedFrame;
namespace LogitechHidppProtocol = Core::Adapters::LogitechHidppProtocol;

// DeviceName always sits at index 4. DeviceInfo is added at index 3 only when a unit id is given,
// so without one a request to index 3 finds no feature and AnswerLong returns feature error 0x02.
SimulatedHidppDevice SimulatedHidppDevice::Hidpp20(std::string name, std::uint8_t type,
                                                   std::optional<std::string> unitId) {
    SimulatedHidppDevice device;
    device.Name = std::move(name);
    device.Type = type;
    device.Feature(HidppFeature::DeviceName, 0x04);
    if (unitId) {
        device.Feature(HidppFeature::DeviceInfo, 0x03);
        // Entity count, unit id (bytes 5..8), transport bits, model ids (bytes 10..15).
        device.Answer(HidppFeature::DeviceInfo, 0, "02 " + *unitId + " 0F 40 82 B0 23 00 00");
    }
    return device;
}

// Appends without checking for duplicates. AnswerLong's lookups by feature id and by index both
// keep overwriting as they scan, so the last matching entry wins.
SimulatedHidppDevice& SimulatedHidppDevice::Feature(HidppFeature feature, std::uint8_t index) {
    Features.emplace_back(feature, index);
    return *this;
}

// A second answer for the same (feature, function) replaces the first.
SimulatedHidppDevice& SimulatedHidppDevice::Answer(HidppFeature feature, std::uint8_t function, std::string payload) {
    Answers[{feature, function}] = std::move(payload);
    return *this;
}

// Function 0 answers with 0F followed by the flags byte in hex, and function 1 answers with the
// status payload.
SimulatedHidppDevice& SimulatedHidppDevice::Unified(std::uint8_t index, std::uint8_t flags, std::string status) {
    Feature(HidppFeature::Unified, index);
    Answer(HidppFeature::Unified, 0, "0F " + Hex(std::vector<std::uint8_t>{flags}));
    return Answer(HidppFeature::Unified, 1, std::move(status));
}

// Battery, Voltage and Adc register only a function-0 answer, so any other function of these
// features gets feature error 0x05.
SimulatedHidppDevice& SimulatedHidppDevice::Battery(std::uint8_t index, std::string status) {
    return Feature(HidppFeature::Battery, index).Answer(HidppFeature::Battery, 0, std::move(status));
}

SimulatedHidppDevice& SimulatedHidppDevice::Voltage(std::uint8_t index, std::string status) {
    return Feature(HidppFeature::Voltage, index).Answer(HidppFeature::Voltage, 0, std::move(status));
}

SimulatedHidppDevice& SimulatedHidppDevice::Adc(std::uint8_t index, std::string status) {
    return Feature(HidppFeature::Adc, index).Answer(HidppFeature::Adc, 0, std::move(status));
}

// --- collections ---------------------------------------------------------------------------------

namespace {

// Every long collection sits on interface 2 with 20-byte input and output reports, and its path is
// the receiver id plus "#long".
HidInterface LongOf(std::string receiverId, std::uint16_t productId, std::optional<std::string> product) {
    return HidInterface{.ReceiverId = receiverId, .Path = receiverId + "#long", .VendorId = 0x046D,
                        .ProductId = productId, .Product = std::move(product), .UsagePage = 0xFF00, .Usage = 0x0002,
                        .InputLength = 20, .OutputLength = 20, .FeatureLength = 0, .InterfaceNumber = 2};
}

// The short collection has a 7-byte input report, and its output length defaults to 7.
HidInterface ShortOf(std::string receiverId, std::uint16_t productId, std::uint16_t outputLength = 7) {
    return HidInterface{.ReceiverId = receiverId, .Path = receiverId + "#short", .VendorId = 0x046D,
                        .ProductId = productId, .UsagePage = 0xFF00, .Usage = 0x0001, .InputLength = 7,
                        .OutputLength = outputLength, .FeatureLength = 0, .InterfaceNumber = 2};
}

}  // namespace

SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Unifying(std::string receiverId) {
    return Receiver(std::move(receiverId), 0xC52B, "USB Receiver");
}

SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Bolt(std::string receiverId) {
    return Receiver(std::move(receiverId), 0xC548, "USB Receiver");
}

SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Lightspeed(std::string receiverId, std::uint16_t productId) {
    return Receiver(std::move(receiverId), productId, "USB Receiver");
}

SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Receiver(std::string receiverId, std::uint16_t productId,
                                                               std::optional<std::string> product) {
    return Shape{LongOf(receiverId, productId, std::move(product)), ShortOf(receiverId, productId)};
}

// Builds exactly the same two collections as Receiver.
SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Cable(std::string receiverId, std::uint16_t productId,
                                                            std::optional<std::string> product) {
    return Shape{LongOf(receiverId, productId, std::move(product)), ShortOf(receiverId, productId)};
}

// A Bluetooth shape has no short collection, so LegacyError and PushConnection fall back to
// 20-byte frames on the long collection, and PushShort and PushDisconnected send nothing.
SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Bluetooth(std::string receiverId, std::uint16_t productId,
                                                                std::uint64_t address) {
    auto collection = LongOf(receiverId, productId, "MX Keys");
    collection.UsagePage = 0xFF43;
    collection.Usage = 0x0202;
    collection.Bus = HidBus::Bluetooth;
    collection.BluetoothHid = true;
    collection.BluetoothAddress = address;
    return Shape{collection, std::nullopt};
}

// Like Bluetooth it is long-only with the same usage page and usage, but it keeps LongOf's bus and
// carries no product string.
SimulatedHidppReceiver::Shape SimulatedHidppReceiver::Headset(std::string receiverId, std::uint16_t productId) {
    auto collection = LongOf(receiverId, productId, std::nullopt);
    collection.UsagePage = 0xFF43;
    collection.Usage = 0x0202;
    return Shape{collection, std::nullopt};
}

// The handlers capture this, so the receiver must outlive any request the transport still
// delivers. long_ and short_ point at the transport's own device objects.
SimulatedHidppReceiver::SimulatedHidppReceiver(SimulatedTransport& transport, Shape shape) : shape_(std::move(shape)) {
    long_ = &transport.AddHid(shape_.Long);
    if (shape_.Short) short_ = &transport.AddHid(*shape_.Short);
    long_->OnOutputTimed("11", [this](std::span<const std::uint8_t> request) { return AnswerLong(request); });
    if (short_)
        short_->OnOutputTimed("10", [this](std::span<const std::uint8_t> request) { return AnswerShort(request); });
}

// Pairing into an occupied slot replaces the device there.
void SimulatedHidppReceiver::Pair(std::uint8_t index, SimulatedHidppDevice device) {
    std::lock_guard lock(model_->Mutex);
    model_->Devices[index] = std::move(device);
}

void SimulatedHidppReceiver::Unpair(std::uint8_t index) {
    std::lock_guard lock(model_->Mutex);
    model_->Devices.erase(index);
}

// map::at throws std::out_of_range for an empty slot. The lock_guard still releases the mutex in
// that case.
void SimulatedHidppReceiver::Change(std::uint8_t index, const std::function<void(SimulatedHidppDevice&)>& change) {
    std::lock_guard lock(model_->Mutex);
    change(model_->Devices.at(index));
}

// Byte 4 is 0x00 for connected and 0x40 for disconnected. Without a short collection the same 7
// bytes are zero-padded to 20 and pushed on the long collection, still beginning 0x10.
void SimulatedHidppReceiver::PushConnection(std::uint8_t slot, bool connected, std::chrono::milliseconds delay) {
    ByteVector frame{0x10, slot, 0x41, 0x04, static_cast<std::uint8_t>(connected ? 0x00 : 0x40), 0x00, 0x00};
    if (short_) short_->PushFrame(std::move(frame), delay);
    else {
        frame.resize(20);
        long_->PushFrame(std::move(frame), delay);
    }
}

// Sent only when a short collection exists; otherwise nothing is pushed.
void SimulatedHidppReceiver::PushDisconnected(std::uint8_t slot, std::chrono::milliseconds delay) {
    ByteVector frame{0x10, slot, 0x40, 0x00, 0x00, 0x00, 0x00};
    if (short_) short_->PushFrame(std::move(frame), delay);
}

void SimulatedHidppReceiver::PushLong(std::string_view hex, std::chrono::milliseconds delay) {
    long_->PushFrame(Padded(hex, 20), delay);
}

void SimulatedHidppReceiver::PushShort(std::string_view hex, std::chrono::milliseconds delay) {
    if (short_) short_->PushFrame(Padded(hex, 7), delay);
}

// The inventory lists the long collection first, then the short one if present.
DeviceInventory SimulatedHidppReceiver::Inventory(std::vector<std::string> warnings) const {
    std::vector<HidInterface> collections{shape_.Long};
    if (shape_.Short) collections.push_back(*shape_.Short);
    return DeviceInventory{.Hid = collections, .Warnings = std::move(warnings)};
}

// Returns a copy taken under the lock, so the caller can read it while handlers keep appending.
std::vector<ByteVector> SimulatedHidppReceiver::Requests() const {
    std::lock_guard lock(model_->Mutex);
    return model_->Requests;
}

void SimulatedHidppReceiver::ClearRequests() {
    std::lock_guard lock(model_->Mutex);
    model_->Requests.clear();
}

// --- answers --------------------------------------------------------------------------------------

TimedFrame SimulatedHidppReceiver::LegacyError(std::span<const std::uint8_t> request, std::uint8_t code,
                                               std::chrono::milliseconds delay) const {
    // Echoes the request's device index, feature/sub-id byte and function byte around 0x8F and the
    // code. For example, request 11 01 00 1A with code 0x08 yields 10 01 8F 00 1A 08 00. The
    // request must hold at least four bytes.
    ByteVector frame{0x10, request[1], 0x8F, request[2], request[3], code, 0x00};
    if (short_) return TimedFrame{std::move(frame), delay, short_};
    frame.resize(20);
    return TimedFrame{std::move(frame), delay, long_};
}

// The caller must hold the model's mutex. Every request is logged, including those to empty slots.
// An empty slot appends an unknown-device error and returns nullptr; a silent device returns
// nullptr with nothing appended, so no reply is sent at all.
const SimulatedHidppDevice* SimulatedHidppReceiver::Addressed(std::span<const std::uint8_t> request,
                                                              std::vector<TimedFrame>& answer) {
    model_->Requests.emplace_back(request.begin(), request.end());
    const auto found = model_->Devices.find(request[1]);
    if (found == model_->Devices.end()) {
        answer.push_back(LegacyError(request, LogitechHidppProtocol::ERR_UnknownDevice, {}));
        return nullptr;
    }
    return found->second.Silent ? nullptr : &found->second;
}

std::vector<TimedFrame> SimulatedHidppReceiver::AnswerLong(std::span<const std::uint8_t> request) {
    std::lock_guard lock(model_->Mutex);
    std::vector<TimedFrame> frames;
    const auto* addressed = Addressed(request, frames);
    if (!addressed) return frames;
    const auto& device = *addressed;
    // Noise frames are padded to 20 bytes and queued before any reply or error, and they are sent
    // even when the reply is withheld.
    for (const auto& noise : device.Noise) frames.push_back(TimedFrame{Padded(noise, 20), device.Delay, long_});
    // A receiver error takes precedence over the HID++ 1.0 flag and over all feature handling.
    if (device.ReceiverError) {
        frames.push_back(LegacyError(request, *device.ReceiverError, device.Delay));
        return frames;
    }
    if (device.Hidpp10) {
        frames.push_back(LegacyError(request, LogitechHidppProtocol::ERR_InvalidSubId, device.Delay));
        return frames;
    }

    // The reply starts as a copy of the request's first four bytes, so the report id, device
    // index, feature index and the whole function byte, including its low nibble, are echoed.
    ByteVector reply(20, 0);
    std::copy_n(request.begin(), 4, reply.begin());
    const std::uint8_t featureIndex = request[2];
    // The function sits in the high nibble: 0x1A gives function 1.
    const std::uint8_t function = request[3] >> 4;
    // A feature error puts 0xFF where the feature index was, then the original feature index, the
    // function byte and the code, padded to 20 bytes.
    const auto featureError = [&](std::uint8_t code) {
        return ByteVector{0x11, request[1], 0xFF, request[2], request[3], code, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    };
    // This is a ping (feature index 0, function 1). Byte 6 echoes the request's byte 6 so the
    // caller can match the reply.
    if (featureIndex == 0 && function == 1) {
        reply[4] = device.Major;
        reply[5] = device.Minor;
        reply[6] = request[6];
    } else if (featureIndex == 0 && function == 0) {
        // The wanted feature id is read big-endian from bytes 4..5. An unknown feature leaves
        // reply[4] at 0.
        const auto wanted = static_cast<HidppFeature>((request[4] << 8) | request[5]);
        for (const auto& [feature, index] : device.Features)
            if (feature == wanted) reply[4] = index;
    } else {
        std::optional<HidppFeature> feature;
        for (const auto& [known, index] : device.Features)
            if (index == featureIndex) feature = known;
        if (!feature) {
            reply = featureError(0x02);
        } else if (device.Withheld.contains({*feature, function})) {
            // A withheld function gets no reply; only noise frames, if any, are returned.
            return frames;
        } else if (*feature == HidppFeature::DeviceName && function == 0) {
            // NameLength lets a test report a length that differs from the actual name.
            reply[4] = device.NameLength.value_or(static_cast<std::uint8_t>(device.Name.size()));
        } else if (*feature == HidppFeature::DeviceName && function == 1) {
            // Copies at most 16 characters starting at the offset in request[4]. With an
            // 11-character name and offset 0, bytes 4..14 are filled and byte 15 stays 0; an
            // offset past the end leaves all zeros.
            for (std::size_t i = 0; i < 16 && request[4] + i < device.Name.size(); ++i)
                reply[4 + i] = static_cast<std::uint8_t>(device.Name[request[4] + i]);
        } else if (*feature == HidppFeature::DeviceName && function == 2) {
            reply[4] = device.Type;
        } else if (const auto answer = device.Answers.find({*feature, function}); answer != device.Answers.end()) {
            // A payload longer than 16 bytes is cut to 16, and a shorter one leaves the remaining
            // bytes zero.
            const auto payload = Bytes(answer->second);
            std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 16), reply.begin() + 4);
        } else {
            // The feature exists but has no scripted answer for this function, so the reply is
            // error 0x05.
            reply = featureError(0x05);
        }
    }
    frames.push_back(TimedFrame{std::move(reply), device.Delay, long_});
    return frames;
}

// Unlike AnswerLong, this path sends no noise frames.
std::vector<TimedFrame> SimulatedHidppReceiver::AnswerShort(std::span<const std::uint8_t> request) {
    std::lock_guard lock(model_->Mutex);
    std::vector<TimedFrame> frames;
    const auto* addressed = Addressed(request, frames);
    if (!addressed) return frames;
    const auto& device = *addressed;
    if (device.ReceiverError) return {LegacyError(request, *device.ReceiverError, device.Delay)};
    const auto reg = device.Registers.find(request[3]);
    // Only a HID++ 1.0 device asked sub-id 0x81 for a known register gets data. A HID++ 1.0 device
    // asked anything else gets error 0x02, and a HID++ 2.0 device gets an invalid-sub-id error for
    // any short request.
    if (!device.Hidpp10 || request[2] != 0x81 || reg == device.Registers.end())
        return {LegacyError(request, device.Hidpp10 ? 0x02 : LogitechHidppProtocol::ERR_InvalidSubId, device.Delay)};
    ByteVector reply{0x10, request[1], 0x81, request[3]};
    const auto payload = Bytes(reg->second);
    reply.insert(reply.end(), payload.begin(), payload.end());
    // Truncates or pads to 7 bytes, so at most three payload bytes follow the register echo.
    reply.resize(7);
    return {TimedFrame{std::move(reply), device.Delay, short_}};
}

}  // namespace Tovra::Testing
