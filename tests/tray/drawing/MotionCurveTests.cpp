#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "tray/drawing/Geometry.h"
#include "tray/drawing/MotionCurve.h"

using namespace Tovra::Tray;

namespace {

// The eased progress at elapsed fraction x, found the slow way: bisect the x polynomial to 1e-12.
double EasedAt(double x, const Ease& e) {
    auto bez = [](double t, double p1, double p2) {
        return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1;
    while (hi - lo > 1e-12) {
        const double mid = (lo + hi) / 2;
        (bez(mid, e.X1, e.X2) < x ? lo : hi) = mid;
    }
    return bez((lo + hi) / 2, e.Y1, e.Y2);
}

// The segment in force at `seconds`, evaluated here rather than through the code under test.
double Evaluate(const AnimationCurve& curve, double seconds) {
    const CubicSegment* active = &curve.Segments.front();
    for (const auto& s : curve.Segments) {
        if (s.Begin <= seconds) active = &s;
    }
    const double d = seconds - active->Begin;
    return active->Constant + active->Linear * d + active->Quadratic * d * d + active->Cubic * d * d * d;
}

struct NamedEase {
    const char* Name;
    Ease Value;
};
const NamedEase Presets[] = { { "Enter", Ease::Enter() },       { "Exit", Ease::Exit() },
                              { "Standard", Ease::Standard() }, { "InOut", Ease::InOut() },
                              { "Spin", Ease::Spin() } };

}  // namespace

TEST(MotionCurve, PresetsHoldTheirControlPoints) {
    EXPECT_EQ(Ease::Enter(), (Ease{ 0.1, 0.9, 0.2, 1 }));
    EXPECT_EQ(Ease::Exit(), (Ease{ 0.7, 0, 1, 0.5 }));
    EXPECT_EQ(Ease::Standard(), (Ease{ 0.25, 0.1, 0.25, 1 }));
    EXPECT_EQ(Ease::InOut(), (Ease{ 0.42, 0, 0.58, 1 }));
    EXPECT_EQ(Ease::Spin(), (Ease{ 0.4, 0, 0.2, 1 }));
}

TEST(MotionCurve, DerivativeMatchesTheBezierSlope) {
    for (double p1 : { 0.0, 0.1, 0.7 }) {
        for (double p2 : { 0.2, 0.5, 1.0 }) {
            for (double t : { 0.0, 0.1, 0.5, 0.93, 1.0 }) {
                const double h = 1e-6;
                const double numeric =
                    (PanelLayout::Bezier(t + h, p1, p2) - PanelLayout::Bezier(t - h, p1, p2)) / (2 * h);
                EXPECT_NEAR(Motion::Derivative(t, p1, p2), numeric, 1e-6) << p1 << " " << p2 << " t=" << t;
            }
        }
    }
}

TEST(MotionCurve, TwelvePiecesFollowTheEasedCurveThroughItsPoints) {
    for (const auto& [name, ease] : Presets) {
        SCOPED_TRACE(name);
        const double begin = 0.3, duration = 0.25;
        const float from = 40, to = 16;
        AnimationCurve curve;
        Motion::AddCurve(curve, begin, duration, from, to, ease);
        ASSERT_EQ(curve.Segments.size(), 12u);
        EXPECT_EQ(curve.Segments.front().Begin, begin);
        EXPECT_EQ(curve.Segments.front().Constant, from);
        for (std::size_t i = 0; i < 12; ++i) {
            const auto& s = curve.Segments[i];
            for (float c : { s.Constant, s.Linear, s.Quadratic, s.Cubic }) EXPECT_TRUE(std::isfinite(c));
            // Each piece starts on the curve: at its begin the eased value is its constant.
            const double x = (s.Begin - begin) / duration;
            EXPECT_NEAR(s.Constant, from + (to - from) * EasedAt(x, ease), 1e-4) << "piece " << i;
            if (i > 0) {
                EXPECT_GT(s.Begin, curve.Segments[i - 1].Begin);
            }
        }
        // Between the points the pieces stay close to the exact curve, and the last one lands on `to`.
        for (int k = 0; k <= 200; ++k) {
            const double x = k / 200.0;
            EXPECT_NEAR(Evaluate(curve, begin + duration * x), from + (to - from) * EasedAt(x, ease), 0.006 * 24)
                << "x=" << x;
        }
        const auto& last = curve.Segments.back();
        const double h = begin + duration - last.Begin;
        EXPECT_NEAR(last.Constant + last.Linear * h + last.Quadratic * h * h + last.Cubic * h * h * h, to, 1e-3);
    }
}

TEST(MotionCurve, SlopesAreTheCurvesOwnOrTheSecantWhereTimeStands) {
    // Enter starts with slope Y1 / X1 of the progress: 9 × change / duration per second.
    AnimationCurve enter;
    Motion::AddCurve(enter, 0, 0.5, 0, 1, Ease::Enter());
    EXPECT_FLOAT_EQ(enter.Segments.front().Linear, static_cast<float>(9.0 / 0.5));
    // Exit's time derivative is zero at its end (X2 = 1): the last piece ends on its secant slope,
    // so its coefficients stay finite and it still reaches the end value.
    AnimationCurve exit;
    Motion::AddCurve(exit, 0, 0.12, 1, 0, Ease::Exit());
    const auto& last = exit.Segments.back();
    const double h = 0.12 - last.Begin;
    const double secant = (0.0 - last.Constant) / h;
    const double endSlope = last.Linear + 2 * last.Quadratic * h + 3 * last.Cubic * h * h;
    EXPECT_NEAR(endSlope, secant, std::abs(secant) * 1e-3);
}

TEST(MotionCurve, AnimateHoldsDuringTheDelayAndRestsAtTheEnd) {
    const auto delayed = Motion::Animate(0, 1, 0.1, 0.25, Ease::Enter());
    ASSERT_EQ(delayed.Segments.size(), 13u);
    EXPECT_EQ(delayed.Segments[0], (CubicSegment{ .Begin = 0, .Constant = 0 }));
    EXPECT_EQ(delayed.Segments[1].Begin, 0.1);
    ASSERT_TRUE(delayed.EndTime.has_value());
    EXPECT_DOUBLE_EQ(*delayed.EndTime, 0.35);
    EXPECT_EQ(delayed.EndValue, 1.0f);
    EXPECT_FALSE(delayed.RepeatBegin.has_value());
    EXPECT_EQ(Motion::ValueAt(delayed, 0.05), 0.0f);
    EXPECT_EQ(Motion::ValueAt(delayed, 2.0), 1.0f);

    const auto immediate = Motion::Animate(0, 1, 0, 0.25, Ease::Enter());
    ASSERT_EQ(immediate.Segments.size(), 12u);
    EXPECT_EQ(immediate.Segments[0].Begin, 0.0);
    EXPECT_NE(immediate.Segments[0].Linear, 0.0f);  // no hold piece: the first piece moves
}

TEST(MotionCurve, PixelsRoundHalvesAwayFromZero) {
    struct Case {
        float Dips, Scale;
        int Expected;
    };
    const Case cases[] = {
        { 10.5f, 1.5f, 16 },  { 1.25f, 1.5f, 2 },  { 0.5f, 1, 1 },      { 1.5f, 1, 2 },    { 2.5f, 1, 3 },
        { -0.5f, 1, -1 },     { -2.5f, 1, -3 },    { 0.49999997f, 1, 0 }, { 16, 1.5f, 24 }, { 248, 1.25f, 310 },
        { 12, 1.75f, 21 },    { 0, 2, 0 },         { -0.25f, 1, 0 },
    };
    for (const auto& c : cases) EXPECT_EQ(Motion::Pixels(c.Dips, c.Scale), c.Expected) << c.Dips << " × " << c.Scale;
    // Against the library's own halves-away rounding over a sweep of exactly representable values.
    for (int i = -4000; i <= 4000; ++i) {
        const float v = static_cast<float>(i) * 0.125f;
        EXPECT_EQ(Motion::RoundHalfAway(v), std::lround(static_cast<double>(v))) << v;
    }
}

TEST(MotionCurve, PixelsOfNanAndHugeValuesSaturate) {
    EXPECT_EQ(Motion::RoundHalfAway(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Motion::RoundHalfAway(2147483648.0f), INT_MAX);
    EXPECT_EQ(Motion::RoundHalfAway(3e9f), INT_MAX);
    EXPECT_EQ(Motion::RoundHalfAway(std::numeric_limits<float>::infinity()), INT_MAX);
    EXPECT_EQ(Motion::RoundHalfAway(-3e9f), INT_MIN);
    EXPECT_EQ(Motion::Pixels(2e9f, 2), INT_MAX);
}
