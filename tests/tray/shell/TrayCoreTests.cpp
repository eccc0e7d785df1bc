/*
 * Drives TrayCore end to end against fakes for the host window, device table, poller, files,
 * events and clock. ProcessWork runs the schedule and starts polls, heartbeats and push listeners
 * in the background. Each of these posts a HostMessage, and the fixture's Deliver hands it to the
 * matching Complete method on the test thread, which merges results and re-arms the work timer.
 * FakePoller can hold a poll so a test sees work in flight or cancelled. Settings changes,
 * game-mode reads and the shutdown sequence are checked through what the fakes record.
 */
#include "tray/shell/TrayCore.h"
#include "tray/shell/ShutdownWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/Errors.h"
#include "tray/panel/SettingsPanel.h"
#include "tests/support/Blocker.h"

namespace Tovra::Tray {
namespace {

using Core::Adapters::DetectedDevice;
using Core::BatteryReading;
using Core::PresenceUpdate;
using namespace std::chrono_literals;

// The tick starts at 1000000 ms and moves only when a test adds to it; UtcNow is the same count in
// 100 ns units (ms × 10000).
class FakeClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override { return Core::UtcTime{} + Core::Ticks{tick.load() * 10000}; }
    std::int64_t TickMs() const override { return tick.load(); }
    std::atomic<std::int64_t> tick{1'000'000};
};

class FakeHost final : public ITrayHost {
public:
    // Keeps the last delay armed per timer; KillTimer removes the entry, so contains() tells
    // whether a timer is armed.
    void ArmTimer(HostTimer timer, std::uint32_t ms) override { timers[timer] = ms; }
    void KillTimer(HostTimer timer) override { timers.erase(timer); }
    MessagePoster Poster() override {
        // The poster holds the queue by shared pointer, so a worker thread can keep it apart from
        // the host object. Each post appends under the mutex and wakes NextMessage.
        return [state = posted](HostMessage message) {
            {
                std::lock_guard lock(state->Mutex);
                state->Messages.push_back(message);
            }
            state->Signal.notify_all();
            return true;
        };
    }
    // Returns the test's raw state with Covering always false.
    DesktopGameReading ReadGameMode(const TraySettings&) override { return {.Raw = raw, .Covering = false}; }
    std::optional<std::uint32_t> LastInputTick() override { return lastInput; }
    void SetAutostart(bool enable, bool) override {
        // Throws before touching autostart, so a failed call leaves the flag as it was.
        if (autostartFails) throw AutostartError("registry read-only");
        autostart = enable;
    }
    void SetForegroundTracking() override {}
    void OnGameModeEntered() override { ++gameEntries; }
    void OnAutoUpdateChanged(bool enabled) override { autoUpdateChanges.push_back(enabled); }
    void RefreshIcon() override { ++iconRefreshes; }
    void ProcessWindowWork(Core::UtcTime, bool, bool pollRunning) override { windowWork.push_back(pollRunning); }
    // With windowWorkIn set, window work is due that long after now; otherwise it asks for no
    // wake.
    std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime now, bool, bool) override {
        if (!windowWorkIn) return std::nullopt;
        return now + *windowWorkIn;
    }

    // Waits for the next posted message (the test fails rather than hangs when none comes).
    std::optional<HostMessage> NextMessage() {
        std::unique_lock lock(posted->Mutex);
        // The predicate also covers messages queued before the wait began and spurious wake-ups.
        if (!posted->Signal.wait_for(lock, 10s, [&] { return !posted->Messages.empty(); })) return std::nullopt;
        const auto message = posted->Messages.front();
        posted->Messages.pop_front();
        return message;
    }

    struct Posted {
        std::mutex Mutex;
        std::condition_variable Signal;
        std::deque<HostMessage> Messages;
    };
    // Shared with every poster handed out.
    std::shared_ptr<Posted> posted = std::make_shared<Posted>();
    std::map<HostTimer, std::uint32_t> timers;
    DiagnosticGameState raw{};
    std::optional<std::uint32_t> lastInput{};
    bool autostartFails = false;
    bool autostart = true;
    std::vector<bool> autoUpdateChanges;
    int gameEntries = 0;
    int iconRefreshes = 0;
    std::vector<bool> windowWork;  // pollRunning of each window-work pass
    // How long after now the next window work is due; unset means none.
    std::optional<std::chrono::seconds> windowWorkIn;
};

