/*
 * Learns a device's drain rate and daily use from successive battery readings and turns them into
 * a remaining run time. Observe keeps one open segment per discharge: each drop of the level moves
 * an edge, the points and hours between edges pile up in a chunk, and a big enough chunk is folded
 * into the learned percent and hours, whose ratio is the rate. Observe also passes the hours of
 * use to AddUsage, which keeps a per-day average. Estimate reads the same record, divides the
 * remaining percent by the rate, and Days turns that into days of use; the Format helpers round
 * and word the figures.
 */
#include "tray/model/RuntimeEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tray/model/EstimatorSupport.h"

namespace Tovra::Tray::RuntimeEstimator {

using Core::ChargingState;
using Core::DateTimeOffset;
using Core::LinkState;
using Core::Ticks;
using namespace std::chrono_literals;
using namespace EstimatorSupport;

namespace {

constexpr double MinRate = 0.05;  // points per hour; slower is a device that is not being used
constexpr double MaxRate = 60;    // faster is a glitch, not a drain
// Learned evidence older than this counts as none, both when a chunk is folded and when an
// estimate is made.
constexpr auto LearnedLifetime = std::chrono::hours(24 * 30);
// How long after it starts an estimated-level segment follows the reading without learning from
// drops.
constexpr auto SettleTime = std::chrono::minutes(10);
// A paused segment whose next online reading comes later than this loses its edge.
constexpr auto SleepGapLimit = std::chrono::minutes(20);

// The local calendar date as "yyyy-MM-dd".
std::string LocalDate(const ILocalTimeZone& zone, Core::UtcTime utc) {
    // Shifts the instant by the zone's offset at that instant, so the date is the one on the local
    // wall clock.
    const auto local = utc + std::chrono::minutes(zone.OffsetMinutesAt(utc));
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(local)};
    const int year = static_cast<int>(day.year());
    // The digit-by-digit path below assumes a non-negative year of at most four digits; any other
    // year goes through snprintf.
    if (year < 0 || year > 9999) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, static_cast<unsigned>(day.month()),
                      static_cast<unsigned>(day.day()));
        return text;
    }
    // Written by hand: every run-time observation asks for it, and formatting cost more than the rest.
    const auto month = static_cast<unsigned>(day.month()), date = static_cast<unsigned>(day.day());
    // The template keeps the dashes and every field is zero-padded: a year of 987 gives the digits
    // 0, 9, 8, 7, so the text is always ten characters.
    std::string text = "0000-00-00";
    text[0] = static_cast<char>('0' + year / 1000);
    text[1] = static_cast<char>('0' + year / 100 % 10);
    text[2] = static_cast<char>('0' + year / 10 % 10);
    text[3] = static_cast<char>('0' + year % 10);
    text[5] = static_cast<char>('0' + month / 10);
    text[6] = static_cast<char>('0' + month % 10);
    text[8] = static_cast<char>('0' + date / 10);
    text[9] = static_cast<char>('0' + date % 10);
    return text;
}

// A record with no timestamp is never stale.
bool IsStale(const std::optional<DateTimeOffset>& at, DateTimeOffset now, Ticks lifetime) {
    return at && now.Utc - at->Utc > lifetime;
}

// A new segment starts at the given level with no edge, no chunk and no counted hours.
SavedRuntimeSegment Start(int level, bool estimated, Core::DeviceConnection connection, DateTimeOffset now) {
    SavedRuntimeSegment segment{};
    segment.Level = level;
    segment.Connection = connection;
    segment.Estimated = estimated;
    segment.LastOnlineAt = now;
    // Estimated levels jump around right after a (re)connection; give them time to settle.
    if (estimated) segment.SettleUntil = DateTimeOffset::FromUtc(now.Utc + SettleTime);
    return segment;
}

