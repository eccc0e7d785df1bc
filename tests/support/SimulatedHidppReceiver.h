#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/logitech/HidppProtocol.h"
#include "tests/support/SimulatedTransport.h"

// A Logitech HID++ receiver (Unifying, Bolt, LIGHTSPEED) with devices paired in slots 1..6, or a
// device on a cable or on Bluetooth (device index 0xFF), answering the way the firmware does:
//
//   - the long collection (report 0x11, 20 bytes) takes HID++ 2.0 requests; HID++ 1.0 errors to
//     them arrive as short reports on the short collection (report 0x10, 7 bytes) when there is
//     one, else as 20-byte frames beginning 0x10 on the long collection;
//   - a ping to an empty slot is answered with HID++ 1.0 error 8, a paired device that cannot be
//     reached with error 4; a HID++ 1.0 device answers the ping with error 1 and reads registers;
//   - connection reports (0x41, 0x40) and battery broadcasts are pushed by the test.
//
//   SimulatedTransport transport;
//   SimulatedHidppReceiver rx(transport, SimulatedHidppReceiver::Bolt("rx1"));
//   rx.Pair(1, SimulatedHidppDevice::Mouse("MX Master 3", "11 22 33 44").Unified(0x06, "03", "4B 00 00"));
//   ... LogitechHidppAdapter{}.ReadDevices(rx.Target() ...) ...
namespace Tovra::Testing {

using Core::Adapters::HidppFeature;

// One paired device as the receiver sees it.
struct SimulatedHidppDevice {
    bool Silent = false;                        // asleep or out of range: no answer at all
    std::optional<std::uint8_t> ReceiverError;  // the receiver answers every request with this HID++ 1.0 error
    bool Hidpp10 = false;                       // answers the ping with error 1, reads registers
    std::map<std::uint8_t, std::string> Registers;  // register -> reply bytes 4..6 (hex)
    std::uint8_t Major = 4, Minor = 5;  // the ping reply's protocol version (below 2: not HID++ 2.0)
    std::string Name;
    std::uint8_t Type = 3;  // HID++ device type: 3 mouse, 0 keyboard, 8 headset
    std::optional<std::uint8_t> NameLength;  // overrides the name's own length
    std::vector<std::pair<HidppFeature, std::uint8_t>> Features;  // feature table
    std::map<std::pair<HidppFeature, std::uint8_t>, std::string> Answers;  // (feature, function) -> bytes 4..
    std::set<std::pair<HidppFeature, std::uint8_t>> Withheld;  // (feature, function) never answered
    std::chrono::milliseconds Delay{0};                         // every reply arrives this late
    std::vector<std::string> Noise;  // frames (hex) the receiver sends just before each reply

    // A HID++ 2.0 device with a unit identifier (4 bytes hex) and a name.
    static SimulatedHidppDevice Hidpp20(std::string name, std::uint8_t type, std::optional<std::string> unitId);
    SimulatedHidppDevice& Feature(HidppFeature feature, std::uint8_t index);
    SimulatedHidppDevice& Answer(HidppFeature feature, std::uint8_t function, std::string payload);
    // The unified battery feature at `index`: capabilities flags and the status payload (bytes 4..7).
    SimulatedHidppDevice& Unified(std::uint8_t index, std::uint8_t flags, std::string status);
    SimulatedHidppDevice& Battery(std::uint8_t index, std::string status);  // bytes 4..6
    SimulatedHidppDevice& Voltage(std::uint8_t index, std::string status);  // bytes 4..6
    SimulatedHidppDevice& Adc(std::uint8_t index, std::string status);      // bytes 4..6
};

class SimulatedHidppReceiver {
public:
    struct Shape {
        HidInterface Long{};
        std::optional<HidInterface> Short{};
    };
    // Receivers of each family, with both collections; a direct (cable) device; a Bluetooth device.
    static Shape Unifying(std::string receiverId);
    static Shape Bolt(std::string receiverId);
    static Shape Lightspeed(std::string receiverId, std::uint16_t productId = 0xC547);
    static Shape Receiver(std::string receiverId, std::uint16_t productId, std::optional<std::string> product = {});
    static Shape Cable(std::string receiverId, std::uint16_t productId, std::optional<std::string> product);
    static Shape Bluetooth(std::string receiverId, std::uint16_t productId, std::uint64_t address);
    static Shape Headset(std::string receiverId, std::uint16_t productId);

    SimulatedHidppReceiver(SimulatedTransport& transport, Shape shape);

    // Device index 1..6 behind a receiver, 0xFF for a direct device.
    void Pair(std::uint8_t index, SimulatedHidppDevice device);
    void Unpair(std::uint8_t index);
    void Change(std::uint8_t index, const std::function<void(SimulatedHidppDevice&)>& change);

    // Unsolicited reports.
    void PushConnection(std::uint8_t slot, bool connected, std::chrono::milliseconds delay = {});
    void PushDisconnected(std::uint8_t slot, std::chrono::milliseconds delay = {});
    void PushLong(std::string_view hex, std::chrono::milliseconds delay = {});
    void PushShort(std::string_view hex, std::chrono::milliseconds delay = {});

    SimulatedHidDevice& Long() { return *long_; }
    SimulatedHidDevice* Short() { return short_; }
    const Shape& Collections() const { return shape_; }
    Core::DeviceInventory Inventory(std::vector<std::string> warnings = {}) const;
    // Every request written to either collection, in order.
    std::vector<ByteVector> Requests() const;
    void ClearRequests();

private:
    struct Model {
        std::mutex Mutex;
        std::map<std::uint8_t, SimulatedHidppDevice> Devices;
        std::vector<ByteVector> Requests;
    };
    // Records the request; the device it addresses, or nullptr when the receiver answers for it
    // (in `answer`: an empty slot) or nobody does (a silent device). Under the model's lock.
    const SimulatedHidppDevice* Addressed(std::span<const std::uint8_t> request,
                                          std::vector<SimulatedHidDevice::TimedFrame>& answer);
    std::vector<SimulatedHidDevice::TimedFrame> AnswerLong(std::span<const std::uint8_t> request);
    std::vector<SimulatedHidDevice::TimedFrame> AnswerShort(std::span<const std::uint8_t> request);
    SimulatedHidDevice::TimedFrame LegacyError(std::span<const std::uint8_t> request, std::uint8_t code,
                                               std::chrono::milliseconds delay) const;

    Shape shape_;
    SimulatedHidDevice* long_ = nullptr;
    SimulatedHidDevice* short_ = nullptr;
    std::shared_ptr<Model> model_ = std::make_shared<Model>();
};

}  // namespace Tovra::Testing