class FakeTable final : public IDeviceTable {
public:
    const TraySettings& Settings() const override { return settings; }
    void ApplySettings(const TraySettings& next, Core::UtcTime) override { settings = next; }
    bool RemoveOffline(std::string_view id) override {
        removed.emplace_back(id);
        return true;
    }
    bool ApplyReadings(const std::vector<BatteryReading>& readings, bool scanFailed, Core::UtcTime, int,
                       const std::optional<IdSet>&, bool, bool complete, const std::optional<IdSet>&) override {
        // Records the size, scan failure and completeness of each merge, and bumps learning on
        // every call.
        applied.push_back({readings.size(), scanFailed, complete});
        ++learning;
        // Reports a change only when there were readings or the scan failed.
        return !readings.empty() || scanFailed;
    }
    bool ScanFailed() const override { return false; }
    int UnknownReceivers() const override { return 0; }
    PresenceApplyResult ApplyPresenceDetailed(const std::vector<PresenceUpdate>& updates, Core::UtcTime) override {
        presence.insert(presence.end(), updates.begin(), updates.end());
        return presenceOutcome;
    }
    bool ExpireReadings(Core::UtcTime, bool) override { return false; }
    bool AdvanceSleepTimeouts(Core::UtcTime) override { return false; }
    bool HasAsleepDevices() const override { return asleep; }
    bool HasAsleepLogitechOrBluetoothDevices() const override { return asleep; }
    // One fixed asleep id while asleep is set; the input-wake test expects to find it among the
    // heartbeat's wake ids.
    IdSet AsleepDeviceIds() const override { return asleep ? IdSet{"logi:r/1"} : IdSet{}; }
    std::optional<Core::UtcTime> NextSleepTimeout(Core::UtcTime) const override { return std::nullopt; }
    TrayState Snapshot(const Core::Adapters::SafetyGateSnapshot&) override {
        ++snapshots;
        return TrayState{};
    }
    std::uint64_t LearningVersion() const override { return learning; }

    struct Applied { std::size_t Readings; bool ScanFailed; bool Complete; };
    TraySettings settings{};
    std::vector<Applied> applied;
    std::vector<PresenceUpdate> presence;
    PresenceApplyResult presenceOutcome{};
    std::vector<std::string> removed;
    // Version of what the table has learnt; the shutdown tests raise it by hand to say there is
    // new state to save.
    std::uint64_t learning = 0;
    bool asleep = false;
    int snapshots = 0;
};

// Answers polls from a script; a poll can be held until the test releases it.
class FakePoller final : public IDevicePoller {
public:
    // Counts the call and records force before holding, so a held poll already counts as started;
    // throwOnRun fails only after the hold.
    std::pair<PollResult, std::vector<DetectedDevice>> Run(bool force, bool, std::stop_token stop) override {
        fullPolls.fetch_add(1);
        lastForce = force;
        Hold(stop);
        if (throwOnRun) throw std::runtime_error("driver fault");
        return {result, pushTargets};
    }
    // Records the ids under the mutex, since this runs on a worker thread while the test reads
    // targeted.
    PollResult RunTargeted(const IdSet& ids, bool, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex);
            targeted.push_back(ids);
        }
        Hold(stop);
        return {};
    }
    std::vector<PresenceUpdate> RunHeartbeat(std::stop_token, const std::optional<IdSet>& wakeIds, bool) override {
        heartbeats.fetch_add(1);
        {
            std::lock_guard lock(mutex);
            lastWakeIds = wakeIds;
        }
        return heartbeatUpdates;
    }
    void ListenPush(const DetectedDevice&, const std::function<void(const PresenceUpdate&)>& callback,
                    std::stop_token stop) override {
        // Sends the scripted updates at once, then waits on the blocker, which ignores stop, or
        // until stop is requested; listenersEnded counts only listeners that returned.
        for (const auto& update : pushScript) callback(update);
        if (listenerStuck) {
            listenerStuck->Wait();  // a read the driver never completes, whatever the stop
        } else {
            while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
        }
        listenersEnded.fetch_add(1);
    }
    void InvalidateTopology() override { invalidations.fetch_add(1); }
    void ResetForForcedPoll() override { resets.fetch_add(1); }

    void Hold(std::stop_token stop) {
        // Looks at the token between short waits rather than registering a stop callback: those
        // can miss their wake-up with mingw under Wine.
        std::unique_lock lock(mutex);
        while (holding && !(cancellable && stop.stop_requested())) released.wait_for(lock, 5ms);
        // The loop holds while holding is set, unless the poll is cancellable and stopped, so a
        // non-cancellable hold ends only on Release. After the hold, any stop, even one after a
        // Release, ends the call with the cancellation error.
        if (stop.stop_requested()) throw Core::OperationCanceledError();
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }

    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    // False makes the hold ignore the stop token, so only Release ends it.
    bool cancellable = true;
    bool throwOnRun = false;
    // By default a complete scan with no readings.
    PollResult result{.Complete = true};
    std::vector<DetectedDevice> pushTargets;
    std::vector<PresenceUpdate> pushScript;
    std::shared_ptr<Tovra::Testing::Blocker> listenerStuck;
    std::vector<PresenceUpdate> heartbeatUpdates;
    std::vector<IdSet> targeted;
    std::optional<IdSet> lastWakeIds;
    std::atomic<int> fullPolls{0}, heartbeats{0}, invalidations{0}, resets{0}, listenersEnded{0};
    std::atomic<bool> lastForce{false};
};