// a and b are a chunk's points and hours, c and d the learned ones. A chunk whose rate is outside
// MinRate to MaxRate leaves the record untouched.
SavedRuntimeEstimate Fold(SavedRuntimeEstimate e, double a, double b, DateTimeOffset now) {
    if (!(a > 0 && b > 0)) return e;
    const double chunkRate = a / b;
    if (chunkRate < MinRate || chunkRate > MaxRate) return e;
    double c = e.LearnedPercent, d = e.LearnedHours;
    if (IsStale(e.LearnedAt, now, LearnedLifetime)) c = d = 0;
    // Compared only once 20 points are learned. Example: learned 60 points over 30 h is 2 per
    // hour; a chunk of 10 in 2 h is 5 per hour, ratio 2.5, so it is only stashed as a pending
    // shift. A second fast chunk, 8 in 2 h, finds it pending in the same direction: the learned
    // part shrinks to 15 over 7.5 h and both chunks are added, giving 33 over 11.5 h, about 2.9
    // per hour.
    if (c >= 20 && d > 0) {
        const double ratio = chunkRate / (c / d);
        const int direction = ratio > 1.4 ? 1 : (ratio < 1 / 1.4 ? -1 : 0);
        const bool pending = e.ShiftPercent > 0 && e.ShiftHours > 0;
        // A chunk going the other way from a pending one replaces it rather than confirming it.
        if (direction != 0 && (!pending || e.ShiftDirection != direction)) {
            // One odd chunk may be a game session or an idle afternoon: wait for a second one.
            e.ShiftDirection = direction;
            e.ShiftPercent = a;
            e.ShiftHours = b;
            return e;
        }
        if (direction != 0) {
            c *= 0.25;
            d *= 0.25;
            a += e.ShiftPercent;
            b += e.ShiftHours;
        } else if (pending) {
            a += 0.5 * e.ShiftPercent;
            b += 0.5 * e.ShiftHours;
        }
    }
    // Caps the learned points at 100 (150 on devices stepping by 10 or more) and scales the hours
    // so the rate is kept: 200 over 100 h becomes 100 over 50 h. The cap keeps each new chunk
    // weighing in.
    const double limit = e.MinStep >= 10 ? 150 : 100;
    if (c > limit) {
        d *= limit / c;
        c = limit;
    }
    e.LearnedPercent = a + c;
    e.LearnedHours = b + d;
    e.ShiftDirection = 0;
    e.ShiftPercent = 0;
    e.ShiftHours = 0;
    e.LearnedAt = now;
    return e;
}

// h is the hours of use counted now, clamped to one day; readings on the same local day add up to
// at most 24.
SavedRuntimeEstimate AddUsage(SavedRuntimeEstimate e, double h, DateTimeOffset now, const ILocalTimeZone& zone) {
    h = std::clamp(h, 0.0, 24.0);
    std::string day = LocalDate(zone, now.Utc);
    if (e.UsageDay && *e.UsageDay == day) {
        if (h > 0) e.UsageTodayHours = std::min(24.0, e.UsageTodayHours + h);
        return e;
    }
    // Dates in this fixed ten-character form compare as strings in calendar order, so day <
    // UsageDay means an earlier day. A day that ended with no counted hours is restarted, not
    // averaged in.
    if (!e.UsageDay || e.UsageTodayHours <= 0 || day < *e.UsageDay) {
        // A clock set back to an earlier day restarts the day rather than counting it twice.
        e.UsageDay = std::move(day);
        e.UsageTodayHours = h;
        return e;
    }
    // Closing a day: the first one is taken as it is, later ones blend 0.8 of the old average with
    // 0.2 of the day, so a 4 h average and a 2 h day give 3.6 h.
    const double today = std::min(24.0, e.UsageTodayHours);
    const double daily = e.UsageDays > 0 ? std::min(24.0, 0.8 * e.UsageDailyHours + 0.2 * today) : today;
    e.UsageDay = std::move(day);
    e.UsageTodayHours = h;
    e.UsageDailyHours = daily;
    e.UsageDays += 1;
    return e;
}

struct Evidence {
    double Percent = 0;
    double Hours = 0;
};

// The learned totals, unless stale, plus the open chunk not yet folded, so an estimate already
// uses drops seen since the last fold.
Evidence EvidenceOf(const SavedRuntimeEstimate& e, DateTimeOffset now) {
    Evidence evidence{};
    if (!IsStale(e.LearnedAt, now, LearnedLifetime)) evidence = {e.LearnedPercent, e.LearnedHours};
    if (e.Segment) {
        evidence.Percent += e.Segment->ChunkPercent;
        evidence.Hours += e.Segment->ChunkHours;
    }
    return evidence;
}

std::optional<double> Rate(const SavedRuntimeEstimate& e, const Evidence& evidence) {
    // At least 3 points (1 on devices stepping by 10 or more) over half an hour are needed before
    // a rate is given.
    const double minPercent = e.MinStep >= 10 ? 1 : 3;
    if (evidence.Percent < minPercent || evidence.Hours < 0.5) return std::nullopt;
    const double rate = evidence.Percent / evidence.Hours;
    if (rate < MinRate || rate > MaxRate) return std::nullopt;
    return rate;
}

