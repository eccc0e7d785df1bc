#pragma once
#include <optional>
#include <vector>

namespace Tovra::Tray {

// A CSS-style cubic-bezier timing curve from (0, 0) to (1, 1): x is elapsed time, y progress,
// both as fractions.
struct Ease {
    double X1 = 0, Y1 = 0, X2 = 1, Y2 = 1;

    static constexpr Ease Enter() noexcept { return { 0.1, 0.9, 0.2, 1 }; }
    static constexpr Ease Exit() noexcept { return { 0.7, 0, 1, 0.5 }; }
    static constexpr Ease Standard() noexcept { return { 0.25, 0.1, 0.25, 1 }; }
    static constexpr Ease InOut() noexcept { return { 0.42, 0, 0.58, 1 }; }
    static constexpr Ease Spin() noexcept { return { 0.4, 0, 0.2, 1 }; }
    bool operator==(const Ease&) const = default;
};

// One cubic piece of an animation, as the compositor takes it: from Begin (seconds) on, the value
// is Constant + Linear·s + Quadratic·s² + Cubic·s³ with s the seconds since Begin.
struct CubicSegment {
    double Begin = 0;
    float Constant = 0, Linear = 0, Quadratic = 0, Cubic = 0;
    bool operator==(const CubicSegment&) const = default;
};

// A whole animation of one property: its segments, then either an end (the value rests at
// EndValue from EndTime on) or a repeat of the span [RepeatBegin − RepeatDuration, RepeatBegin)
// for ever, or neither.
struct AnimationCurve {
    std::vector<CubicSegment> Segments{};
    std::optional<double> EndTime{};
    float EndValue = 0;
    std::optional<double> RepeatBegin{};
    double RepeatDuration = 0;
    bool operator==(const AnimationCurve&) const = default;
};

namespace Motion {

// d/dt of PanelLayout::Bezier(t, p1, p2).
constexpr double Derivative(double t, double p1, double p2) noexcept {
    const double u = 1.0 - t;
    return 3.0 * (u * u * p1 + 2.0 * u * t * (p2 - p1) + t * t * (1.0 - p2));
}

// Appends the eased move from `from` to `to` over [begin, begin + duration] as 12 cubic Hermite
// pieces through 13 points of the Bézier, with the curve's own slopes there. Where the curve's
// time derivative is zero (the end of Exit) the piece's secant slope stands in, at the start 0.
// Durations must be positive: a zero duration gives pieces of zero length with infinite
// coefficients.
void AddCurve(AnimationCurve& curve, double begin, double duration, float from, float to, const Ease& ease);

// The curve of one motion: held at `from` for `delay` seconds (no hold piece without delay), then
// eased to `to`, resting there from delay + duration on.
AnimationCurve Animate(float from, float to, double delay, double duration, const Ease& ease);

// The value of the curve at `seconds`, as the compositor evaluates it (for tests and pictures).
float ValueAt(const AnimationCurve& curve, double seconds);

// A DIP length in physical pixels: dips × scale in single precision, rounded to the nearest
// integer with halves away from zero. NaN gives 0; 2^31 and beyond give INT_MAX, −2^31 and below
// INT_MIN.
int Pixels(float dips, float scale) noexcept;
int RoundHalfAway(float value) noexcept;

}  // namespace Motion
}  // namespace Tovra::Tray
