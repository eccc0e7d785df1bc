/*
 * Builds the byte frames and port description of a simulated INZONE receiver and installs its
 * scripted answers on a SimulatedTransport serial device. Event wraps any payload in a fixed
 * six-byte header plus a trailing checksum, and Reply and BatteryReply feed it fixed payloads.
 * AnswersBattery turns those frames into hex chunks and hands them to Answers, which installs one
 * write rule per encoded query.
 */
#include "tests/support/SimulatedInzone.h"

#include "core/adapters/sony/SonyProtocol.h"

namespace Tovra::Testing {

namespace S = Core::Adapters::SonyProtocol;

UsbSerialPort SimulatedInzone::Port(std::string receiverId, std::string path) {
    // An empty path is replaced by one ending in the receiver id, so ports built with different
    // ids get different paths.
    if (path.empty()) path = "\\\\?\\usb#vid_054c&pid_0e53&mi_06#" + receiverId;
    return UsbSerialPort{.ReceiverId = receiverId, .Path = path, .PortName = "COM7",
                         .HardwareIds = {"USB\\VID_054C&PID_0E53&REV_0100&MI_06", "USB\\VID_054C&PID_0E53&MI_06"}};
}

ByteVector SimulatedInzone::Event(const ByteVector& payload) {
    // Sized once and filled in place: g++ 12 in Release misreads an insert after a braced list as
    // an overflow.
    ByteVector frame(payload.size() + 7, 0);
    // Byte 2 counts the payload plus four: a 6-byte payload gives 10 here and a 13-byte frame (6
    // header bytes, 6 payload bytes, 1 checksum byte).
    const std::uint8_t header[] = {0x04, 0xFF, static_cast<std::uint8_t>(payload.size() + 4), 0x00, 0x96, 0xC3};
    for (std::size_t i = 0; i < std::size(header); ++i) frame[i] = header[i];
    for (std::size_t i = 0; i < payload.size(); ++i) frame[6 + i] = payload[i];
    // The checksum is taken while the last byte is still zero, then written over it.
    frame.back() = S::EventChecksum(frame);
    return frame;
}

ByteVector SimulatedInzone::Reply(int query) {
    return query == 0 ? Event({0x12, 0x01, 0x10, 0x01, 0x00, 0x00}) : Event({0x14, 0x02, 0x10, 0x01, 0x00, 0x00});
}

ByteVector SimulatedInzone::BatteryReply(std::uint8_t charging, std::uint8_t percentage) {
    return Event({0x14, 0x04, 0x10, 0x01, 0x00, charging, percentage});
}

SimulatedInzone::SimulatedInzone(SimulatedTransport& transport, UsbSerialPort port)
    : device_(&transport.AddSerial(std::move(port))) {
    device_->ReadTimeout(std::chrono::milliseconds(10));
}

SimulatedInzone& SimulatedInzone::Answers(std::vector<std::string> query0, std::vector<std::string> query1,
                                          std::vector<std::string> query2) {
    const auto prefix = [](int q) { return Hex(S::Encode(q)); };
    device_->OnWrite(prefix(0), std::move(query0));
    device_->OnWrite(prefix(1), std::move(query1));
    device_->OnWrite(prefix(2), std::move(query2));
    return *this;
}

SimulatedInzone& SimulatedInzone::AnswersBattery(const ByteVector& battery, std::size_t splitAt, std::string garbage) {
    std::vector<std::string> chunks;
    const std::span<const std::uint8_t> bytes(battery);
    // A splitAt of 0, or one at or past the end, gives a single chunk; a 14-byte battery frame
    // split at 5 gives chunks of 5 and 9 bytes, and the garbage goes only before the first.
    if (splitAt > 0 && splitAt < bytes.size()) {
        chunks = {garbage + Hex(bytes.first(splitAt)), Hex(bytes.subspan(splitAt))};
    } else {
        chunks = {garbage + Hex(bytes)};
    }
    // Queries 0 and 1 always get the well-formed preamble replies, so only the third query's
    // answer varies.
    return Answers({Hex(Reply(0))}, {Hex(Reply(1))}, std::move(chunks));
}

}  // namespace Tovra::Testing
