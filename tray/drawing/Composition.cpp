/*
 * Wraps a composition device in a tree of layers. Composition owns the device and a root Layer,
 * and each Layer owns one visual, attaches it to its parent's visual and converts design units to
 * pixels with the owner's scale. The animation methods build curves through Motion and hand them
 * to the visual. Dispose on either type detaches and releases, and later use of the device or
 * visual throws ObjectDisposedError. A Layer holds a reference to its Composition, so it must not
 * outlive it.
 */
#include "tray/drawing/Composition.h"

#include "tray/drawing/Graphics.h"

namespace Tovra::Tray {

using Motion::Pixels;

Composition::Composition(std::unique_ptr<ICompositionDevice> device, float scale, DrawingLog log)
    : device_(std::move(device)), scale_(scale), log_(std::move(log)) {
    try {
        // The root has no parent and zero size, so it gets no drawing surface. If creating it or
        // setting it as root throws, Dispose releases what was made before the exception is
        // rethrown.
        root_ = std::make_unique<Layer>(*this, nullptr, 0.0f, 0.0f, 0.0f, 0.0f);
        device_->SetRoot(root_->Visual());
    } catch (...) {
        Dispose();
        throw;
    }
}

ICompositionDevice& Composition::Device() {
    // Once the device is disposed, Commit and layer creation throw, while Trim does nothing.
    if (!device_) throw ObjectDisposedError("Composition");
    return *device_;
}

void Composition::Commit() { Device().Commit(); }

void Composition::Trim() {
    if (device_) device_->Trim();
}

void Composition::Dispose() noexcept {
    if (root_) root_->Dispose();
    root_.reset();
    device_.reset();
}

Composition::Layer::Layer(Composition& owner, Layer* parent, float x, float y, float width, float height)
    : owner_(owner), parent_(parent) {
    const float scale = owner_.scale_;
    // baseY_ is kept in pixels, so MoveY animates relative to the layer's placed position rather
    // than to zero.
    baseY_ = Pixels(y, scale);
    try {
        // A layer gets a surface only when both sides are positive. Otherwise CreateVisual
        // receives 0 × 0, and Draw later throws.
        const bool surface = width > 0 && height > 0;
        visual_ = owner_.Device().CreateVisual(surface ? Pixels(width, scale) : 0, surface ? Pixels(height, scale) : 0);
        if (!visual_) throw InvalidOperationError("合成图层为空");
        visual_->SetOffsetX(static_cast<float>(Pixels(x, scale)));
        visual_->SetOffsetY(static_cast<float>(baseY_));
        if (parent_ != nullptr) {
            parent_->Visual().AddChild(*visual_);
            // attached_ is set only after AddChild succeeds, so Dispose removes the visual from
            // its parent only in that case.
            attached_ = true;
        }
    } catch (...) {
        Dispose();
        throw;
    }
}

ICompositionVisual& Composition::Layer::Visual() {
    if (!visual_) throw ObjectDisposedError("Composition.Layer");
    return *visual_;
}

void Composition::Layer::Draw(const std::function<void(ICanvas&)>& draw) {
    if (!Visual().HasSurface()) throw InvalidOperationError("图层表面不可用");
    visual_->Draw(owner_.scale_, draw);
}

void Composition::Layer::Clip(float width, float height) {
    Visual().SetClip(static_cast<float>(Pixels(width, owner_.scale_)),
                     static_cast<float>(Pixels(height, owner_.scale_)));
}

// SetX multiplies by the scale directly, instead of going through Pixels as SetY does.
void Composition::Layer::SetX(float x) { Visual().SetOffsetX(x * owner_.scale_); }

void Composition::Layer::SetY(float y) { Visual().SetOffsetY(static_cast<float>(Pixels(y, owner_.scale_))); }

void Composition::Layer::AnimateX(float from, float to, int milliseconds) {
    const float scale = owner_.scale_;
    // AnimateX takes milliseconds and converts them to seconds, while the other animations take
    // seconds.
    Visual().AnimateOffsetX(Motion::Animate(from * scale, to * scale, 0, milliseconds / 1000.0, Ease::Enter()));
}

void Composition::Layer::MoveY(float from, float to, double delay, double duration, const Ease& ease) {
    const float scale = owner_.scale_;
    // Both ends are offsets from baseY_, so Close sinks the layer 16 design units below its place
    // and Open brings it back.
    const auto start = static_cast<float>(baseY_ + Pixels(from, scale));
    const auto end = static_cast<float>(baseY_ + Pixels(to, scale));
    Visual().AnimateOffsetY(Motion::Animate(start, end, delay, duration, ease));
}

void Composition::Layer::Fade(float from, float to, double delay, double duration, const Ease& ease) {
    Visual().AnimateOpacity(Motion::Animate(from, to, delay, duration, ease));
}

void Composition::Layer::Open(double delay, bool compact) {
    if (compact) {
        MoveY(6, 0, delay, 0.3, Ease::Enter());
        Fade(0, 1, delay, 0.2, Ease::Standard());
    } else {
        MoveY(16, 0, delay, 0.25, Ease::Enter());
        Fade(0, 1, delay, 0.25, Ease::Enter());
    }
}

void Composition::Layer::Close() {
    MoveY(0, 16, 0, 0.12, Ease::Exit());
    Fade(1, 0, 0, 0.12, Ease::Exit());
}

void Composition::Layer::SlideIn(float fromX) {
    Visual().AnimateOffsetX(
        Motion::Animate(static_cast<float>(Pixels(fromX, owner_.scale_)), 0, 0, 0.35, Ease::Enter()));
}

void Composition::Layer::PageMotion(float fromX, float toX, float fromOpacity, float toOpacity) {
    AnimateX(fromX, toX, 250);
    Fade(fromOpacity, toOpacity, 0, 0.25, Ease::Enter());
}

void Composition::Layer::Breathe() {
    AnimationCurve curve;
    Motion::AddCurve(curve, 0, 0.8, 0.15f, 0.85f, Ease::InOut());
    Motion::AddCurve(curve, 0.8, 0.8, 0.85f, 0.15f, Ease::InOut());
    // The two 0.8 s halves take the opacity from 0.15 to 0.85 and back, 1.6 s in all, which
    // matches the repeat fields.
    curve.RepeatBegin = 1.6;
    curve.RepeatDuration = 1.6;
    Visual().AnimateOpacity(curve);
}

void Composition::Layer::Spin(float center) {
    Visual().Rotate(static_cast<float>(Pixels(center, owner_.scale_)), Motion::Animate(0, 360, 0, 0.6, Ease::Spin()));
}

void Composition::Layer::ResetPageMotion() {
    SetX(0);
    ResetOpacity();
}

void Composition::Layer::ResetOpacity() {
    // Opacity is reset only on a visual that already has an opacity effect.
    if (Visual().HasOpacityEffect()) visual_->SetOpacity(1);
}

void Composition::Layer::Dispose() noexcept {
    if (!visual_) return;
    // Removal is attempted only while the parent's visual still exists. A failure is logged, and
    // both the removal and the log call are wrapped so that Dispose stays noexcept.
    if (attached_ && parent_ != nullptr && parent_->visual_) {
        try {
            parent_->visual_->RemoveChild(*visual_);
        } catch (...) {
            if (owner_.log_) {
                try {
                    owner_.log_("释放图层失败", std::current_exception());
                } catch (...) {
                }
            }
        }
    }
    attached_ = false;
    visual_.reset();
}

}  // namespace Tovra::Tray
