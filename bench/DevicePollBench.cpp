// What a full poll costs beyond the devices' own waits. `DevicePoll::Run` reads its targets one
// after another, so a poll can be no shorter than the sum of each target's read on its own; the
// goal is that it is no longer either (ratio = poll / sum of reads alone, at most 1.03).
//
// Every exchange of every simulated device answers after 50 ms. EveryMakerOnItsOwnReceiver polls
// a desk with one device of every maker the default adapter set serves (each maker's read is a
// conversation of several exchanges); AcmeReceivers/N polls N single-exchange devices, each on its
// own receiver. Counters: "sum_alone_ms" the sum of the reads alone, "ratio" the poll over it,
// "overhead_ms" what the poll adds per poll.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/TestAdapters.h"
#include "tray/shell/DevicePoll.h"

namespace {

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;
using Tovra::Testing::AcmeAdapter;
using Tovra::Testing::SimulatedMachine;
using Tovra::Testing::SimulatedTransport;
using Tovra::Tray::DevicePoll;
using Clock = std::chrono::steady_clock;

constexpr auto kLatency = std::chrono::milliseconds(50);

double Seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Every reading must be a real answer: a benchmark of failed reads would measure time-outs.
void RequireOnline(const std::vector<BatteryReading>& readings) {
    if (readings.empty()) std::abort();
    for (const auto& reading : readings)
        if (reading.Link != LinkState::Online) std::abort();
}

std::shared_ptr<DevicePoll> MakePoll(std::shared_ptr<AdapterRegistry> registry, std::shared_ptr<SimulatedTransport> transport,
                                     DeviceInventory inventory) {
    return std::make_shared<DevicePoll>(DevicePoll::Parts{
        .Registry = std::move(registry),
        .Transport = std::move(transport),
        .Scan = [inventory = std::move(inventory)](std::stop_token) { return inventory; },
        .ScanBluetooth = [](std::stop_token) { return BluetoothScanResult{}; },
        .Log = [](const std::string&, const std::exception_ptr&) { std::abort(); }});
}

// Polls `poll` (its topology already scanned) and reports against `sumAlone` seconds.
void MeasurePolls(benchmark::State& state, DevicePoll& poll, double sumAlone, std::size_t targets,
                  const std::function<void()>& beforePoll) {
    double seconds = 0;
    for (auto _ : state) {
        beforePoll();
        const auto start = Clock::now();
        auto [result, push] = poll.Run(false, false, {});
        seconds += Seconds(Clock::now() - start);
        RequireOnline(result.Readings);
        if (result.Readings.size() < targets) std::abort();
    }
    const double perPoll = seconds / static_cast<double>(state.iterations());
    state.counters["targets"] = static_cast<double>(targets);
    state.counters["sum_alone_ms"] = sumAlone * 1000;
    state.counters["ratio"] = perPoll / sumAlone;
    state.counters["overhead_ms"] = (perPoll - sumAlone) * 1000;
}

void EveryMakerOnItsOwnReceiver(benchmark::State& state) {
    const auto transport = std::make_shared<SimulatedTransport>();
    SimulatedMachine desk(*transport, kLatency);
    const auto registry = std::make_shared<AdapterRegistry>(
        AdapterRegistry::CreateDefault(115200, std::make_shared<SafetyGateStore>(), [] { return false; }));
    const auto devices = registry->Detect(desk.Inventory());

    // Each read alone, through the same registry call the poll makes. The first read of some
    // receivers learns what later reads reuse (Logitech's pairing, Sony's port), and a running
    // program's polls are later reads: every device is read once before the reads are timed.
    const auto readAlone = [&](const DetectedDevice& device) {
        // The self-reporting mouse is only heard. Its report is queued as each poll starts and has
        // arrived by the time the poll reaches the mouse (other reads come first), so it is read
        // alone in that same state: queued, and arrived before the read is timed. Only the mouse
        // consumes what BeforePoll queues.
        if (typeid(*device.Adapter) == typeid(PassiveMouseAdapter)) {
            desk.BeforePoll();
            std::this_thread::sleep_for(kLatency);
        }
        const auto start = Clock::now();
        RequireOnline(registry->ReadDevices(device, transport, {}, {}));
        return Seconds(Clock::now() - start);
    };
    for (const auto& device : devices) readAlone(device);
    double sumAlone = 0;
    for (const auto& device : devices) {
        const double alone = readAlone(device);
        state.counters["alone_ms_" + ReceiverIdOf(device.Target.Endpoint)] = alone * 1000;
        sumAlone += alone;
    }

    const auto poll = MakePoll(registry, transport, desk.Inventory());
    desk.BeforePoll();
    poll->Run(true, false, {});  // the topology scan and first reads, done once as in a running program
    MeasurePolls(state, *poll, sumAlone, devices.size(), [&] { desk.BeforePoll(); });
}

void AcmeReceivers(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto transport = std::make_shared<SimulatedTransport>();
    const auto registry = std::make_shared<AdapterRegistry>(
        std::vector<std::shared_ptr<IDeviceAdapter>>{std::make_shared<AcmeAdapter>(nullptr, 1000)});
    std::vector<HidInterface> collections;
    for (int r = 0; r < count; ++r) {
        auto collection = AcmeAdapter::Collection("receiver-" + std::to_string(r), "path-" + std::to_string(r));
        transport->AddHid(collection).OnOutput("51 01", {"51 01 40"}).Latency(kLatency);
        collections.push_back(collection);
    }
    const DeviceInventory inventory{.Hid = std::move(collections)};
    const auto devices = registry->Detect(inventory);
    if (devices.size() != static_cast<std::size_t>(count)) std::abort();

    // Warm as the poll is: each receiver is read once before the reads are timed.
    const auto readAlone = [&](const DetectedDevice& device) {
        const auto start = Clock::now();
        RequireOnline(registry->ReadDevices(device, transport, {}, {}));
        return Seconds(Clock::now() - start);
    };
    for (const auto& device : devices) readAlone(device);
    double sumAlone = 0;
    for (const auto& device : devices) sumAlone += readAlone(device);
    const auto poll = MakePoll(registry, transport, inventory);
    poll->Run(true, false, {});
    MeasurePolls(state, *poll, sumAlone, devices.size(), [] {});
}

BENCHMARK(EveryMakerOnItsOwnReceiver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AcmeReceivers)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AcmeReceivers)->Arg(128)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
