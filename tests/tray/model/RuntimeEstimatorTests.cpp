/*
 * Tests RuntimeEstimator and ChargeEstimator, which learn a device's discharge and charge rates
 * from successive battery readings into a SavedRuntimeEstimate. They then turn that record into
 * run-time or charge-time estimates and Chinese text. The Learner helper passes each reading
 * through ChargeEstimator::Observe and then RuntimeEstimator::Observe on the record the first
 * returned, and sums the hours both report. Other tests build records by hand to check chunk
 * folding, parked rate shifts, daily-use counting, estimate cases, validation on Restore and
 * formatting.
 */
#include "tray/model/RuntimeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/tray/TrayTestSupport.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Builds a status for device "mouse:r1" with one saved reading, which is fresh only while the link
// is Online.
DeviceStatus Reading(int percentage, DateTimeOffset at, ChargingState charging = ChargingState::NotCharging,
                     bool estimated = false, LinkState link = LinkState::Online) {
    DeviceStatus status{};
    status.Device = Device("mouse:r1");
    status.Link = link;
    status.Charging = charging;
    SavedBattery last{};
    last.Device = status.Device;
    last.Percentage = percentage;
    last.IsEstimated = estimated;
    last.ReadAt = at;
    status.Last = last;
    status.Fresh = link == LinkState::Online;
    return status;
}

// Builds a non-fresh status with unknown charging, used to put a spell away from Online between
// two readings.
DeviceStatus Away(LinkState link) {
    DeviceStatus status = Reading(50, Start(), ChargingState::Unknown, false, link);
    status.Fresh = false;
    return status;
}

// Feeds observations in order, as the model does, and keeps the learnt record.
struct Learner {
    std::optional<SavedRuntimeEstimate> Estimate;
    double CountedHours = 0;
    FixedTimeZone Zone{0};
    // Gaps up to this limit still count as use: the gap cases below count 15 minutes but drop 30.
    Core::Ticks GapLimit = std::chrono::minutes(20);

    void Feed(const DeviceStatus& status, DateTimeOffset now) {
        auto charged = ChargeEstimator::Observe(Estimate, status, now, GapLimit);
        auto result = RuntimeEstimator::Observe(charged.Estimate, status, now, GapLimit, Zone);
        Estimate = result.Estimate;
        CountedHours += charged.Hours + result.Hours;
    }
    void Level(int percentage, Core::Ticks at, bool estimated = false,
               ChargingState charging = ChargingState::NotCharging) {
        Feed(Reading(percentage, Testing::At(at), charging, estimated), Testing::At(at));
    }
    // Dereferences without a check, so it may only be called after a reading has created a
    // segment.
    const SavedRuntimeSegment& Segment() const { return *Estimate->Segment; }
};

// At 10 min the drop to 99 only opens an edge. The drops to 95 then gather 4 points in the open
// chunk. The drop to 94 at 60 min makes 5 points, which folds into the learnt totals as 5 points
// over 50 min (edge to now) and resets the chunk. CountedHours still covers all 60 minutes,
// including the time before the edge.
TEST(RuntimeEstimator, LearnsFromTheSecondEdgeAndFoldsEveryFivePoints) {
    Learner learner;
    learner.Level(100, 0min);
    learner.Level(99, 10min);  // first drop: an edge, nothing learnt
    EXPECT_EQ(learner.Segment().EdgePercent, 99);
    for (int i = 1; i <= 4; ++i) learner.Level(99 - i, 10min + i * 10min);
    EXPECT_EQ(learner.Estimate->LearnedPercent, 0);
    EXPECT_DOUBLE_EQ(learner.Segment().ChunkPercent, 4);

    learner.Level(94, 60min);
    EXPECT_DOUBLE_EQ(learner.Estimate->LearnedPercent, 5);
    EXPECT_NEAR(learner.Estimate->LearnedHours, 50.0 / 60, 1e-9);
    EXPECT_EQ(learner.Segment().ChunkPercent, 0);
    EXPECT_EQ(learner.Estimate->MinStep, 1);
    EXPECT_NEAR(learner.CountedHours, 1.0, 1e-9);
}

