/*
 * Builds animation curves as lists of cubic polynomial segments from Bézier easings, evaluates
 * them at a time (including a repeating tail), and rounds DIP lengths to whole pixels. AddCurve
 * appends the pieces, and Animate wraps them with an optional hold and an exact end value for
 * ValueAt.
 */
#include "tray/drawing/MotionCurve.h"

#include <climits>
#include <cmath>

#include "tray/drawing/Geometry.h"

namespace Tovra::Tray::Motion {

void AddCurve(AnimationCurve& curve, double begin, double duration, float from, float to, const Ease& ease) {
    constexpr int Pieces = 12;
    const float change = to - from;
    auto slope = [&](double u, double fallback) {
        const double dx = Derivative(u, ease.X1, ease.X2);
        // By the chain rule, dv/dt is (dy/du · change) / (dx/du · duration). Where the easing's
        // time coordinate stalls, the caller's fallback slope is used instead.
        if (dx > 0) return Derivative(u, ease.Y1, ease.Y2) * change / (dx * duration);
        return fallback;
    };
    double t0 = begin;
    double v0 = from;
    double m0 = slope(0, 0);
    for (int i = 1; i <= Pieces; ++i) {
        const double u = static_cast<double>(i) / Pieces;
        // Pieces split the Bézier parameter evenly, not time, so their lengths follow the easing's
        // x curve.
        const double t1 = begin + duration * PanelLayout::Bezier(u, ease.X1, ease.X2);
        const double v1 = from + static_cast<double>(change) * PanelLayout::Bezier(u, ease.Y1, ease.Y2);
        const double h = t1 - t0;
        const double secant = (v1 - v0) / h;
        const double m1 = slope(u, secant);
        // This is a Hermite cubic that matches v0, v1 and the slopes m0, m1 at both ends. Carrying
        // v1 and m1 into the next piece keeps value and slope continuous.
        curve.Segments.push_back(CubicSegment{ .Begin = t0,
                                               .Constant = static_cast<float>(v0),
                                               .Linear = static_cast<float>(m0),
                                               .Quadratic = static_cast<float>((3 * secant - 2 * m0 - m1) / h),
                                               .Cubic = static_cast<float>((m0 + m1 - 2 * secant) / (h * h)) });
        t0 = t1;
        v0 = v1;
        m0 = m1;
    }
}

AnimationCurve Animate(float from, float to, double delay, double duration, const Ease& ease) {
    AnimationCurve curve;
    // A constant segment holds from until the delay ends.
    if (delay > 0) curve.Segments.push_back(CubicSegment{ .Begin = 0, .Constant = from });
    AddCurve(curve, delay, duration, from, to, ease);
    curve.EndTime = delay + duration;
    curve.EndValue = to;
    return curve;
}

float ValueAt(const AnimationCurve& curve, double seconds) {
    if (curve.RepeatBegin && seconds >= *curve.RepeatBegin && curve.RepeatDuration > 0) {
        const double span = curve.RepeatDuration;
        const double start = *curve.RepeatBegin - span;
        // Times past RepeatBegin fold into the span just before it. With RepeatBegin 2 and
        // RepeatDuration 1.5, 4 s maps to 0.5 + (3.5 mod 1.5) = 1.0 s.
        seconds = start + std::fmod(seconds - start, span);
    }
    if (curve.EndTime && seconds >= *curve.EndTime) return curve.EndValue;
    const CubicSegment* active = nullptr;
    for (const auto& segment : curve.Segments) {
        if (segment.Begin <= seconds) active = &segment;
    }
    if (active == nullptr) return curve.Segments.empty() ? 0.0f : curve.Segments.front().Constant;
    const double s = seconds - active->Begin;
    return static_cast<float>(active->Constant + s * (active->Linear + s * (active->Quadratic + s * active->Cubic)));
}

int RoundHalfAway(float value) noexcept {
    if (std::isnan(value)) return 0;
    // The largest float below one half: adding it and truncating rounds halves away from zero
    // without pushing the float just below a half over it.
    const float shifted = value + std::copysign(0.49999997f, value);
    if (shifted >= 2147483648.0f) return INT_MAX;
    // For example, 2.5 gives 3, -2.5 gives -3 and 0.49999997 gives 0. The clamps keep out-of-range
    // values away from an undefined conversion.
    if (shifted <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(shifted);
}

// For example, 3 DIPs at scale 1.5 are 4.5 pixels, which rounds to 5.
int Pixels(float dips, float scale) noexcept { return RoundHalfAway(dips * scale); }

}  // namespace Tovra::Tray::Motion
