/*
 * Assembles one simulated receiver per adapter on a shared transport, all delayed by the same
 * latency. It records both the inventory that detection reads and the expected pairs of receiver
 * and adapter. Devices keeps the helper objects alive because their rules capture them. members_
 * is appended in construction order, which is the order Members reports. BeforePoll must run
 * before each poll so the passive mouse has a report waiting.
 */
#include "tests/support/SimulatedMachine.h"

#include <utility>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusOmniAdapter.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/adapters/steelseries/SteelSeriesAdapter.h"
#include "tests/support/SimulatedAsus.h"
#include "tests/support/SimulatedCorsair.h"
#include "tests/support/SimulatedHidppReceiver.h"
#include "tests/support/SimulatedHyperXHeadset.h"
#include "tests/support/SimulatedInzone.h"
#include "tests/support/SimulatedLogitechHeadset.h"
#include "tests/support/SimulatedMouseReceivers.h"
#include "tests/support/SimulatedRazer.h"
#include "tests/support/SimulatedSteelSeries.h"

namespace Tovra::Testing {

namespace A = Core::Adapters;

namespace {

constexpr const char* kPassiveStatus = "03 55 40 01 4B";  // 1D57 status report: 85 %, not charging

// With an output length of 0 and only a 5-byte input report, this collection can only be listened
// to.
Core::HidInterface PassiveMouseCollection() {
    return Core::HidInterface{.ReceiverId = "passive", .Path = "passive#1d57", .VendorId = 0x1D57,
                              .ProductId = 0xFA60, .UsagePage = 0x000A, .Usage = 0x0000, .InputLength = 5,
                              .OutputLength = 0, .FeatureLength = 0, .InterfaceNumber = 2};
}

// A feature-only collection of 10 bytes; InterfaceNumber is left at its default.
Core::HidInterface RapooVt9Collection() {
    return Core::HidInterface{.ReceiverId = "rapoo", .Path = "rapoo#vt9", .VendorId = 0x24AE, .ProductId = 0x1205,
                              .UsagePage = 0xFF0B, .Usage = 0x0104, .InputLength = 0, .OutputLength = 0,
                              .FeatureLength = 10};
}

}  // namespace

// The simulated devices keep the rules they installed on the transport alive.
struct SimulatedMachine::Devices {
    std::unique_ptr<SimulatedInzone> Sony;
    std::unique_ptr<SimulatedHidppReceiver> Logitech;
    std::unique_ptr<SimulatedLogitechHeadset> LogitechHeadset;
    std::unique_ptr<SimulatedRazerFeatureDevice> Razer;
    std::unique_ptr<SimulatedBlackShark> BlackShark;
    std::unique_ptr<SimulatedAsusKeyboard> Asus;
    std::unique_ptr<SimulatedAsusOmni> Omni;
    std::unique_ptr<SimulatedSteelSeries> SteelSeries;
    std::unique_ptr<SimulatedHyperXHeadset> HyperX;
    std::unique_ptr<SimulatedCorsair> Corsair;
    SimulatedHidDevice* Passive = nullptr;
};

SimulatedMachine::SimulatedMachine(SimulatedTransport& transport, std::chrono::milliseconds latency)
    : devices_(std::make_unique<Devices>()), latency_(latency) {
    auto& d = *devices_;
    std::vector<Core::HidInterface> hid;
    std::vector<Core::UsbSerialPort> serial;
    // Each call appends one Member, so reordering the blocks below reorders Members, and that
    // order must stay the default set's detection order.
    const auto add = [&](const std::string& receiverId, std::type_index adapter) {
        members_.push_back(Member{receiverId, adapter});
    };
    // A receiver of one collection: it answers late and belongs to `adapter`.
    const auto serve = [&](SimulatedHidDevice& device, std::type_index adapter) {
        device.Latency(latency);
        hid.push_back(device.Collection());
        add(device.Collection().ReceiverId, adapter);
    };

    // The Sony receiver is a serial port, so it goes into the serial list rather than hid.
    const auto sonyPort = SimulatedInzone::Port("sony");
    d.Sony = std::make_unique<SimulatedInzone>(transport, sonyPort);
    // Its battery frame has charging byte 0 and percentage 64 and follows the two preamble
    // answers.
    d.Sony->AnswersBattery(SimulatedInzone::BatteryReply(0x00, 64));
    d.Sony->Device().Latency(latency);
    serial.push_back(sonyPort);
    add("sony", typeid(A::SonyInzoneAdapter));

    auto& compx = transport.AddHid(CompxCollection("compx", "compx#f58a", 0x3554, 0xF58A));
    // Answers 75 % with charge byte 0, reports linked, and has no model answer.
    SimulatedCompxReceiver::Answer(compx, 75, 0);
    serve(compx, typeid(A::MouseReceiverAdapter));

    d.Logitech = std::make_unique<SimulatedHidppReceiver>(transport, SimulatedHidppReceiver::Bolt("logitech"));
    d.Logitech->Pair(1, SimulatedHidppDevice::Hidpp20("MX Master 3", 3, "AA BB CC DD").Unified(0x06, 0x03, "4B 00 00 00"));
    d.Logitech->Long().Latency(latency);
    // The short collection may be absent; only the long one is always given a latency.
    if (auto* shortCollection = d.Logitech->Short()) shortCollection->Latency(latency);
    // Every collection of the receiver goes into the inventory, but only the single "logitech"
    // Member is added.
    for (const auto& collection : d.Logitech->Inventory().Hid) hid.push_back(collection);
    add("logitech", typeid(A::LogitechHidppAdapter));

    d.LogitechHeadset = std::make_unique<SimulatedLogitechHeadset>(transport, "logitech-headset", 0x0AF7);
    serve(d.LogitechHeadset->Device(), typeid(A::LogitechHeadsetAdapter));
    d.Razer = std::make_unique<SimulatedRazerFeatureDevice>(transport, "razer", 0x007D);
    serve(d.Razer->Device(), typeid(A::RazerFeatureAdapter));
    d.BlackShark = std::make_unique<SimulatedBlackShark>(transport, "blackshark", 0x0577);
    serve(d.BlackShark->Device(), typeid(A::RazerHeadsetAdapter));
    d.Asus = std::make_unique<SimulatedAsusKeyboard>(transport, "asus", 0x1A85);
    serve(d.Asus->Device(), typeid(A::AsusHidAdapter));

    d.Omni = std::make_unique<SimulatedAsusOmni>(transport, "omni");
    for (const auto& collection : d.Omni->Collections()) {
        // Collections without a simulated device get no latency but are still listed.
        if (auto* device = d.Omni->Device(*collection.UsagePage)) device->Latency(latency);
        hid.push_back(collection);
    }
    // All Omni collections share the single "omni" member.
    add("omni", typeid(A::AsusOmniAdapter));

    // Heard, never asked: BeforePoll queues what it says.
    d.Passive = &transport.AddHid(PassiveMouseCollection());
    // The pointer is kept so that BeforePoll can queue reports on this collection.
    serve(*d.Passive, typeid(A::PassiveMouseAdapter));
    // OnFeature returns the same device, so serve applies to the collection that carries the rule;
    // no helper object is kept in Devices for it.
    serve(transport.AddHid(RapooVt9Collection()).OnFeature(0x2A, "2A 00 00 00 00 00 00 00 00 37"),
          typeid(A::RapooVt9Adapter));

    d.SteelSeries = std::make_unique<SimulatedSteelSeries>(transport, "steelseries", 0x2202);
    serve(d.SteelSeries->Device(), typeid(A::SteelSeriesAdapter));
    d.HyperX = std::make_unique<SimulatedHyperXHeadset>(
        transport, SimulatedHyperXHeadset::Collection("hyperx", A::HyperXProtocolKind::CloudAlpha));
    serve(d.HyperX->Device(), typeid(A::HyperXHeadsetAdapter));
    d.Corsair = std::make_unique<SimulatedCorsair>(transport, SimulatedCorsair::Collection("corsair", 0x1BDC));
    serve(d.Corsair->Device(), typeid(A::CorsairAdapter));

    // Built last, so it holds every collection and port added above.
    inventory_ = Core::DeviceInventory{.Hid = std::move(hid), .Serial = std::move(serial)};
}

// Defined here, where Devices is complete, because the unique_ptr's deleter needs the full type.
SimulatedMachine::~SimulatedMachine() = default;

// Queues one status report per call, delayed by the same latency as every other answer.
void SimulatedMachine::BeforePoll() { devices_->Passive->Push(kPassiveStatus, latency_); }

}  // namespace Tovra::Testing
