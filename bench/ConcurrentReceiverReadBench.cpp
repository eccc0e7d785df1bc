// What the registry's receiver locks allow when reads are called at once from several threads
// (the program's poller does not: it reads its targets one after another, see DevicePollBench).
// Simulated receivers answer after 50 ms. Sixteen receivers read at once overlap, so they take
// about one answer's time; four devices behind one receiver are read one after the other under
// that receiver's lock, so about four times it. The counter "ratio" is wall time over 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/AdapterRegistry.h"
#include "core/threading/CountdownLatch.h"
#include "core/threading/ThreadPool.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/TestAdapters.h"

namespace {

using namespace Tovra::Core;
using namespace Tovra::Core::Adapters;
using Tovra::Testing::AcmeAdapter;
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

    // Every device read at once on the pool, then wait for all.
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

void SixteenReceivers(benchmark::State& state) { Run(state, 16, 1); }
void FourDevicesBehindOneReceiver(benchmark::State& state) { Run(state, 1, 4); }

BENCHMARK(SixteenReceivers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FourDevicesBehindOneReceiver)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