class FakeFiles final : public IStateFiles {
public:
    void SaveState(const TrayState&) override {
        // Throws before counting, so stateWrites counts only successful writes.
        if (stateFails) throw std::filesystem::filesystem_error("denied", std::make_error_code(std::errc::permission_denied));
        stateWrites.fetch_add(1);
    }
    void SaveSettings(const TraySettings& settings, bool) override {
        if (settingsFail) throw std::filesystem::filesystem_error("denied", std::make_error_code(std::errc::permission_denied));
        saved.push_back(settings);
    }
    // Atomic because a test flips it while the writer's task may read it on another thread.
    std::atomic<bool> stateFails{false};
    bool settingsFail = false;
    std::atomic<int> stateWrites{0};
    std::vector<TraySettings> saved;
};

class FakeEvents final : public ITrayEvents {
public:
    void LogGameMode(const DiagnosticGameState&) override {}
    void RecordReadFailure(Core::ReadIssue issue, std::int64_t) override {
        // Counts only readings that carry an issue.
        if (issue != Core::ReadIssue::None) ++failures;
    }
    void FlushReadFailuresIfDue(std::int64_t, bool) override {}
    void ResetSafetyGateLog() override { ++gateLogResets; }
    void LogScanFindings(const PollResult&) override {}
    int failures = 0;
    int gateLogResets = 0;
};