// Because the steps are 10 points, MinStep becomes 10 and the first whole step after the edge
// folds at once: 10 points over 19 minutes.
TEST(RuntimeEstimator, CoarseDeviceFoldsEveryDropAfterTheFirstEdge) {
    Learner learner;
    learner.Level(100, 0min);
    learner.Level(90, 19min);
    learner.Level(80, 38min);
    EXPECT_EQ(learner.Estimate->MinStep, 10);
    EXPECT_DOUBLE_EQ(learner.Estimate->LearnedPercent, 10);
    EXPECT_NEAR(learner.Estimate->LearnedHours, 19.0 / 60, 1e-9);
}

// Five points in 4 minutes (48 s each) are thrown away: nothing is learnt, LearnedAt stays empty
// and the chunk starts again.
TEST(RuntimeEstimator, DiscardsAnImplausiblyFastChunk) {
    Learner learner;
    learner.Level(100, 0min);
    learner.Level(99, 1min);
    for (int i = 1; i <= 5; ++i) learner.Level(99 - i, 1min + i * 48s);  // 5 points in 4 minutes
    EXPECT_EQ(learner.Estimate->LearnedPercent, 0);
    EXPECT_FALSE(learner.Estimate->LearnedAt.has_value());
    EXPECT_EQ(learner.Segment().ChunkPercent, 0);
}

struct GapCase {
    const char* Name;
    std::optional<LinkState> Between;  // a spell away from Online before the next reading
    std::chrono::minutes After;
    double CountedHours;
    bool EdgeKept;
};
// Within the limit the 15 minutes are counted and the edge is kept. Beyond it neither happens.
// Time spent Asleep is never counted, and the edge survives only if the next reading comes within
// 20 minutes of the edge. Any Offline spell, however short, loses the edge.
const GapCase GapCases[] = {
    {"WithinGapLimit", std::nullopt, 15min, 0.25, true},
    {"BeyondGapLimit", std::nullopt, 30min, 0, false},
    {"ShortNap", LinkState::Asleep, 15min, 0, true},
    {"LongNap", LinkState::Asleep, 25min, 0, false},
    {"OfflineSpell", LinkState::Offline, 5min, 0, false},
};

TEST(RuntimeEstimator, CountsOnlyUnbrokenOnlineTime) {
    for (const auto& c : GapCases) {
        SCOPED_TRACE(c.Name);
        Learner learner;
        learner.Level(80, 0min);
        learner.Level(79, 10min);
        ASSERT_EQ(learner.Segment().EdgePercent, 79);
        const double before = learner.CountedHours;
        // The away reading comes 2 minutes after the edge, and the next Online reading follows at
        // 10 min plus After.
        if (c.Between) learner.Feed(Away(*c.Between), At(12min));
        learner.Level(79, 10min + c.After);
        EXPECT_NEAR(learner.CountedHours - before, c.CountedHours, 1e-9);
        EXPECT_EQ(learner.Segment().EdgePercent.has_value(), c.EdgeKept);
    }
}

// Estimated levels are treated as noisy. A falling estimate first just moves the level and opens
// no edge. After that, a 1-point drop or a rise below 5 points is ignored, and a rise of 5 points
// counts as a charge: the level jumps, LastChargeAt is set and a 10-minute settling window starts.
TEST(RuntimeEstimator, EstimatedLevelsSettleAndNeedClearMoves) {
    Learner learner;
    learner.Level(60, 0min, true);
    learner.Level(55, 5min, true);  // settling: follows the level, sets no edge
    EXPECT_EQ(learner.Segment().Level, 55);
    EXPECT_FALSE(learner.Segment().EdgePercent.has_value());

    learner.Level(54, 12min, true);  // a one-point drop of an estimate is noise
    EXPECT_EQ(learner.Segment().Level, 55);
    learner.Level(59, 14min, true);  // a rise of 4 too
    EXPECT_EQ(learner.Segment().Level, 55);
    EXPECT_FALSE(learner.Estimate->LastChargeAt.has_value());

    learner.Level(60, 16min, true);  // 5 points: it was charged
    EXPECT_EQ(learner.Segment().Level, 60);
    EXPECT_EQ(learner.Segment().SettleUntil, At(26min));
    EXPECT_EQ(learner.Estimate->LastChargeAt, At(16min));
}

