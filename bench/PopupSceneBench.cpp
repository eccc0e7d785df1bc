#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/RecordingCanvas.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/HoverCardScene.h"
#include "tray/text/HoverCardBuilder.h"

// What a hover over the tray icon costs on the UI thread, without the GPU: building the card of
// 8 devices from the model and laying it out through a canvas (goal: under 0.2 ms); and building
// the curves of one motion (goal: under 10 µs).
namespace {

using namespace Tovra::Tray;
using namespace Tovra::Tray::Testing;

void HoverCardOfEightDevices(benchmark::State& state) {
    ModelHarness h;
    std::vector<Tovra::Core::BatteryReading> readings;
    for (int i = 0; i < 8; ++i) {
        readings.push_back(Level(Device("mouse:" + std::to_string(i), "Mouse " + std::to_string(i)), 10 + 11 * i, Start()));
    }
    h.Targeted(readings, Start());
    const Palette palette = Palette::Create(true);
    const std::vector<std::uint8_t> logo(Glyphs::LogoBytes);
    RecordingCanvas canvas;
    for (auto _ : state) {
        const HoverCardContent card = HoverCardBuilder::Build(h.model, std::nullopt, At(std::chrono::minutes(3)), true);
        canvas.ClearCommands();
        HoverCardScene::Draw(canvas, card, palette, false, logo);
        benchmark::DoNotOptimize(canvas.Commands().data());
    }
}
BENCHMARK(HoverCardOfEightDevices);

void CurveOfOneMotion(benchmark::State& state) {
    for (auto _ : state) {
        auto curve = Composition::Animate(40, 16, 0.1, 0.25, Ease::Enter());
        benchmark::DoNotOptimize(curve.Segments.data());
    }
}
BENCHMARK(CurveOfOneMotion);

// Open: offset and opacity, each its own curve, handed to a recording device.
void LayerOpen(benchmark::State& state) {
    auto record = std::make_shared<CompositionRecord>();
    Composition composition(std::make_unique<RecordingCompositionDevice>(record), 1.5f, nullptr);
    Composition::Layer layer(composition, &composition.Root(), 0, 10.5f, 248, 126);
    for (auto _ : state) {
        layer.Open(0, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LayerOpen);

}  // namespace

BENCHMARK_MAIN();
