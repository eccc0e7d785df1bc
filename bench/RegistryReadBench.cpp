// How long a full read of many receivers takes through the registry, against simulated receivers
// that answer after 50 ms. Reads of different receivers run in parallel, so sixteen receivers
// should take about one answer's time; four devices behind one receiver are read one after the
// other, so about four times it. The counter "ratio" is wall time divided by 50 ms.
//
// EveryMakerOnItsOwnReceiver polls a desk with one device of every maker through the default
// adapter set. Each maker's read is a conversation of several exchanges (and some wait on purpose:
// Sony's port settles, a passive mouse is listened to), so the poll can be no shorter than the
// slowest single read: "slowest_alone" is that read on its own over 50 ms, and "overlap" the poll's
// wall time over it (1.0: nothing waits for another receiver). "alone_<receiver>" gives each read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/threading/CountdownLatch.h"
#include "core/threading/ThreadPool.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/TestAdapters.h"

namespace {

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;
using Tovra::Testing::AcmeAdapter;
using Tovra::Testing::SimulatedMachine;
using Tovra::Testing::SimulatedTransport;

constexpr auto kLatency = std::chrono::milliseconds(50);

struct Setup {
    std::shared_ptr<SimulatedTransport> Transport = std::make_shared<SimulatedTransport>();
    std::shared_ptr<AcmeAdapter> Adapter = std::make_shared<AcmeAdapter>(nullptr, 1000);
    AdapterRegistry Registry{{Adapter}};
    std::vector<DetectedDevice> Devices;

    // `receivers` receivers with `perReceiver` devices each.
    Setup(int receivers, int perReceiver) {
        for (int r = 0; r < receivers; ++r) {
            for (int d = 0; d < perReceiver; ++d) {
                auto collection = AcmeAdapter::Collection("receiver-" + std::to_string(r),
                                                          "path-" + std::to_string(r) + "-" + std::to_string(d));
                Transport->AddHid(collection).OnOutput("51 01", {"51 01 40"}).Latency(kLatency);
                Devices.push_back(DetectedDevice{
                    Adapter, DeviceTarget{.Device = {.Id = "acme:" + collection.Path, .Name = "Acme Air"},
                                          .Endpoint = collection}});
            }
        }
    }

    // What the poller does: every device read at once on the pool, then wait for all.
    void ReadAll() {
        CountdownLatch done(static_cast<std::ptrdiff_t>(Devices.size()));
        for (const auto& device : Devices) {
            ThreadPool::Shared().Submit([&, device] {
                auto readings = Registry.ReadDevices(device, Transport, {}, {});
                if (readings.empty() || readings[0].Link != LinkState::Online) std::abort();
                done.CountDown();
            });
        }
        done.Wait();
    }
};

void Run(benchmark::State& state, int receivers, int perReceiver) {
    Setup setup(receivers, perReceiver);
    setup.ReadAll();  // warm the pool
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        setup.ReadAll();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perRead = seconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = perRead / std::chrono::duration<double>(kLatency).count();
}

double Seconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

double Ratio(double seconds) { return seconds / std::chrono::duration<double>(kLatency).count(); }

// Every reading must be a real answer: a benchmark of failed reads would measure time-outs.
void RequireOnline(const std::vector<BatteryReading>& readings) {
    if (readings.empty()) std::abort();
    for (const auto& reading : readings)
        if (reading.Link != LinkState::Online) std::abort();
}

void EveryMakerOnItsOwnReceiver(benchmark::State& state) {
    const auto transport = std::make_shared<SimulatedTransport>();
    SimulatedMachine desk(*transport, kLatency);
    const auto registry = AdapterRegistry::CreateDefault(115200, std::make_shared<SafetyGateStore>(), [] { return false; });
    const auto devices = registry.Detect(desk.Inventory());

    // Each read alone, one after the other: the floor of a parallel poll is the slowest of them.
    double slowest = 0;
    for (const auto& device : devices) {
        // Only the self-reporting mouse consumes what BeforePoll queues; a report queued for
        // another read would still be waiting when the mouse is read and answer it at once.
        if (typeid(*device.Adapter) == typeid(PassiveMouseAdapter)) desk.BeforePoll();
        const auto start = std::chrono::steady_clock::now();
        RequireOnline(registry.ReadDevices(device, transport, {}, {}));
        const double alone = Seconds(std::chrono::steady_clock::now() - start);
        state.counters["alone_" + ReceiverIdOf(device.Target.Endpoint)] = Ratio(alone);
        slowest = std::max(slowest, alone);
    }

    double seconds = 0;
    for (auto _ : state) {
        desk.BeforePoll();
        CountdownLatch done(static_cast<std::ptrdiff_t>(devices.size()));
        const auto start = std::chrono::steady_clock::now();
        for (const auto& device : devices) {
            ThreadPool::Shared().Submit([&, device] {
                RequireOnline(registry.ReadDevices(device, transport, {}, {}));
                done.CountDown();
            });
        }
        done.Wait();
        seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    const double perPoll = seconds / static_cast<double>(state.iterations());
    state.counters["devices"] = static_cast<double>(devices.size());
    state.counters["ratio"] = Ratio(perPoll);
    state.counters["slowest_alone"] = Ratio(slowest);
    state.counters["overlap"] = perPoll / slowest;
}

void SixteenReceivers(benchmark::State& state) { Run(state, 16, 1); }
void FourDevicesBehindOneReceiver(benchmark::State& state) { Run(state, 1, 4); }

BENCHMARK(SixteenReceivers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FourDevicesBehindOneReceiver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EveryMakerOnItsOwnReceiver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