RuntimeEstimate Days(const SavedRuntimeEstimate& e, double hours) {
    RuntimeEstimate result{RuntimeEstimateKind::Ready, hours, false, 0, false};
    // Days appear only after three counted days, at least ten minutes of daily use, and for two
    // days or more: 30 h at 5 h a day gives 6 days, 8 h at 5 h a day gives none.
    if (e.UsageDays >= 3 && e.UsageDailyHours >= 1.0 / 6 && hours / e.UsageDailyHours >= 2) {
        result.HasDays = true;
        result.Days = hours / e.UsageDailyHours;
    }
    return result;
}

bool InHours(double value) { return std::isfinite(value) && value >= 0 && value <= 24; }

}  // namespace

std::optional<SavedRuntimeEstimate> Restore(const std::optional<SavedRuntimeEstimate>& saved) {
    if (!saved) return std::nullopt;
    SavedRuntimeEstimate e = *saved;
    // Any field out of range drops the whole record.
    if (!FiniteNonNegative(e.LearnedPercent) || !FiniteNonNegative(e.LearnedHours) || !InPercent(e.MinStep) ||
        !InHours(e.UsageDailyHours) || !InHours(e.UsageTodayHours) || !FiniteNonNegative(e.ShiftPercent) ||
        !FiniteNonNegative(e.ShiftHours) || e.UsageDays < 0) {
        return std::nullopt;
    }
    if (e.Segment) {
        const auto& s = *e.Segment;
        const bool bad = !InPercent(s.Level) || (s.EdgePercent && !InPercent(*s.EdgePercent)) ||
                         !FiniteNonNegative(s.Hours) || !FiniteNonNegative(s.EdgeHours) ||
                         !FiniteNonNegative(s.ChunkPercent) || !FiniteNonNegative(s.ChunkHours) ||
                         s.Hours < s.EdgeHours;
        if (bad) {
            e.Segment.reset();
        } else {
            // Paused, so the first reading after the restart counts no hours, and the edge
            // survives only when that reading comes within SleepGapLimit.
            e.Segment->Paused = true;
        }
    }
    return ChargeEstimator::Restore(std::move(e));
}

