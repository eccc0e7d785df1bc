// What the diagnostic report costs besides waiting for devices.
//  - FullReport: a whole report of 32 simulated headsets that answer at once (listing, detection,
//    32 recorded reads through the registry, summary, context).
//  - RecordAndWrite: 2,000 HID++ transfers of 32 collections recorded (each reply masked as it
//    arrives) and written as "OP" and statistics lines: the report's own work per transfer.
// Goal: both together under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/diagnostics/DiagnosticReport.h"
#include "core/diagnostics/DiagnosticReportText.h"
#include "core/diagnostics/DiagnosticTransport.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedHyperXHeadset.h"

namespace {

using namespace Tovra::Core;
using namespace Tovra::Core::Diagnostics;
using Tovra::Testing::SimulatedHyperXHeadset;
using Tovra::Testing::SimulatedTransport;
namespace P = Adapters::LogitechHidppProtocol;

constexpr int kDevices = 32;
constexpr int kTransfers = 2000;

// Each headset is its own receiver, and `headsets` holds the simulators for the whole benchmark so
// their collections on `transport` can answer every iteration's reads.
void FullReport(benchmark::State& state) {
    auto transport = std::make_shared<SimulatedTransport>();
    std::vector<std::unique_ptr<SimulatedHyperXHeadset>> headsets;
    std::vector<HidInterface> collections;
    for (int i = 0; i < kDevices; ++i) {
        auto c = SimulatedHyperXHeadset::Collection(DiagnosticReport::Detail::Numbered("USB\\rx", i),
                                                    Adapters::HyperXProtocolKind::CloudAlpha);
        c.Product = DiagnosticReport::Detail::Numbered("Headset ", i);
        headsets.push_back(std::make_unique<SimulatedHyperXHeadset>(*transport, c));
        collections.push_back(c);
    }
    const DeviceInventory inventory{.Hid = collections};
    const DiagnosticReport::ReportOptions options{.Key = DiagnosticPrivacy::ReportKey{}};
    std::size_t bytes = 0;
    // A whole report is generated on every iteration; only the last one's size is kept for the
    // "report_bytes" counter.
    for (auto _ : state) bytes = DiagnosticReport::Generate(inventory, transport, {}, options).size();
    state.counters["report_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(FullReport)->Unit(benchmark::kMillisecond);

void RecordAndWrite(benchmark::State& state) {
    auto adapter = std::make_shared<Adapters::LogitechHidppAdapter>();
    std::vector<HidInterface> collections;
    DiagnosticReport::Detail::EndpointAliases aliases;
    for (int i = 0; i < kDevices; ++i) {
        collections.push_back(HidInterface{.ReceiverId = DiagnosticReport::Detail::Numbered("rx", i),
                                           .Path = DiagnosticReport::Detail::Numbered("p", i),
                                           .VendorId = 0x046D, .ProductId = 0xC548, .UsagePage = 0xFF00, .Usage = 2,
                                           .InputLength = 20, .OutputLength = 20});
        // Labels are numbered from 1 while the loop index starts at 0, so collection i is written
        // under the alias numbered i + 1.
        aliases.Add(collections.back(), DiagnosticReport::Detail::Numbered("H", i + 1));
    }
    // The first output to each collection is the feature lookup and every later one is the status
    // read; both replies are padded to 20 bytes to match the collections' InputLength.
    const auto lookup = P::GetFeature(1, Adapters::HidppFeature::Unified);
    const auto status = P::ReadFeature(1, Adapters::HidppFeature::Unified, 6, 1, 0);
    auto lookupReply = Tovra::Testing::Padded("11 01 00 0A 06", 20);
    auto statusReply = Tovra::Testing::Padded("11 01 06 1A 4B 08 00 01 55 66 77", 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string report;
        for (int d = 0; d < kDevices; ++d) {
            // A fresh recorder per device keeps each recording to that one collection's transfers,
            // which is what the per-collection summary below is written from.
            auto recorder = std::make_shared<DiagnosticTransport>(nullptr, adapter);
            // Spreads kTransfers over kDevices with the remainder going to the first devices: 2000
            // / 32 = 62 remainder 16, so devices 0 to 15 get 63 transfers and 16 to 31 get 62,
            // which adds up to 2000.
            const int n = kTransfers / kDevices + (d < kTransfers % kDevices ? 1 : 0);
            // Each step records one output and then its input reply; with an odd n such as 63, the
            // last step (t = 62) records only the output and stops at the break below.
            for (int t = 0; t < n; t += 2) {
                const bool first = t == 0;
                auto out = recorder->Begin(collections[d], DiagnosticOperation::HidOutput, std::nullopt);
                recorder->End(out, ReadIssue::None, std::nullopt, first ? lookup : status);
                if (t + 1 >= n) break;
                auto in = recorder->Begin(collections[d], DiagnosticOperation::HidInput, std::nullopt);
                recorder->End(in, ReadIssue::None, std::nullopt, first ? lookupReply : statusReply);
            }
            auto recording = recorder->Finish();
            // Both writers append to the same string, so one iteration's report holds every
            // device's transfer lines and summaries in device order.
            DiagnosticReport::Detail::WriteTransfers(report, recording.Transfers, aliases);
            DiagnosticReport::Detail::WriteCollectionSummary(report, recording.Transfers, aliases);
        }
        bytes = report.size();
        // Keeps the compiler from dropping the report, since only its size is read afterwards.
        benchmark::DoNotOptimize(report);
    }
    state.counters["report_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(RecordAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