// Log lines collected under a mutex, since the core logs from worker threads while the test reads.
class Lines {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    bool Contains(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A multi-device push target (a receiver whose id prefixes its devices' ids).
class PushAdapter final : public Core::Adapters::IMultiDeviceAdapter, public Core::Adapters::IPushPresenceAdapter {
public:
    std::vector<Core::Adapters::DeviceTarget> Detect(const Core::DeviceInventory&) const override { return {}; }
    BatteryReading Read(const Core::Adapters::DeviceTarget&, const Core::Adapters::TransportPtr&, const Core::FrameTrace&,
                        std::stop_token) override { return {}; }
    std::vector<BatteryReading> ReadDevices(const Core::Adapters::DeviceTarget&, const Core::Adapters::TransportPtr&,
                                            const Core::FrameTrace&, std::stop_token) override { return {}; }
    // Declares the push-listener presence kind; every other member returns nothing or does
    // nothing.
    Core::PresenceProbeKind PresenceKind() const override { return Core::PresenceProbeKind::PushListener; }
    std::optional<PresenceUpdate> CheckPresence(const Core::Adapters::DeviceTarget&, const Core::Adapters::TransportPtr&,
                                                std::stop_token) override { return std::nullopt; }
    void ListenPush(const Core::Adapters::DeviceTarget&, const Core::Adapters::TransportPtr&, Core::Adapters::PresenceCallback,
                    std::stop_token) override {}
};

struct CoreFixture : testing::Test {
    // Intervals of 60 s, and 300 s in game mode; the expected timer values build on these.
    CoreFixture() {
        table->settings.PollSeconds = 60;
        table->settings.GamePollSeconds = 300;
    }
    TrayCore& Make() {
        // Each call builds a new core with a fresh gate store; a second Make in one test replaces
        // the first, while the fakes and their counters carry over.
        core = std::make_unique<TrayCore>(TrayCore::Components{
            .Table = table, .Poller = poller, .Files = files, .Events = events,
            .Gates = std::make_shared<Core::Adapters::SafetyGateStore>(), .Host = &host, .Clock = &clock,
            .Log = [lines = lines](const std::string& message, const std::exception_ptr&) { lines->Add(message); }});
        return *core;
    }
    // Delivers the next posted message the way the host window does.
    void Deliver() {
        // Fails rather than waits forever when nothing is posted within 10 s.
        const auto message = host.NextMessage();
        ASSERT_TRUE(message.has_value()) << "no message posted";
        switch (*message) {
        // The message kind chooses which Complete method runs on the test thread.
        case HostMessage::PollResult: core->CompletePoll(); break;
        case HostMessage::HeartbeatResult: core->CompleteHeartbeat(); break;
        case HostMessage::PushedPresence: core->CompletePushPresence(); break;
        default: FAIL() << "unexpected message";
        }
    }
    // Waits at most 10 s for the state writer's current task.
    void WaitForWriter() { ASSERT_TRUE(core->Writer().Task().WaitFor(10s)); }
    // The core's steps of the application's exit, in its order, then its own four waits.
    std::vector<std::string> ShutDown(std::int64_t budgetMs) {
        // Exiting is set first, so nothing new starts while the work is cancelled and the state is
        // saved.
        core->SetExiting();
        core->CancelWork();
        core->CancelApplication();
        core->SaveUnsavedState();
        const auto tasks = core->Tasks();
        return WaitWithinBudget({{"轮询", tasks.Poll}, {"心跳", tasks.Heartbeat}, {"推送", tasks.Push},
                                 {"状态写盘", tasks.StateWriter}},
                                budgetMs, Core::SystemClock::Instance(),
                                [lines = lines](const std::string& line) { lines->Add(line); });
    }

    FakeClock clock;
    FakeHost host;
    std::shared_ptr<FakeTable> table = std::make_shared<FakeTable>();
    std::shared_ptr<FakePoller> poller = std::make_shared<FakePoller>();
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::unique_ptr<TrayCore> core;
};

// A plain online, non-charging reading; a non-None issue makes FakeEvents count it as a failure.
BatteryReading Reading(const std::string& id, int percentage, Core::ReadIssue issue = Core::ReadIssue::None) {
    Core::DeviceIdentity device{.Id = id, .Name = id};
    return BatteryReading(device, percentage, false, Core::ChargingState::NotCharging, Core::LinkState::Online,
                          Core::DateTimeOffset{}, issue);
}

TEST_F(CoreFixture, FirstPollRunsAtOnceAndTheWorkTimerWaitsForTheNextOne) {
    auto& app = Make();
    // One good reading and one that timed out: both reach the table, and the timeout is counted as
    // a failure.
    poller->result.Readings = {Reading("a:1", 50), Reading("b:1", 0, Core::ReadIssue::Timeout)};
    app.ProcessWork();
    EXPECT_TRUE(app.Schedule().Running());
    EXPECT_FALSE(host.timers.contains(HostTimer::Work));  // nothing is due while the poll runs
    Deliver();
    EXPECT_TRUE(poller->lastForce.load());  // the first poll enumerates the devices
    ASSERT_EQ(table->applied.size(), 1u);
    EXPECT_EQ(table->applied[0].Readings, 2u);
    EXPECT_EQ(events->failures, 1);
    EXPECT_FALSE(app.Schedule().Running());
    EXPECT_EQ(host.timers.at(HostTimer::Work), 60000u);  // no heartbeat devices: no 8 s wake-up
    // The state write runs as the writer's background task, so the test waits for it before
    // counting.
    WaitForWriter();
    EXPECT_EQ(files->stateWrites.load(), 1);
    EXPECT_TRUE(lines->Contains("设备轮询完成：读数 2，扫描完成"));
}

TEST_F(CoreFixture, WindowWorkRunsAfterTheDeviceWorkAndCanWakeTheLoopSooner) {
    auto& app = Make();
    // Window work asks to run in 5 s, sooner than the 60 s poll, so the work timer takes the
    // smaller delay.
    host.windowWorkIn = std::chrono::seconds(5);
    app.ProcessWork();
    Deliver();
    ASSERT_FALSE(host.windowWork.empty());
    EXPECT_TRUE(host.windowWork.front());  // the first pass started a poll
    EXPECT_EQ(host.timers.at(HostTimer::Work), 5000u);
    host.windowWorkIn.reset();
    app.ProcessWork();
    // The second pass runs with no poll running, and with no window wake the poll interval sets
    // the timer again.
    EXPECT_FALSE(host.windowWork.back());
    EXPECT_EQ(host.timers.at(HostTimer::Work), 60000u);
}

TEST_F(CoreFixture, HeartbeatFollowsAPollThatFoundHeartbeatDevices) {
    auto& app = Make();
    poller->result.HasHeartbeatDevices = true;
    app.ProcessWork();
    Deliver();
    // A poll that found heartbeat devices makes the next wake the 8 s heartbeat instead of the 60
    // s poll.
    EXPECT_EQ(host.timers.at(HostTimer::Work), 8000u);
    // Moving the clock is enough; the test then calls ProcessWork itself, as the timer would.
    clock.tick += 8000;
    app.ProcessWork();
    EXPECT_TRUE(app.Schedule().HeartbeatRunning());
    Deliver();
    EXPECT_EQ(poller->heartbeats.load(), 1);
    // After the heartbeat the timer again points 8 s ahead.
    EXPECT_EQ(host.timers.at(HostTimer::Work), 8000u);
}

TEST_F(CoreFixture, FailingPollBecomesAFailedScanAndTheScheduleGoesOn) {
    auto& app = Make();
    // An exception from the poller becomes a complete, failed scan applied to the table, and the
    // schedule is free for the next poll.
    poller->throwOnRun = true;
    app.ProcessWork();
    Deliver();
    ASSERT_EQ(table->applied.size(), 1u);
    EXPECT_TRUE(table->applied[0].ScanFailed);
    EXPECT_TRUE(table->applied[0].Complete);
    EXPECT_TRUE(lines->Contains("查询设备失败"));
    EXPECT_FALSE(app.Schedule().Running());
}

TEST_F(CoreFixture, GameModeCancelsARunningPollWhichRunsAgainWhenTheGameEnds) {
    auto& app = Make();
    poller->holding = true;
    app.ProcessWork();
    // These raw values enter game mode (gameEntries becomes 1), which cancels the held poll
    // through its stop token.
    host.raw = {.NotificationState = 3, .Reason = GameDetectionReason::D3dFullscreen};
    app.ReadGameMode(false);
    EXPECT_EQ(host.gameEntries, 1);
    Deliver();  // the cancelled poll posts an empty result
    // A cancelled poll merges nothing into the table.
    EXPECT_TRUE(table->applied.empty());
    EXPECT_EQ(poller->fullPolls.load(), 1);
    app.ProcessWork();  // in game mode the re-request waits
    EXPECT_EQ(poller->fullPolls.load(), 1);
    EXPECT_FALSE(app.Schedule().Running());

    poller->holding = false;
    host.raw = {};
    app.ReadGameMode(true);  // e.g. the user clicked the tray
    app.ProcessWork();
    EXPECT_TRUE(app.Schedule().Running());
    Deliver();
    // The poll asked for during the game runs now, outside game mode.
    EXPECT_EQ(poller->fullPolls.load(), 2);
}

TEST_F(CoreFixture, GameModeFlickerHoldsAndArmsTheRecheckTimer) {
    auto& app = Make();
    host.raw = {.NotificationState = 3, .Reason = GameDetectionReason::D3dFullscreen};
    // Trace: a read 100 ms after the game ended keeps game mode active and arms a recheck for 420
    // ms; a read 400 ms later leaves game mode and kills the recheck timer.
    app.ReadGameMode(false);
    host.raw = {};
    clock.tick += 100;
    app.ReadGameMode(false);
    EXPECT_TRUE(app.GameModeActive());
    EXPECT_EQ(host.timers.at(HostTimer::GameModeRecheck), 420u);
    clock.tick += 400;
    app.ReadGameMode(false);
    EXPECT_FALSE(app.GameModeActive());
    EXPECT_FALSE(host.timers.contains(HostTimer::GameModeRecheck));
}

TEST_F(CoreFixture, NewInputWakesTheAsleepDevicesWithAHeartbeat) {
    auto& app = Make();
    app.ProcessWork();
    Deliver();
    // Asleep devices and an input tick appear only after the first poll.
    table->asleep = true;
    host.lastInput = 100;
    clock.tick += 10;
    app.ProcessWork();  // becoming eligible only arms the input detector
    EXPECT_EQ(poller->heartbeats.load(), 0);
    EXPECT_EQ(host.timers.at(HostTimer::Work), 500u);  // input is looked for twice a second
    host.lastInput = 200;
    // A changed tick after the 2000 ms cooldown starts a heartbeat, which is given the asleep
    // devices' ids.
    clock.tick += 2000;
    app.ProcessWork();
    EXPECT_TRUE(app.Schedule().HeartbeatRunning());
    Deliver();
    EXPECT_EQ(poller->heartbeats.load(), 1);
    ASSERT_TRUE(poller->lastWakeIds.has_value());
    EXPECT_TRUE(poller->lastWakeIds->Contains("logi:r/1"));
}

TEST_F(CoreFixture, HeartbeatThatFindsAWokenDeviceLeadsToATargetedPoll) {
    auto& app = Make();
    poller->result.HasHeartbeatDevices = true;
    app.ProcessWork();
    Deliver();
    clock.tick += 8000;
    // The heartbeat finds dev:1 online, and the table asks for it to be refreshed.
    poller->heartbeatUpdates = {PresenceUpdate{.DeviceId = "dev:1", .Link = Core::LinkState::Online}};
    table->presenceOutcome = {.RefreshIds = {"dev:1"}, .Changed = true};
    app.ProcessWork();
    Deliver();  // heartbeat result; its ProcessWork starts the targeted poll
    EXPECT_TRUE(app.Schedule().TargetedRunning());
    Deliver();
    ASSERT_EQ(poller->targeted.size(), 1u);
    // Ids are matched without case, and no second full poll ran.
    EXPECT_TRUE(poller->targeted[0].Contains("DEV:1"));
    EXPECT_EQ(poller->fullPolls.load(), 1);
}

TEST_F(CoreFixture, RepeatedPassiveReportsWithinASecondReachTheTableOnce) {
    auto& app = Make();
    auto adapter = std::make_shared<PushAdapter>();
    poller->pushTargets = {DetectedDevice{.Adapter = adapter, .Target = {.Device = {.Id = "passive:r"}}}};
    // Passive reports stamped ms after the epoch, all from the same device.
    auto report = [](std::int64_t ms) {
        Core::DeviceIdentity device{.Id = "passive:r", .UsesPassiveBatteryReports = true};
        BatteryReading reading(device, 40, false, Core::ChargingState::NotCharging, Core::LinkState::Online,
                               Core::DateTimeOffset{Core::UtcTime{} + Core::Ticks{ms * 10000}, 0}, Core::ReadIssue::None);
        return PresenceUpdate{.DeviceId = "passive:r", .Link = Core::LinkState::Online, .Battery = reading};
    };
    // Each scripted update is sent at once, and only those that reach the table post a message:
    // after the poll result, two more Delivers.
    poller->pushScript = {report(0), report(500), report(2000)};
    app.ProcessWork();
    Deliver();  // the poll result starts the listener
    Deliver();
    Deliver();
    EXPECT_EQ(table->presence.size(), 2u);  // 0 ms and 2000 ms; the 500 ms repeat was dropped
    // Shutdown stops the listener through its stop token, so it returns and counts as ended.
    ShutDown(2000);
    EXPECT_EQ(poller->listenersEnded.load(), 1);
}

// A listener stuck in a read that ignores its stop holds up the polls after it only within their
// own wait for the listeners: the next full poll still runs and delivers its result.
TEST_F(CoreFixture, AListenerStuckInAReadDoesNotStopTheNextFullPoll) {
    auto& app = Make();
    auto adapter = std::make_shared<PushAdapter>();
    poller->pushTargets = {DetectedDevice{.Adapter = adapter, .Target = {.Device = {.Id = "logi:r"}}}};
    // The blocker keeps the listener in its read whatever the stop token says.
    poller->listenerStuck = std::make_shared<Tovra::Testing::Blocker>();
    app.ProcessWork();
    Deliver();  // the first poll's result starts the listener, which gets stuck
    // 60 s on, the next full poll is due.
    clock.tick += 60000;
    app.ProcessWork();  // the next full poll stops the listener and waits for it
    EXPECT_TRUE(app.Schedule().Running());
    Deliver();
    EXPECT_EQ(poller->fullPolls.load(), 2);
    EXPECT_EQ(table->applied.size(), 2u);
    // The stuck listener has still not returned, yet the poll finished and its result was merged.
    EXPECT_EQ(poller->listenersEnded.load(), 0);
    poller->listenerStuck->Open();  // the test ends the work it started
    // Once opened, the listener can return, and shutdown waits for it.
    ShutDown(5000);
    EXPECT_GE(poller->listenersEnded.load(), 1);
}

// The notification-area icons show the model, so every change to it reaches them.
TEST_F(CoreFixture, PollResultsPresenceAndSettingsChangesRefreshTheIcons) {
    auto& app = Make();
    poller->result.HasHeartbeatDevices = true;
    app.ProcessWork();
    Deliver();
    EXPECT_EQ(host.iconRefreshes, 1);  // the poll's readings were merged

    poller->heartbeatUpdates = {PresenceUpdate{.DeviceId = "a:1", .Link = Core::LinkState::Asleep}};
    table->presenceOutcome.Changed = true;
    clock.tick += 8000;
    app.ProcessWork();
    Deliver();
    ASSERT_EQ(table->presence.size(), 1u);
    EXPECT_EQ(host.iconRefreshes, 2);  // a device fell asleep

    // Settings equal to the current ones report false and refresh nothing.
    EXPECT_FALSE(app.TryChangeSettings(table->settings));
    EXPECT_EQ(host.iconRefreshes, 2);  // nothing changed
    auto next = table->settings;
    next.TrayMode = TrayDisplayMode::LowestBattery;
    EXPECT_TRUE(app.TryChangeSettings(next));
    EXPECT_EQ(host.iconRefreshes, 3);
}

TEST_F(CoreFixture, EqualSettingsChangeNothing) {
    auto& app = Make();
    // Equal settings return false without saving or taking a snapshot.
    EXPECT_FALSE(app.TryChangeSettings(table->settings));
    EXPECT_TRUE(files->saved.empty());
    EXPECT_EQ(table->snapshots, 0);
    // Removing a device with unchanged settings still saves and applies.
    EXPECT_TRUE(app.TryChangeSettings(table->settings, std::string("old:1")));
    EXPECT_EQ(table->removed, std::vector<std::string>{"old:1"});
    EXPECT_EQ(files->saved.size(), 1u);
}

// An unset automatic-update setting counts as on: writing true over it is no switch, while false
// and back are, each seen once by the host after the settings were applied.
TEST_F(CoreFixture, AutomaticUpdateSwitchReachesTheHost) {
    auto& app = Make();
    auto next = table->settings;
    next.AutoCheckUpdates = true;
    ASSERT_TRUE(app.TryChangeSettings(next));
    EXPECT_TRUE(host.autoUpdateChanges.empty());
    next.AutoCheckUpdates = false;
    ASSERT_TRUE(app.TryChangeSettings(next));
    EXPECT_FALSE(table->settings.AutoUpdateEnabled());
    // Unset counts as on again, so going back to it is a switch; the GameSilent change after it is
    // not, and the host sees exactly false, then true.
    next.AutoCheckUpdates = std::nullopt;
    ASSERT_TRUE(app.TryChangeSettings(next));
    next.GameSilent = !next.GameSilent;
    ASSERT_TRUE(app.TryChangeSettings(next));
    EXPECT_EQ(host.autoUpdateChanges, (std::vector<bool>{false, true}));
}

TEST_F(CoreFixture, AutostartFailureLeavesTheSettingsUntouched) {
    auto& app = Make();
    // The autostart change comes before any save, and its failure stops the whole change: no file
    // is written, the table keeps its settings and the panel shows the failure.
    host.autostartFails = true;
    auto next = table->settings;
    next.StartWithWindows = false;
    EXPECT_FALSE(app.TryChangeSettings(next));
    EXPECT_EQ(app.PanelStatusText(), std::optional<std::string>("设置保存失败"));
    EXPECT_TRUE(lines->Contains("设置开机自启失败"));
    EXPECT_TRUE(files->saved.empty());
    EXPECT_TRUE(table->settings.StartWithWindows);
}

// The settings page hands its changed copy to TryChangeSettings: a copy that cannot be saved leaves
// the settings the page draws from as they were.
TEST_F(CoreFixture, ASettingsPageChoiceIsAppliedOnlyOnceSaved) {
    auto& app = Make();
    SettingsPanel page(700, false, true);
    const PopupTarget dark{PopupAction::Theme, static_cast<int>(ThemeMode::Dark), std::nullopt};
    // The page's apply callback goes through TryChangeSettings, so a save that fails leaves
    // table->settings as they were.
    const auto apply = [&](const TraySettings& next) { app.TryChangeSettings(next); };
    files->settingsFail = true;
    ASSERT_TRUE(page.Toggle(7, 0, false, -1));
    EXPECT_TRUE(page.Select(dark, table->settings, 0, false, apply));
    // The failed save leaves the theme at Auto and sets the panel status.
    EXPECT_EQ(table->settings.Theme, ThemeMode::Auto);
    EXPECT_EQ(app.PanelStatusText(), std::optional<std::string>("设置保存失败"));
    files->settingsFail = false;
    ASSERT_TRUE(page.Toggle(7, 0, false, -1));
    EXPECT_TRUE(page.Select(dark, table->settings, 0, false, apply));
    EXPECT_EQ(table->settings.Theme, ThemeMode::Dark);
    ASSERT_EQ(files->saved.size(), 1u);
    EXPECT_EQ(files->saved[0].Theme, ThemeMode::Dark);
    // A successful save clears the panel status.
    EXPECT_EQ(app.PanelStatusText(), std::nullopt);
}

TEST_F(CoreFixture, SettingsWriteFailureRollsTheAutostartBack) {
    auto& app = Make();
    // Autostart is changed before the settings file is written; when that write fails, the
    // autostart is set back.
    files->settingsFail = true;
    auto next = table->settings;
    next.StartWithWindows = false;
    EXPECT_FALSE(app.TryChangeSettings(next));
    // The fake's autostart starts true, so true here means the change to false was undone.
    EXPECT_TRUE(host.autostart);
    EXPECT_TRUE(lines->Contains("保存设置失败"));
    EXPECT_TRUE(table->settings.StartWithWindows);
}

TEST_F(CoreFixture, TurningBluetoothOffCancelsTheRunningPollAndPollsAgainForced) {
    auto& app = Make();
    // The poll is held, so it is still running when Bluetooth is switched off.
    poller->holding = true;
    app.ProcessWork();
    auto next = table->settings;
    next.ShowBluetoothDevices = false;
    EXPECT_TRUE(app.TryChangeSettings(next));
    Deliver();  // the cancelled poll's completion starts the forced re-poll
    EXPECT_TRUE(app.Schedule().Running());
    // The forced re-poll reset the poller once.
    EXPECT_EQ(poller->resets.load(), 1);
    poller->Release();
    Deliver();
    EXPECT_EQ(poller->fullPolls.load(), 2);
}

TEST_F(CoreFixture, ShutdownSavesFirstAndAbandonsAStuckPoll) {
    auto& app = Make();
    // Something new was learnt, so shutdown has to save.
    ++table->learning;
    poller->holding = true;
    poller->cancellable = false;  // a driver that ignores cancellation
    app.ProcessWork();
    // 200 ms budget: the save completes and the held, uncancellable poll is abandoned.
    const auto abandoned = ShutDown(200);
    EXPECT_EQ(abandoned, std::vector<std::string>{"轮询"});
    EXPECT_EQ(files->stateWrites.load(), 1);
    EXPECT_TRUE(lines->Contains("退出等待轮询超时，已直接退出"));
    // Releases the held poll so its thread can end after the test.
    poller->Release();
}

TEST_F(CoreFixture, ShutdownSavesAgainWhenTheLastWriteFailed) {
    auto& app = Make();
    files->stateFails = true;
    // A failed write with nothing newly learnt.
    app.SaveState();
    WaitForWriter();
    EXPECT_TRUE(lines->Contains("保存电量记录失败"));
    files->stateFails = false;
    EXPECT_EQ(table->learning, 0u);  // nothing new learnt: only the failed write asks for the save
    ShutDown(2000);
    // Exactly one successful write at shutdown, asked for only by the earlier failure.
    EXPECT_EQ(files->stateWrites.load(), 1);
}

TEST_F(CoreFixture, ShutdownSavesOnlyLearningNoSuccessfulWriteCarried) {
    auto& app = Make();
    ++table->learning;
    app.SaveState();
    WaitForWriter();
    EXPECT_EQ(files->stateWrites.load(), 1);
    ++table->learning;  // learnt after the last write
    ShutDown(2000);
    EXPECT_EQ(files->stateWrites.load(), 2);

    // A fresh core over the same fakes; stateWrites carries over, so the count is taken relative
    // to before.
    auto& quiet = Make();
    const auto before = files->stateWrites.load();
    ++table->learning;
    quiet.SaveState();
    WaitForWriter();
    ShutDown(2000);  // everything learnt is on disk: no second write
    EXPECT_EQ(files->stateWrites.load(), before + 1);
}

TEST_F(CoreFixture, ARunThatNeverSavedWritesItsStateAtShutdown) {
    // This run has written nothing yet, so shutdown writes once even though nothing was learnt.
    Make();
    ShutDown(2000);
    EXPECT_EQ(files->stateWrites.load(), 1);
}

// Once the application exits, the work loop starts no poll or heartbeat and opens no window, and
// the work timer stays off: a late message that runs it does nothing more.
TEST_F(CoreFixture, OnceExitingTheWorkLoopStartsNothing) {
    auto& app = Make();
    app.SetExiting();
    app.ProcessWork();
    EXPECT_FALSE(app.Schedule().Running());
    EXPECT_FALSE(app.Schedule().HeartbeatRunning());
    EXPECT_EQ(poller->fullPolls.load(), 0);
    EXPECT_TRUE(host.windowWork.empty()) << "no notice or guide is looked for";
    EXPECT_FALSE(host.timers.contains(HostTimer::Work));
    // A refresh asked for after exiting is ignored as well.
    app.RequestRefresh();
    EXPECT_FALSE(app.Schedule().Running()) << "not even a refresh the user asked for";
}

TEST_F(CoreFixture, RedetectDuringAPollWaitsForItsResult) {
    auto& app = Make();
    poller->holding = true;
    app.ProcessWork();
    // Redetecting while a poll runs is deferred: the log line is written at once, but the gate log
    // reset and topology invalidation wait for that poll's result.
    app.RedetectDevices();
    EXPECT_TRUE(lines->Contains("用户触发重新检测，等待当前轮询结束后清除安全门拦截并刷新设备缓存"));
    EXPECT_EQ(events->gateLogResets, 0);
    Deliver();
    EXPECT_EQ(events->gateLogResets, 1);
    EXPECT_EQ(poller->invalidations.load(), 1);
    EXPECT_TRUE(app.Schedule().Running());  // the forced rescan started at once
    poller->Release();
    Deliver();
    EXPECT_EQ(poller->fullPolls.load(), 2);
    // The rescan that follows redetection is forced.
    EXPECT_TRUE(poller->lastForce.load());
}

}  // namespace
}  // namespace Tovra::Tray