EstimateObservation Observe(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                            DateTimeOffset now, Ticks gapLimit, const ILocalTimeZone& zone) {
    SavedRuntimeEstimate e = saved.value_or(SavedRuntimeEstimate{});
    // Any link other than Online pauses the segment and counts no hours; Offline also sets
    // LongGap, which breaks the edge when the device returns.
    if (status.Link != LinkState::Online) {
        if (e.Segment) {
            e.Segment->Paused = true;
            e.Segment->LongGap = e.Segment->LongGap || status.Link == LinkState::Offline;
        }
        return {std::move(e), 0};
    }
    // Charging or full ends the discharge: the open segment and its unfolded chunk are dropped and
    // the time is stamped as the last charge.
    if (status.IsCharging() || status.IsFull()) {
        e.Segment.reset();
        e.LastChargeAt = now;
        return {std::move(e), 0};
    }
    // A stale status or one without a level changes nothing.
    if (!status.Fresh || !status.Last) return {std::move(e), 0};

    const int p = status.Last->Percentage;
    const bool est = status.Last->IsEstimated;
    const auto connection = status.Device.Connection;
    // A new segment on the first reading and whenever the connection or the exact or estimated
    // kind changes, so one chunk never mixes levels from two sources.
    if (!e.Segment || e.Segment->Connection != connection || e.Segment->Estimated != est) {
        e.Segment = Start(p, est, connection, now);
        return {std::move(e), 0};
    }

    SavedRuntimeSegment segment = *e.Segment;
    bool broken = segment.LongGap || !segment.LastOnlineAt;
    double h = 0;
    if (segment.LastOnlineAt) {
        const Ticks d = now.Utc - segment.LastOnlineAt->Utc;
        // A clock set back beyond the tolerance breaks the edge; a paused segment counts no hours
        // and breaks past SleepGapLimit; an active one breaks past gapLimit; only a positive gap
        // within the limit becomes hours of use.
        if (d < -Ticks(ClockBackTolerance)) {
            broken = true;
        } else if (segment.Paused) {
            // Asleep for a while: the edge survives a short nap, but the nap is not use.
            if (d > Ticks(SleepGapLimit)) broken = true;
        } else if (d > gapLimit) {
            broken = true;
        } else if (d > Ticks::zero()) {
            h = HoursOf(d);
        }
    }
    segment.Hours += h;
    segment.LastOnlineAt = now;
    segment.Paused = false;
    segment.LongGap = false;
    // Without the edge the next drop only sets a new one, so no chunk spans a gap whose time was
    // not counted.
    if (broken) segment.EdgePercent.reset();

    // Hours of use are counted even while an estimated level is still settling.
    e = AddUsage(std::move(e), h, now, zone);

    // SettleUntil is pulled back to at most SettleTime from now, so a settle time left far ahead,
    // as after a clock set back, cannot hold the segment. While settling, the level follows the
    // reading with no edge.
    if (est && segment.SettleUntil) {
        const auto latest = DateTimeOffset::FromUtc(now.Utc + SettleTime);
        if (*segment.SettleUntil > latest) segment.SettleUntil = latest;
        if (now < *segment.SettleUntil) {
            segment.Level = p;
            segment.EdgePercent.reset();
            segment.PendingRise = false;
            e.Segment = segment;
            return {std::move(e), h};
        }
    }

    const int level = segment.Level;
    if (p == level) {
        segment.PendingRise = false;
    } else if (p > level) {
        const int rise = p - level;
        // Example: at level 50 with one-point exact steps, a reading of 52 is ignored and sets
        // PendingRise; a second 52 right after restarts the segment as a charge, while a 50 in
        // between clears it. Estimated rises under 5 points are always ignored.
        const bool ignored = (est && rise < 5) || (!est && e.MinStep < 10 && rise < 3 && !segment.PendingRise);
        if (ignored) {
            // A small rise of exact levels must be seen twice in a row: some mice read one or two
            // points higher for a moment after a burst of use.
            segment.PendingRise = !est;
        } else {
            // Restarting drops any unfolded chunk. The rise is stamped as a charge when the
            // charging state is other than NotCharging, when it is 3 points or more, or on devices
            // stepping by 10 or more.
            segment = Start(p, est, connection, now);
            if (status.Charging != ChargingState::NotCharging || rise >= 3 || e.MinStep >= 10) e.LastChargeAt = now;
        }
    } else {
        const int drop = level - p;
        // A one-point drop of an estimated level is treated as jitter and the level is left as it
        // was.
        if (est && drop < 2) {
            segment.PendingRise = false;
        } else if (broken) {
            segment.Level = p;
            segment.EdgePercent.reset();
            segment.PendingRise = false;
        } else {
            // MinStep is the smallest exact drop seen, the device's step size; a device reporting
            // in tens ends at 10, which shifts thresholds throughout this file.
            if (!est) e.MinStep = e.MinStep == 0 ? drop : std::min(e.MinStep, drop);
            // A drop from the edge adds to the chunk: edge 80 at 2.0 h and a reading of 78 at 3.5
            // h add 2 points and 1.5 h. A segment's first drop has no edge and only sets one.
            if (segment.EdgePercent && *segment.EdgePercent > p) {
                segment.ChunkPercent += *segment.EdgePercent - p;
                segment.ChunkHours += std::max(0.0, segment.Hours - segment.EdgeHours);
            }
            segment.Level = p;
            segment.EdgePercent = p;
            segment.EdgeHours = segment.Hours;
            segment.PendingRise = false;
            // Folded once the chunk holds 5 points, or at once on devices stepping by 10 or more,
            // whose every drop is already that large.
            if (segment.ChunkPercent > 0 && (segment.ChunkPercent >= 5 || e.MinStep >= 10)) {
                e = Fold(std::move(e), segment.ChunkPercent, segment.ChunkHours, now);
                segment.ChunkPercent = 0;
                segment.ChunkHours = 0;
            }
        }
    }
    e.Segment = segment;
    return {std::move(e), h};
}

