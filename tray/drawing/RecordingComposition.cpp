/*
 * Backs ICompositionVisual with RecordingVisual, a thin view that writes every call into a
 * RecordedVisual owned by the shared CompositionRecord. Because the record owns the state, that
 * state outlives both the visual and the device. Children and the root are kept as pointers to
 * these states, not to the visuals.
 */
#include "tray/drawing/RecordingComposition.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tray/drawing/Graphics.h"

namespace Tovra::Tray {

namespace {
class RecordingVisual final : public ICompositionVisual {
public:
    RecordingVisual(RecordedVisual& state, CompositionRecord& record) : state_(state), record_(record) {}
    // Only marks the state; the RecordedVisual itself stays in the record.
    ~RecordingVisual() override { state_.Released = true; }

    RecordedVisual& State() noexcept { return state_; }
    bool HasSurface() const override { return state_.Width > 0 && state_.Height > 0; }
    void SetOffsetX(float pixels) override {
        state_.OffsetX = pixels;
        // Setting a plain value drops any recorded motion. An Animate call leaves the last plain
        // value in place.
        state_.OffsetXCurve.reset();
    }
    void SetOffsetY(float pixels) override {
        state_.OffsetY = pixels;
        state_.OffsetYCurve.reset();
    }
    void AnimateOffsetX(const AnimationCurve& curve) override { state_.OffsetXCurve = curve; }
    void AnimateOffsetY(const AnimationCurve& curve) override { state_.OffsetYCurve = curve; }
    void SetClip(float width, float height) override { state_.Clip = PointF{ width, height }; }
    bool HasOpacityEffect() const override { return state_.HasOpacityEffect; }
    void SetOpacity(float opacity) override {
        state_.HasOpacityEffect = true;
        state_.Opacity = opacity;
        state_.OpacityCurve.reset();
    }
    void AnimateOpacity(const AnimationCurve& curve) override {
        state_.HasOpacityEffect = true;
        state_.OpacityCurve = curve;
    }
    void Rotate(float center, const AnimationCurve& angle) override {
        state_.RotationCenter = center;
        state_.RotationCurve = angle;
        ++state_.Rotations;
    }
    void Draw(float scale, const std::function<void(ICanvas&)>& draw) override {
        // Clearing first leaves only the latest drawing in Canvas, while Draws counts every
        // drawing.
        state_.Canvas.ClearCommands();
        ++state_.Draws;
        state_.DrawScale = scale;
        draw(state_.Canvas);
    }
    void AddChild(ICompositionVisual& child) override {
        // The child must come from a recording device, since the cast assumes it.
        state_.Children.push_back(&static_cast<RecordingVisual&>(child).State());
    }
    void RemoveChild(ICompositionVisual& child) override {
        // std::exchange consumes the flag, so one setting fails exactly one removal. The throw
        // comes before the erase, so the children stay as they were.
        if (std::exchange(record_.FailRemoval, false)) throw ComError(static_cast<std::int32_t>(0x887A0005u), "移除图层失败");
        auto& children = state_.Children;
        children.erase(std::remove(children.begin(), children.end(), &static_cast<RecordingVisual&>(child).State()),
                       children.end());
    }

private:
    RecordedVisual& state_;
    CompositionRecord& record_;
};
}  // namespace

std::unique_ptr<ICompositionVisual> RecordingCompositionDevice::CreateVisual(int width, int height) {
    // Each state sits behind its own unique_ptr, so the references held by visuals stay valid as
    // Visuals grows.
    auto& state = *record_->Visuals.emplace_back(std::make_unique<RecordedVisual>());
    state.Width = width;
    state.Height = height;
    return std::make_unique<RecordingVisual>(state, *record_);
}

void RecordingCompositionDevice::SetRoot(ICompositionVisual& root) {
    record_->Root = &static_cast<RecordingVisual&>(root).State();
}

}  // namespace Tovra::Tray