// A 2-point rise of an exact reading is held as PendingRise until a second reading at the same
// level confirms it. Only with charging Unknown does the confirmed rise also record a charge.
TEST(RuntimeEstimator, SmallExactRiseMustBeSeenTwice) {
    for (auto charging : {ChargingState::NotCharging, ChargingState::Unknown}) {
        SCOPED_TRACE(static_cast<int>(charging));
        Learner learner;
        learner.Level(70, 0min);
        learner.Level(72, 5min, false, charging);
        EXPECT_EQ(learner.Segment().Level, 70);
        EXPECT_TRUE(learner.Segment().PendingRise);
        learner.Level(72, 10min, false, charging);
        EXPECT_EQ(learner.Segment().Level, 72);
        EXPECT_FALSE(learner.Segment().PendingRise);
        EXPECT_EQ(learner.Estimate->LastChargeAt.has_value(), charging == ChargingState::Unknown);
    }
}

// A record with 40 points learnt over 8 hours (5 per hour) and an open edge at 50 %, whose next
// drop to 49 % closes a chunk of 5 points.
SavedRuntimeEstimate WithHistory(double chunkHours, std::optional<std::pair<double, double>> parked = std::nullopt) {
    SavedRuntimeEstimate e{};
    e.LearnedPercent = 40;
    e.LearnedHours = 8;
    e.LearnedAt = Start();
    e.MinStep = 1;
    if (parked) {
        e.ShiftDirection = 1;
        e.ShiftPercent = parked->first;
        e.ShiftHours = parked->second;
    }
    SavedRuntimeSegment s{};
    s.Level = 50;
    s.EdgePercent = 50;
    // LastOnlineAt is 54 min, so the reading at 60 min adds 0.1 h and the closing chunk totals
    // exactly chunkHours.
    s.Hours = chunkHours - 0.1;
    s.LastOnlineAt = At(54min);
    s.ChunkPercent = 4;
    e.Segment = s;
    return e;
}

// The history runs at 5 points per hour. A chunk of 5 points in 0.5 h runs twice as fast, so the
// first one is only parked and leaves the learnt totals alone. With a matching shift already
// parked, the totals are rebuilt as 20 points over 3 h: the two fast chunks (10 points, 1 h) plus
// 10 points over 2 h at the old rate. A chunk at the learnt rate is added in full, and the parked
// shift then adds half its points and hours (2.5 and 0.25).
TEST(RuntimeEstimator, ParksAShiftUntilASecondChunkConfirmsIt) {
    const FixedTimeZone zone{0};
    const auto observe = [&](const SavedRuntimeEstimate& e) {
        return RuntimeEstimator::Observe(e, Reading(49, At(60min)), At(60min), 20min, zone).Estimate;
    };
    const auto parked = observe(WithHistory(0.5));
    EXPECT_EQ(parked.ShiftDirection, 1);
    EXPECT_DOUBLE_EQ(parked.ShiftPercent, 5);
    EXPECT_DOUBLE_EQ(parked.LearnedPercent, 40);

    const auto confirmed = observe(WithHistory(0.5, std::pair{5.0, 0.5}));
    EXPECT_EQ(confirmed.ShiftDirection, 0);
    EXPECT_DOUBLE_EQ(confirmed.LearnedPercent, 10 + 10);
    EXPECT_DOUBLE_EQ(confirmed.LearnedHours, 2 + 1);

    const auto normal = observe(WithHistory(1.0, std::pair{5.0, 0.5}));
    EXPECT_DOUBLE_EQ(normal.LearnedPercent, 40 + 5 + 2.5);
    EXPECT_DOUBLE_EQ(normal.LearnedHours, 8 + 1 + 0.25);
}