RuntimeEstimate Estimate(const std::optional<SavedRuntimeEstimate>& saved, const DeviceStatus& status,
                         DateTimeOffset now) {
    // No run time for inactive devices, charge-only statuses or a missing level, nor for a device
    // that is charging but not full.
    if (!status.IsActive() || status.ChargeStatusOnly || !status.Last) return {};
    if (status.IsCharging() && !status.IsFull()) return {};
    const SavedRuntimeEstimate e = saved.value_or(SavedRuntimeEstimate{});
    const Evidence evidence = EvidenceOf(e, now);
    // Without a saved record there is no rate, even though EvidenceOf ran on an empty one.
    std::optional<double> rate = saved ? Rate(e, evidence) : std::nullopt;
    // A full device is rated for the whole 100 points; with no rate it gets nothing rather than
    // Estimating.
    if (status.IsFull()) return rate ? Days(e, 100 / *rate) : RuntimeEstimate{};
    if (!rate) return RuntimeEstimate::Estimating();
    const int p = status.Last->Percentage;
    if (p <= 0) return {RuntimeEstimateKind::Ready, 0, false, 0, false};

    const double steps = std::max(1, e.MinStep);
    double remaining = p;
    // When the last drop landed on this very level, the time already spent here is taken off, at
    // most one step. Example: level 50, step 1, 2 per hour, 0.25 h here: remaining is max(49.5,
    // 49) = 49.5, so 24.75 h.
    if (e.Segment && e.Segment->EdgePercent == p) {
        const double h = std::max(0.0, e.Segment->Hours - e.Segment->EdgeHours);
        if (h > 0 && *rate * h > steps) {
            // Longer at this level than one step should last: the device drains slower now.
            rate = std::clamp((steps + evidence.Percent) / (h + evidence.Hours), MinRate, MaxRate);
        }
        remaining = std::max(p - h * *rate, p - steps);
    } else if (e.MinStep >= 10) {
        remaining = p - 0.5 * steps;
    }
    double hours = std::max(0.0, remaining) / *rate;
    // Estimated levels near empty are optimistic on the mice seen so far.
    if (status.Last->IsEstimated && p <= 15) hours *= 0.85;
    return Days(e, hours);
}

std::optional<double> DailyHours(const std::optional<SavedRuntimeEstimate>& saved) {
    if (!saved || saved->UsageDays < 3 || saved->UsageDailyHours < 1.0 / 6) return std::nullopt;
    return saved->UsageDailyHours;
}

// The tiny addition makes a value a hair under a boundary round as the boundary. Under an hour
// rounds to 10 minutes, under 10 to the hour, under 50 to 2 h, under 100 to 5 h, then to 10 h
// capped at 999: 0.42 gives 0.5 and 23 gives 24. NaN and anything under 10 minutes give 0.
double Rounded(double hours) {
    const double x = hours + 0.0000001;
    if (!(x >= 1.0 / 6)) return 0;
    if (x < 1) return std::round(x * 6) / 6;
    if (x < 10) return std::round(x);
    if (x < 50) return std::round(x / 2) * 2;
    if (x < 100) return std::round(x / 5) * 5;
    return std::min(999.0, std::round(x / 10) * 10);
}

std::string Format(double hours) {
    const double r = Rounded(hours);
    // Zero gets the under-ten-minutes text, under an hour is worded in minutes, and 999 or more
    // gets the over-999-hours text.
    if (r <= 0) return "不到 10 分钟";
    if (r < 1) return "约 " + std::to_string(std::llround(r * 60)) + " 分钟";
    if (r >= 999) return "超过 999 小时";
    return "约 " + std::to_string(std::llround(r)) + " 小时";
}

std::string FormatDays(double days) {
    if (days >= 30) return "超过 30 天";
    // Never fewer than 2 days, matching the threshold in Days; 30 or more gets a fixed text.
    return "约 " + std::to_string(std::max<long long>(2, std::llround(days))) + " 天";
}

// Counts are floored: 26 h since the last charge shows 1 day and 90 minutes shows 1 hour. A
// negative span, with lastCharge ahead of now, takes the first branch.
std::string ChargedAgo(DateTimeOffset lastCharge, DateTimeOffset now) {
    const Ticks since = now.Utc - lastCharge.Utc;
    if (since < Ticks(std::chrono::hours(1))) return "刚充过电";
    if (since < Ticks(std::chrono::hours(24))) {
        return "上次充电 " + std::to_string(std::chrono::floor<std::chrono::hours>(since).count()) + " 小时前";
    }
    return "上次充电 " + std::to_string(std::chrono::floor<std::chrono::days>(since).count()) + " 天前";
}

}  // namespace Tovra::Tray::RuntimeEstimator
