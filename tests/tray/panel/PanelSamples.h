#pragma once
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"

// Desks of devices for the panel's pictures and benchmark: mixed makers, levels and states.
namespace Tovra::Tray::Samples {

using namespace Testing;

// `count` devices read at Start(): every fourth charging, one estimated, the last quarter of a
// larger desk gone offline an hour earlier.
inline void Desk(ModelHarness& h, int count) {
    struct Kind {
        const char* Id;
        const char* Name;
        DeviceConnection Connection;
        DeviceKind Type;
    };
    static const Kind kinds[] = {
        { "razer:viper", "Razer Viper V3 Pro", DeviceConnection::Receiver, DeviceKind::Mouse },
        { "logitech:pro", "Logitech G Pro X Superlight 2", DeviceConnection::Receiver, DeviceKind::Mouse },
        { "steelseries:nova", "SteelSeries Arctis Nova Pro", DeviceConnection::Receiver, DeviceKind::Headset },
        { "bt:keys", "Keychron K3 Pro", DeviceConnection::Bluetooth, DeviceKind::Keyboard },
        { "hyperx:cloud", "HyperX Cloud III S", DeviceConnection::UsbCable, DeviceKind::Headset },
        { "atk:x1", "ATK X1 Ultra", DeviceConnection::Receiver, DeviceKind::Mouse },
    };
    std::vector<BatteryReading> readings, gone;
    const int offline = count >= 8 ? count / 4 : 0;
    for (int i = 0; i < count; ++i) {
        const Kind& k = kinds[i % 6];
        // Appended one part at a time: g++ 12 at -O2 sees a false overlap in chained concatenations.
        std::string id = k.Id, name = k.Name;
        id += ':';
        id += std::to_string(i);
        if (i >= 6) {
            name += ' ';
            name += std::to_string(i / 6 + 1);
        }
        auto device = Device(id, name, k.Connection, k.Type);
        const int level = 8 + (i * 37) % 92;
        const auto charging = i % 4 == 2 ? ChargingState::Charging : ChargingState::NotCharging;
        if (i >= count - offline) {
            readings.push_back(Level(device, level, At(-2h)));
            gone.push_back(Link(device, LinkState::Offline, At(-1h - std::chrono::minutes(i))));
        } else {
            readings.push_back(Level(device, level, Start(), charging, i == 3));
        }
    }
    h.Targeted(readings, Start());
    if (!gone.empty()) h.Targeted(gone, Start());
}

}  // namespace Tovra::Tray::Samples
