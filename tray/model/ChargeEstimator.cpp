/*
 * Learns how fast a device charges and turns that into a time to full. Observe is fed each status
 * and keeps a charge segment: the level, the online hours gathered, and the edge where the level
 * last rose. Each rise from one edge to the next is folded by Fold into per-band totals of points
 * and hours. Estimate reads those totals through Rates and RateFor and sums the time left in each
 * band above the current level. Restore checks a loaded estimate before use, and Rounded and
 * Format turn hours into display text.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "tray/model/EstimatorSupport.h"
#include "tray/model/RuntimeEstimator.h"

namespace Tovra::Tray::ChargeEstimator {

using Core::ChargingState;
using Core::DateTimeOffset;
using Core::LinkState;
using Core::Ticks;
using namespace EstimatorSupport;

namespace {

// Charge curves flatten towards full: four bands, each with its own learnt speed.
constexpr std::array<double, 5> Bounds{0, 50, 80, 90, 100};
// Each band's expected speed relative to band 0; used only to scale a rate borrowed from another
// band, so only the ratios matter.
constexpr std::array<double, 4> Speeds{1.0, 0.9, 0.6, 0.35};
constexpr int BandCount = 4;
// Rates outside 1..600 points per hour are rejected both when learning and when reading back.
constexpr double MinRate = 1;    // points per hour
constexpr double MaxRate = 600;
// Totals learnt more than 60 days ago are ignored, and the next fold restarts them from zero.
constexpr auto LearnedLifetime = std::chrono::hours(24 * 60);

// The band whose lower bound is the highest one not above p: 85 gives 2, 90 and 100 give 3, and
// anything below 50 gives 0.
int BandOf(double p) {
    for (int i = BandCount - 1; i > 0; --i)
        if (Bounds[static_cast<std::size_t>(i)] <= p) return i;
    return 0;
}
double Width(int i) { return Bounds[static_cast<std::size_t>(i) + 1] - Bounds[static_cast<std::size_t>(i)]; }
// The most points a band keeps in its totals: 100, 60, 20 and 20 for the four bands.
double Cap(int i) { return std::max(20.0, 2 * Width(i)); }

bool IsStale(const SavedRuntimeEstimate& e, DateTimeOffset now) {
    return e.ChargeLearnedAt && now.Utc - e.ChargeLearnedAt->Utc > LearnedLifetime;
}

bool HasBandArrays(const SavedRuntimeEstimate& e) {
    return e.ChargePercent && e.ChargeHours && e.ChargePercent->size() == BandCount &&
           e.ChargeHours->size() == BandCount;
}

// Adds a rise over the given hours, assuming a steady rate, so each band gets overlap × hours /
// points: 45 to 55 in 0.5 h puts 5 points and 0.25 h in band 0 and the same in band 1. When a band
// would pass its cap, its old points and hours are scaled by one factor, which keeps the old rate
// while new data weighs more: band 2 holding 18 points over 0.6 h, with a 5-point overlap, is
// scaled by 15/18 to 15 points over 0.5 h before adding.
SavedRuntimeEstimate Fold(SavedRuntimeEstimate e, double from, double to, double hours, DateTimeOffset now) {
    const double points = to - from;
    // The negated test also rejects NaN.
    if (!(points > 0 && hours > 0)) return e;
    const double rate = points / hours;
    if (rate < MinRate || rate > MaxRate) return e;
    std::vector<double> percent(BandCount, 0.0), spent(BandCount, 0.0);
    // Missing, malformed or stale totals are replaced by zeros, so learning starts over.
    if (HasBandArrays(e) && !IsStale(e, now)) {
        percent = *e.ChargePercent;
        spent = *e.ChargeHours;
    }
    for (int i = 0; i < BandCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double overlap = std::min(Bounds[k + 1], to) - std::max(from, Bounds[k]);
        if (overlap <= 0) continue;
        if (percent[k] + overlap > Cap(i) && percent[k] > 0) {
            const double scale = std::max(0.0, Cap(i) - overlap) / percent[k];
            percent[k] *= scale;
            spent[k] *= scale;
        }
        percent[k] += overlap;
        spent[k] += overlap * hours / points;
    }
    e.ChargePercent = std::move(percent);
    e.ChargeHours = std::move(spent);
    e.ChargeLearnedAt = now;
    return e;
}

using BandRates = std::array<std::optional<double>, BandCount>;

// A band counts only with at least 3 points over at least two minutes and a rate within limits.
// Returns none when the totals are missing or stale or no band counts, so a returned set always
// holds at least one rate.
std::optional<BandRates> Rates(const std::optional<SavedRuntimeEstimate>& saved, DateTimeOffset now) {
    if (!saved || IsStale(*saved, now) || !HasBandArrays(*saved)) return std::nullopt;
    BandRates rates{};
    bool any = false;
    for (int i = 0; i < BandCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double points = (*saved->ChargePercent)[k], hours = (*saved->ChargeHours)[k];
        if (points < std::min(3.0, Width(i)) || hours < 1.0 / 30) continue;
        const double rate = points / hours;
        if (rate < MinRate || rate > MaxRate) continue;
        rates[k] = rate;
        any = true;
    }
    if (!any) return std::nullopt;
    return rates;
}

// Uses the band's own rate, else that of the nearest band that has one, the lower band first at
// equal distance, scaled by the speed ratio: band 3 borrowing 12 points/h from band 2 gets 12 ×
// 0.35 / 0.6 = 7.
std::optional<double> RateFor(const BandRates& rates, int band) {
    if (rates[static_cast<std::size_t>(band)]) return rates[static_cast<std::size_t>(band)];
    for (int distance = 1; distance < BandCount; ++distance) {
        for (int other : {band - distance, band + distance}) {
            if (other < 0 || other >= BandCount || !rates[static_cast<std::size_t>(other)]) continue;
            return *rates[static_cast<std::size_t>(other)] * Speeds[static_cast<std::size_t>(band)] /
                   Speeds[static_cast<std::size_t>(other)];
        }
    }
    return std::nullopt;
}


}  // namespace

// Keeps the band totals only when both arrays have four finite, non-negative entries, and drops a
// segment with out-of-range values. A kept segment is paused and its edge cleared, so the first
// observation after loading restarts the level instead of folding a rise across the gap.
SavedRuntimeEstimate Restore(SavedRuntimeEstimate e) {
    if (e.ChargePercent || e.ChargeHours) {
        bool valid = HasBandArrays(e);
        if (valid) {
            valid = std::all_of(e.ChargePercent->begin(), e.ChargePercent->end(), FiniteNonNegative) &&
                    std::all_of(e.ChargeHours->begin(), e.ChargeHours->end(), FiniteNonNegative);
        }
        if (!valid) {
            e.ChargePercent.reset();
            e.ChargeHours.reset();
            e.ChargeLearnedAt.reset();
        }
    }
    if (e.ChargeSegment) {
        const auto& s = *e.ChargeSegment;
        const bool bad = !InPercent(s.Level) || (s.EdgePercent && !InPercent(*s.EdgePercent)) ||
                         !FiniteNonNegative(s.Hours) || !FiniteNonNegative(s.EdgeHours) || s.EdgeHours > s.Hours;
        if (bad) {
            e.ChargeSegment.reset();
        } else {
            e.ChargeSegment->Paused = true;
            e.ChargeSegment->EdgePercent.reset();
        }
    }
    return e;
}

// Returns the updated estimate with the online hours this call added to the segment; that is 0 on
// every early return.
EstimateObservation Observe(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                            DateTimeOffset now, Ticks gapLimit) {
    SavedRuntimeEstimate e = saved.value_or(SavedRuntimeEstimate{});
    if (status.Link != LinkState::Online) {
        if (e.ChargeSegment) e.ChargeSegment->Paused = true;
        return {std::move(e), 0};
    }
    // With a charging state but no level there is nothing to learn: a full report ends the
    // segment, and anything else pauses it.
    if (status.ChargeStatusOnly) {
        if (e.ChargeSegment) {
            if (status.IsFull()) {
                e.ChargeSegment.reset();
            } else {
                e.ChargeSegment->Paused = true;
            }
        }
        return {std::move(e), 0};
    }
    // A stale or missing reading leaves everything unchanged.
    if (!status.Fresh || !status.Last) return {std::move(e), 0};
    const int p = status.Last->Percentage;
    const bool charging = status.Charging == ChargingState::Charging || status.Charging == ChargingState::Full;
    // Estimated levels move in coarse jumps that would teach absurd charge speeds.
    if (status.Last->IsEstimated || !charging) {
        e.ChargeSegment.reset();
        return {std::move(e), 0};
    }
    const bool done = status.Charging == ChargingState::Full || p >= 100;
    if (!e.ChargeSegment) {
        if (done) return {std::move(e), 0};
        // A new segment starts at the current level with no edge, because the moment that level
        // was reached is unknown.
        SavedChargeSegment segment{};
        segment.Level = p;
        segment.LastOnlineAt = now;
        e.ChargeSegment = segment;
        return {std::move(e), 0};
    }

    SavedChargeSegment segment = *e.ChargeSegment;
    // A paused segment still adds the elapsed hours when the gap is acceptable, but its level
    // restarts below.
    bool broken = segment.Paused || !segment.LastOnlineAt;
    double h = 0;
    if (segment.LastOnlineAt) {
        const Ticks d = now.Utc - segment.LastOnlineAt->Utc;
        // A clock more than 5 s behind, or a gap past gapLimit, breaks the segment and adds no
        // hours.
        if (d < -Ticks(ClockBackTolerance) || d > gapLimit) {
            broken = true;
        } else if (d > Ticks::zero()) {
            h = HoursOf(d);
        }
    }
    segment.Hours += h;
    segment.LastOnlineAt = now;
    segment.Paused = false;
    // A drop or a break restarts the segment from the current level with no edge.
    if (broken || p < segment.Level) {
        segment.Level = p;
        segment.EdgePercent.reset();
    } else if (p > segment.Level) {
        // Only a rise from a known edge is learnt, over the hours since that edge. Example: start
        // at 40; 41 at 0.3 h sets the edge; 43 at 0.9 h folds 41 to 43 over 0.6 h.
        if (segment.EdgePercent && *segment.EdgePercent < p) {
            e = Fold(std::move(e), *segment.EdgePercent, p, segment.Hours - segment.EdgeHours, now);
        }
        segment.Level = p;
        segment.EdgePercent = p;
        segment.EdgeHours = segment.Hours;
    }
    if (done) {
        e.ChargeSegment.reset();
    } else {
        e.ChargeSegment = segment;
    }
    return {std::move(e), h};
}

RuntimeEstimate Estimate(const std::optional<SavedRuntimeEstimate>& saved, const std::optional<DeviceStatus>& status,
                         DateTimeOffset now) {
    // Only a fresh, online, charging reading that is not estimated gets a time; anything else
    // returns the empty estimate.
    if (!status || !status->Fresh || !status->IsOnline() || status->Charging != ChargingState::Charging ||
        !status->Last || status->Last->IsEstimated) {
        return {};
    }
    const int p = status->Last->Percentage;
    if (p >= 100) return {RuntimeEstimateKind::Ready, 0, false, 0, true};
    const auto rates = Rates(saved, now);
    if (!rates) return RuntimeEstimate::ChargeEstimating();

    double q = p;
    const auto& segment = saved->ChargeSegment;
    // When the level was reached at a known moment, q moves past p by the time since then at that
    // band's rate. saved is present here because rates came from it.
    if (segment && segment->EdgePercent == p) {
        if (const auto rate = RateFor(*rates, BandOf(p))) {
            // Progress within the current level, but never more than most of one step.
            q = std::min({99.5, p + std::max(1, saved->MinStep) * 0.9,
                          p + std::max(0.0, segment->Hours - segment->EdgeHours) * *rate});
        }
    }
    // Divides the points left above q in each band by that band's rate. RateFor cannot be empty
    // here, since Rates returned at least one rate. Example: q = 85 with 12/h in band 2 and 7/h in
    // band 3 gives 5/12 + 10/7 ≈ 1.85 h.
    double hours = 0;
    for (int i = 0; i < BandCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double left = Bounds[k + 1] - std::max(q, Bounds[k]);
        if (left > 0) hours += left / *RateFor(*rates, i);
    }
    return {RuntimeEstimateKind::Ready, hours, false, 0, true};
}

// Under 2.5 minutes, or NaN, gives 0. Under 57.5 minutes rounds to 5 minutes, at least 5; under
// 175 minutes to 10 minutes; otherwise to whole hours, at most 99. The tiny addition lifts a
// result left just under a boundary by floating-point error. Example: 1.85 h is 111 minutes and
// rounds to 110.
double Rounded(double hours) {
    const double minutes = 60 * hours + 0.0000001;
    if (!(minutes >= 2.5)) return 0;
    if (minutes < 57.5) return std::max(5.0, std::round(minutes / 5) * 5) / 60;
    if (minutes < 175) return std::round(minutes / 10) * 10 / 60;
    return std::min(99.0, std::round(hours));
}

// Works from the rounded minutes: zero gives the nearly-full text, and otherwise minutes, whole
// hours, or hours and minutes, so 110 gives 1 hour 50 minutes. compact drops the leading prefix.
std::string Format(double hours, bool compact) {
    const long long minutes = std::llround(Rounded(hours) * 60);
    if (minutes <= 0) return "即将充满";
    const std::string prefix = compact ? "" : "约 ";
    if (minutes < 60) return prefix + std::to_string(minutes) + " 分钟充满";
    if (minutes % 60 == 0) return prefix + std::to_string(minutes / 60) + " 小时充满";
    return prefix + std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分钟充满";
}

}  // namespace Tovra::Tray::ChargeEstimator
