#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tray/model/TrayModel.h"

// One full poll merged on the UI thread: 32, 64 or 128 devices online that already have learnt
// drain rates and open segments (and, up to the 32 kept, full histories), with levels that keep
// moving so history and estimators work. Above 32 devices every poll also trims the histories
// back to 32, so the cost per device should stay about the same as the count grows.
namespace {

using namespace std::chrono_literals;
using namespace Tovra;

Core::DeviceIdentity Device(int index) {
    Core::DeviceIdentity device{};
    const bool logitech = index % 4 == 0;
    device.Id = logitech ? "logitech-hidpp:R" + std::to_string(index) + "/1/unit-" + std::to_string(1000 + index)
                         : "mouse:receiver-" + std::to_string(index);
    device.Name = "Mouse " + std::to_string(index);
    device.Kind = static_cast<Core::DeviceKind>(index % 4);
    return device;
}

class FixedClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override { return {}; }
    std::int64_t TickMs() const override { return 0; }
};

void ApplyReadingsOnline(benchmark::State& state) {
    const int Devices = static_cast<int>(state.range(0));
    Tray::TraySettings settings{};
    settings.ShowRuntimeEstimate = true;
    settings.FullChargeReminder = true;
    const FixedClock clock;
    const Tray::FixedTimeZone zone{480};
    Tray::TrayModel model(settings, Tray::TrayState{}, clock, zone);

    std::vector<Core::DeviceIdentity> devices;
    for (int i = 0; i < Devices; ++i) devices.push_back(Device(i));
    Tray::IdSet live;
    for (const auto& device : devices) live.Add(device.Id.substr(0, device.Id.find('/')));

    auto now = Core::DateTimeOffset::FromUtc(Core::UtcTime(std::chrono::sys_days{std::chrono::year{2026} / 3 / 2}));
    long step = 0;
    const auto poll = [&] {
        std::vector<Core::BatteryReading> readings;
        readings.reserve(static_cast<std::size_t>(Devices));
        for (int i = 0; i < Devices; ++i) {
            // Each device drains one point every few polls, at its own pace, and recharges at 5 %.
            const int level = 100 - static_cast<int>((step * (i % 5 + 1) / 6) % 95);
            readings.emplace_back(devices[static_cast<std::size_t>(i)], level, false, Core::ChargingState::NotCharging,
                                  Core::LinkState::Online, now, Core::ReadIssue::None);
        }
        const bool changed = model.ApplyReadings(readings, now, {.LiveTargets = &live, .MergeCables = true, .Complete = true});
        now.Utc += 60s;
        ++step;
        return changed;
    };
    // Three simulated days of polls: full histories, learnt rates, daily use.
    for (int i = 0; i < 3 * 24 * 60; ++i) poll();

    for (auto _ : state) benchmark::DoNotOptimize(poll());
    state.SetItemsProcessed(state.iterations() * Devices);
}
BENCHMARK(ApplyReadingsOnline)->ArgName("devices")->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
