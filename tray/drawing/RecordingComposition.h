#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "tray/drawing/Composition.h"
#include "tray/drawing/RecordingCanvas.h"

namespace Tovra::Tray {

// What a recording composition keeps of one visual: its surface size, the values and curves
// handed to it and its children, for host tests of layer trees and motions.
struct RecordedVisual {
    int Width = 0, Height = 0;  // 0 × 0: no surface
    float OffsetX = 0, OffsetY = 0;
    std::optional<AnimationCurve> OffsetXCurve{}, OffsetYCurve{}, OpacityCurve{};
    std::optional<PointF> Clip{};
    bool HasOpacityEffect = false;
    float Opacity = 1;
    std::optional<float> RotationCenter{};
    std::optional<AnimationCurve> RotationCurve{};
    int Rotations = 0;
    std::vector<RecordedVisual*> Children{};
    int Draws = 0;
    float DrawScale = 0;
    RecordingCanvas Canvas{};  // the last drawing
    bool Released = false;
};

// The whole record of one device; it outlives the device so tests can look after disposal.
struct CompositionRecord {
    std::vector<std::unique_ptr<RecordedVisual>> Visuals{};
    RecordedVisual* Root = nullptr;
    int Commits = 0;
    int Trims = 0;
    bool Released = false;
    // Set to make the next RemoveChild fail (as a device lost under the compositor does).
    bool FailRemoval = false;
};

// A composition device that draws into recording canvases and keeps every call.
class RecordingCompositionDevice final : public ICompositionDevice {
public:
    explicit RecordingCompositionDevice(std::shared_ptr<CompositionRecord> record) : record_(std::move(record)) {}
    ~RecordingCompositionDevice() override { record_->Released = true; }

    std::unique_ptr<ICompositionVisual> CreateVisual(int width, int height) override;
    void SetRoot(ICompositionVisual& root) override;
    void Commit() override { ++record_->Commits; }
    void Trim() override { ++record_->Trims; }

private:
    std::shared_ptr<CompositionRecord> record_;
};

}  // namespace Tovra::Tray