SavedRuntimeEstimate Learnt(double percent, double hours, int minStep = 1) {
    SavedRuntimeEstimate e{};
    e.LearnedPercent = percent;
    e.LearnedHours = hours;
    e.LearnedAt = Start();
    e.MinStep = minStep;
    return e;
}

struct EstimateCase {
    const char* Name;
    SavedRuntimeEstimate Saved;
    DeviceStatus Status;
    RuntimeEstimate Expected;
};

TEST(RuntimeEstimator, EstimatesRunTime) {
    auto old = Learnt(10, 2);
    old.LearnedAt = At(-std::chrono::hours(24 * 31));
    auto withDays = Learnt(10, 2);
    withDays.UsageDays = 3;
    withDays.UsageDailyHours = 4;
    auto shortDays = withDays;
    shortDays.UsageDailyHours = 6;
    DeviceStatus full = Reading(100, Start(), ChargingState::Full);
    const EstimateCase cases[] = {
        {"TooFewPoints", Learnt(2.9, 1), Reading(50, Start()), RuntimeEstimate::Estimating()},
        {"TooShort", Learnt(5, 0.4), Reading(50, Start()), RuntimeEstimate::Estimating()},
        {"CoarseNeedsOnePoint", Learnt(1, 0.5, 10), Reading(50, Start()), {RuntimeEstimateKind::Ready, 22.5, false, 0, false}},
        {"OlderThan30Days", old, Reading(50, Start()), RuntimeEstimate::Estimating()},
        {"Empty", Learnt(10, 2), Reading(0, Start()), {RuntimeEstimateKind::Ready, 0, false, 0, false}},
        {"Plain", Learnt(10, 2), Reading(50, Start()), {RuntimeEstimateKind::Ready, 10, false, 0, false}},
        {"EstimatedNearEmpty", Learnt(10, 2), Reading(15, Start(), ChargingState::NotCharging, true),
         {RuntimeEstimateKind::Ready, 3 * 0.85, false, 0, false}},
        {"Full", Learnt(10, 2), full, {RuntimeEstimateKind::Ready, 20, false, 0, false}},
        {"Charging", Learnt(10, 2), Reading(50, Start(), ChargingState::Charging), {}},
        {"Days", withDays, Reading(50, Start()), {RuntimeEstimateKind::Ready, 10, true, 2.5, false}},
        {"LessThanTwoDays", shortDays, Reading(50, Start()), {RuntimeEstimateKind::Ready, 10, false, 0, false}},
        {"Asleep", Learnt(10, 2), Reading(50, Start(), ChargingState::NotCharging, false, LinkState::Asleep),
         {RuntimeEstimateKind::Ready, 10, false, 0, false}},
        {"Offline", Learnt(10, 2), Reading(50, Start(), ChargingState::NotCharging, false, LinkState::Offline), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto result = RuntimeEstimator::Estimate(c.Saved, c.Status, Start());
        EXPECT_EQ(result.Kind, c.Expected.Kind);
        EXPECT_NEAR(result.Hours, c.Expected.Hours, 1e-9);
        EXPECT_EQ(result.HasDays, c.Expected.HasDays);
        EXPECT_NEAR(result.Days, c.Expected.Days, 1e-9);
        EXPECT_FALSE(result.IsChargeTime);
    }
}

// The edge was at 1 h and it is now 1.1 h: 0.1 h at 5 points per hour uses half a point, leaving
// 49.5 points. After a whole hour at one level of a 1-point device, that hour and one point are
// blended into the learnt 10 points over 2 h, giving a rate of 11/3 over the remaining 49 points.
TEST(RuntimeEstimator, TimeAlreadySpentAtALevelCountsAgainstIt) {
    auto e = Learnt(10, 2);  // 5 points per hour
    SavedRuntimeSegment s{};
    s.Level = 50;
    s.EdgePercent = 50;
    s.EdgeHours = 1;
    s.Hours = 1.1;  // 6 minutes at 50 %: half a point used
    e.Segment = s;
    EXPECT_NEAR(RuntimeEstimator::Estimate(e, Reading(50, Start()), Start()).Hours, 49.5 / 5, 1e-9);
    e.Segment->Hours = 2;  // an hour at one level of a 1-point device: slower than learnt
    const double rate = (1 + 10) / (1 + 2.0);
    EXPECT_NEAR(RuntimeEstimator::Estimate(e, Reading(50, Start()), Start()).Hours, 49 / rate, 1e-9);
}

// In a UTC+8 zone with a 5-hour gap limit, the 2-hour gaps count as use. The day string changes
// only at local midnight, when the finished day's 4 h 59 min becomes the first daily figure and
// the minute after midnight starts the new day. A clock moved backwards only resets the day string
// and counts nothing.
TEST(RuntimeEstimator, CountsDailyUseByLocalDay) {
    Learner learner;
    learner.Zone = FixedTimeZone{8 * 60};  // local midnight is 16:00 UTC
    learner.GapLimit = std::chrono::hours(5);
    learner.Level(90, 3h);  // 19:00 local on the 2nd
    learner.Level(89, 5h);  // 21:00 local: 2 h of use on the 2nd
    EXPECT_EQ(learner.Estimate->UsageDay, "2026-03-02");
    EXPECT_NEAR(learner.Estimate->UsageTodayHours, 2, 1e-9);
    learner.Level(89, 7h + 59min);  // 23:59 local
    EXPECT_EQ(learner.Estimate->UsageDay, "2026-03-02");
    learner.Level(88, 8h);  // 16:00 UTC is midnight local: the 2nd is counted
    EXPECT_EQ(learner.Estimate->UsageDay, "2026-03-03");
    EXPECT_EQ(learner.Estimate->UsageDays, 1);
    EXPECT_NEAR(learner.Estimate->UsageDailyHours, 4 + 59.0 / 60, 1e-9);
    EXPECT_NEAR(learner.Estimate->UsageTodayHours, 1.0 / 60, 1e-9);

    // The clock set back a day restarts the day without counting it.
    learner.Level(88, -20h);
    EXPECT_EQ(learner.Estimate->UsageDay, "2026-03-01");
    EXPECT_EQ(learner.Estimate->UsageDays, 1);
}

TEST(RuntimeEstimator, SmoothsDailyUseAndSkipsDaysWithoutUse) {
    SavedRuntimeEstimate e{};
    e.UsageDay = "2026-03-01";
    e.UsageTodayHours = 0;
    e.UsageDays = 3;
    e.UsageDailyHours = 5;
    SavedRuntimeSegment s{};
    s.Level = 50;
    s.LastOnlineAt = At(-10min);
    e.Segment = s;
    const FixedTimeZone zone{0};
    // A finished day with no use is skipped: the day advances but the day count and the average
    // stay the same.
    auto next = RuntimeEstimator::Observe(e, Reading(50, Start()), Start(), 20min, zone).Estimate;
    EXPECT_EQ(next.UsageDays, 3);  // the 1st had no use
    EXPECT_EQ(next.UsageDay, "2026-03-02");

    e.UsageTodayHours = 10;
    next = RuntimeEstimator::Observe(e, Reading(50, Start()), Start(), 20min, zone).Estimate;
    EXPECT_EQ(next.UsageDays, 4);
    // A day with use is blended as 0.8 of the old average plus 0.2 of the new day, which gives 6 h
    // here.
    EXPECT_DOUBLE_EQ(next.UsageDailyHours, 0.8 * 5 + 0.2 * 10);
}

TEST(ChargeEstimator, LearnsBandRatesWhileChargingAndStopsAtFull) {
    Learner learner;
    // Charging from 20 % to 40 % in 2-point steps every 3 minutes. The edges from 22 to 40 give 18
    // points over 27 minutes in the first band. While charging, the discharge segment is dropped.
    for (int i = 0; i <= 10; ++i) learner.Level(20 + 2 * i, i * 3min, false, ChargingState::Charging);
    ASSERT_TRUE(learner.Estimate->ChargePercent);
    EXPECT_DOUBLE_EQ((*learner.Estimate->ChargePercent)[0], 18);  // edges from 22 to 40
    EXPECT_NEAR((*learner.Estimate->ChargeHours)[0], 27.0 / 60, 1e-9);
    EXPECT_EQ(learner.Estimate->LastChargeAt, At(30min));
    EXPECT_FALSE(learner.Estimate->Segment);

    const auto status = Reading(40, At(30min), ChargingState::Charging);
    const auto estimate = ChargeEstimator::Estimate(learner.Estimate, status, At(30min));
    EXPECT_EQ(estimate.Kind, RuntimeEstimateKind::Ready);
    EXPECT_TRUE(estimate.IsChargeTime);

    // Reaching Full ends the charge segment.
    learner.Level(100, 40min, false, ChargingState::Full);
    EXPECT_FALSE(learner.Estimate->ChargeSegment);
}

TEST(ChargeEstimator, BorrowsMissingBandRatesBySpeed) {
    SavedRuntimeEstimate e{};
    e.ChargePercent = std::vector<double>{50, 0, 0, 0};
    e.ChargeHours = std::vector<double>{1, 0, 0, 0};
    e.ChargeLearnedAt = Start();
    // Only the first band is learnt, at 50 points per hour. From 60 % the remaining 40 points
    // split 20/10/10 over three bands, each borrowing 0.9, 0.6 and 0.35 of that rate.
    const auto at60 = ChargeEstimator::Estimate(e, Reading(60, Start(), ChargingState::Charging), Start());
    EXPECT_EQ(at60.Kind, RuntimeEstimateKind::Ready);
    EXPECT_NEAR(at60.Hours, 20 / (50 * 0.9) + 10 / (50 * 0.6) + 10 / (50 * 0.35), 1e-9);

    const auto atFull = ChargeEstimator::Estimate(e, Reading(100, Start(), ChargingState::Charging), Start());
    EXPECT_EQ(atFull, (RuntimeEstimate{RuntimeEstimateKind::Ready, 0, false, 0, true}));
    EXPECT_EQ(ChargeEstimator::Format(atFull.Hours, false), "即将充满");

    // Bands learnt 61 days ago go back to ChargeEstimating, and an estimated level gives no charge
    // estimate at all.
    e.ChargeLearnedAt = At(-std::chrono::hours(24 * 61));
    EXPECT_EQ(ChargeEstimator::Estimate(e, Reading(60, Start(), ChargingState::Charging), Start()),
              RuntimeEstimate::ChargeEstimating());
    EXPECT_EQ(ChargeEstimator::Estimate(e, Reading(60, Start(), ChargingState::Charging, true), Start()),
              RuntimeEstimate{});
}

TEST(RuntimeEstimator, RestoreDropsWhatCannotBeTrusted) {
    SavedRuntimeEstimate good = Learnt(10, 2);
    SavedRuntimeSegment segment{};
    segment.Level = 40;
    segment.EdgePercent = 40;
    segment.EdgeHours = 1;
    segment.Hours = 2;
    good.Segment = segment;
    SavedChargeSegment charge{};
    charge.Level = 30;
    charge.EdgePercent = 30;
    charge.Hours = 1;
    good.ChargeSegment = charge;

    // Restore pauses both segments. The discharge segment keeps its edge, but the charge segment
    // loses its own.
    const auto restored = RuntimeEstimator::Restore(good);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->Segment->Paused);
    EXPECT_EQ(restored->Segment->EdgePercent, 40);
    EXPECT_TRUE(restored->ChargeSegment->Paused);
    EXPECT_FALSE(restored->ChargeSegment->EdgePercent);

    auto badStep = good;
    badStep.MinStep = 101;
    // A MinStep over 100, a NaN total or a day longer than 24 h rejects the whole record.
    EXPECT_FALSE(RuntimeEstimator::Restore(badStep));
    auto nan = good;
    nan.LearnedHours = std::nan("");
    EXPECT_FALSE(RuntimeEstimator::Restore(nan));
    auto longDay = good;
    longDay.UsageTodayHours = 25;
    EXPECT_FALSE(RuntimeEstimator::Restore(longDay));

    auto badSegment = good;
    // A segment whose hours lie before its own edge is dropped on its own, and the learnt totals
    // survive.
    badSegment.Segment->Hours = 0.5;  // before its own edge
    const auto kept = RuntimeEstimator::Restore(badSegment);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->Segment);
    EXPECT_EQ(kept->LearnedPercent, 10);

    auto badBands = good;
    // Band lists of different lengths drop all charge bands together with their learnt time.
    badBands.ChargePercent = std::vector<double>{1, 2, 3};
    badBands.ChargeHours = std::vector<double>{1, 2, 3, 4};
    badBands.ChargeLearnedAt = Start();
    const auto noBands = RuntimeEstimator::Restore(badBands);
    EXPECT_FALSE(noBands->ChargePercent);
    EXPECT_FALSE(noBands->ChargeHours);
    EXPECT_FALSE(noBands->ChargeLearnedAt);
}

