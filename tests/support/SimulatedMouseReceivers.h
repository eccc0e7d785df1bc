#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/DeviceRecords.h"
#include "tests/support/SimulatedTransport.h"

// Simulated receivers of the small brands' 2.4 GHz families (Compx, BitMouse, XVI) and of the
// mice that report their own status, for the receiver-family, passive and Rapoo adapter tests.
//
//   MouseReceiverTransport transport;                      // checks declared report ids at open
//   auto& rx = transport.AddHid(CompxCollection("r1", "p1", 0x373B, 0x101A));
//   SimulatedCompxReceiver::Answer(rx, 75, 0);             // battery 75 %, not charging
namespace Tovra::Testing {

// A Compx frame: the hex head, zero-padded to 17 bytes, with the Compx check value at byte 16.
ByteVector CompxFrame(std::string_view head);
// A 64-byte BitMouse frame: 08, the checksum byte when `withChecksum`, then the body.
ByteVector BitMouseFrame(std::string_view body, bool withChecksum);
// A 65-byte XVI feature report.
ByteVector XviFrame(std::string_view head);

// Collections as the receivers expose them.
Core::HidInterface CompxCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                   std::uint16_t productId, std::optional<std::uint16_t> usage = 0x0002);
Core::HidInterface BitMouseCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                      std::uint16_t productId);
Core::HidInterface XviCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                 std::uint16_t productId, std::uint8_t interfaceNumber = 2);
// Another vendor collection of a receiver: a place where some Compx receivers answer.
Core::HidInterface VendorInputCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                         std::uint16_t productId, std::uint16_t inputLength = 17);

// A SimulatedTransport that refuses, as Windows does, to open a copy that requires a report id
// its collection does not declare (IoError with the HID status 0xC0110010).
class MouseReceiverTransport final : public Core::IReceiverTransport {
public:
    SimulatedHidDevice& AddHid(Core::HidInterface collection) { return inner_.AddHid(std::move(collection)); }
    SimulatedTransport& Inner() { return inner_; }

    std::unique_ptr<Core::IHidSession> OpenHid(const Core::HidInterface& endpoint, std::stop_token stop) override;
    std::unique_ptr<Core::ISerialSession> OpenSerial(const Core::UsbSerialPort& port, int baudRate,
                                                      std::stop_token stop) override {
        return inner_.OpenSerial(port, baudRate, stop);
    }

private:
    SimulatedTransport inner_;
};

// The receivers' answers, installed as rules of a simulated collection.
struct SimulatedCompxReceiver {
    // Battery query answered with the percentage and charge byte; the online query with `linked`;
    // the model query with CID and MID when given.
    static void Answer(SimulatedHidDevice& device, std::uint8_t percentage, std::uint8_t charge, bool linked = true,
                       std::optional<std::pair<std::uint8_t, std::uint8_t>> cidMid = std::nullopt);
    // The battery reply arrives on `sibling` instead of the collection asked.
    static void AnswerOn(SimulatedHidDevice& asked, SimulatedHidDevice& sibling, std::uint8_t percentage,
                         std::uint8_t charge);
};

struct SimulatedBitMouseReceiver {
    // Level and charge queries answered in the given layout; `pushesFirst` push frames come
    // before each reply.
    static void Answer(SimulatedHidDevice& device, std::uint8_t level, std::uint8_t charge, bool withChecksum,
                       int pushesFirst = 0);
};

struct SimulatedXviReceiver {
    // The feature reply after the family's query: battery, or asleep when `percentage` is none.
    static void Answer(SimulatedHidDevice& device, bool newFamily, std::optional<std::uint8_t> percentage,
                       std::uint8_t charge = 0);
};

}  // namespace Tovra::Testing