TEST(RuntimeEstimator, FormatsTimes) {
    const std::pair<double, const char*> runTimes[] = {
        {0.1, "不到 10 分钟"}, {0.5, "约 30 分钟"}, {2.4, "约 2 小时"}, {23, "约 24 小时"},
        {73, "约 75 小时"},     {1000, "超过 999 小时"},
    };
    // Larger run times round more coarsely, short times read as under 10 minutes, and anything
    // above 999 hours is capped.
    for (const auto& [hours, text] : runTimes) EXPECT_EQ(RuntimeEstimator::Format(hours), text) << hours;
    // Days round up (1.2 → 2, 4.5 → 5) and are capped at 30.
    EXPECT_EQ(RuntimeEstimator::FormatDays(1.2), "约 2 天");
    EXPECT_EQ(RuntimeEstimator::FormatDays(4.5), "约 5 天");
    EXPECT_EQ(RuntimeEstimator::FormatDays(30), "超过 30 天");
    // The time since the last charge reads as "just charged" under an hour, then as whole hours
    // rounded down (5 h 59 min → 5), and from some point on as whole days (71 h → 2).
    EXPECT_EQ(RuntimeEstimator::ChargedAgo(Start(), At(59min)), "刚充过电");
    EXPECT_EQ(RuntimeEstimator::ChargedAgo(Start(), At(5h + 59min)), "上次充电 5 小时前");
    EXPECT_EQ(RuntimeEstimator::ChargedAgo(Start(), At(71h)), "上次充电 2 天前");

    const std::pair<double, const char*> chargeTimes[] = {
        {0.03, "即将充满"}, {0.05, "约 5 分钟充满"}, {0.5, "约 30 分钟充满"}, {1.5, "约 1 小时 30 分钟充满"},
        {2.0, "约 2 小时充满"}, {4.4, "约 4 小时充满"},
    };
    for (const auto& [hours, text] : chargeTimes) EXPECT_EQ(ChargeEstimator::Format(hours, false), text) << hours;
    // Passing true drops the leading "约" from the charge-time text.
    EXPECT_EQ(ChargeEstimator::Format(1.5, true), "1 小时 30 分钟充满");
}

}  // namespace
}  // namespace Tovra::Tray
