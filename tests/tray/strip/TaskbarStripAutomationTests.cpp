/*
 * Runs TaskbarStripAutomation's worker thread against a fake UI Automation tree and checks when it
 * reads, posts and logs. The fixture starts the worker with injected dependencies: a session
 * factory over the shared FakeTree, a shell reader that always succeeds with a fixed bar and
 * native notification area, a Post callback that counts posts and wakes waiters, a clock that
 * moves only when a test stores to it, and a log sink. A test requests a read, moves the clock or
 * raises tree events, then waits on the post count or polls with Eventually before taking the
 * result from the worker's mailbox with Take. TearDown must dispose and join the worker so its
 * thread never runs callbacks against a destroyed fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tray/drawing/Graphics.h"
#include "tests/tray/strip/FakeTaskbarTree.h"
#include "tray/strip/TaskbarStripAutomation.h"

using namespace Tovra::Tray;
using namespace std::chrono_literals;

using Testing::FakeSession;
using Testing::FakeTree;

namespace {

// The bar the shell reader reports: a 48-pixel-high strip along the bottom of a 1920×1080 monitor,
// the same rectangle as the TaskbarFrame control in Elements.
const Bounds AutomationBar{0, 1032, 1920, 1080};

// Builds the fake tree's controls, where only appsRight varies. It becomes AppButtonsRight in the
// posted geometry, so a test that changes the tree can tell a fresh read from a stale one by that
// edge.
std::vector<TaskbarControl> Elements(int appsRight) {
    return {TaskbarControl{Bounds{0, 1032, 1920, 1080}, "TaskbarFrame", "", false},
            TaskbarControl{Bounds{660, 1032, 708, 1080}, "StartButton", "", true},
            TaskbarControl{Bounds{708, 1032, appsRight, 1080}, "appid:Explorer", "", true},
            TaskbarControl{Bounds{1700, 1032, 1920, 1080}, "SystemTrayFrame", "", false}};
}

// Fixture whose fields are written by the worker's callbacks on the worker's own thread, so posts
// and logs are read and written under mutex.
class AutomationHarness : public ::testing::Test {
protected:
    // Also called by hand in FailedInitialisationStillPublishesTheShellGeometry after the first
    // worker is joined, so it must work on a fixture that already ran once.
    void SetUp() override {
        // Restores the default 900-pixel app edge before each worker starts reading.
        tree.Controls = Elements(900);
        // CreateSession hands out FakeSessions over the fixture's tree, so root, subscription and
        // disconnect counts all land in tree.
        worker = TaskbarStripAutomation::Start(TaskbarStripAutomation::Dependencies{
            .CreateSession = [this] { return std::make_unique<FakeSession>(tree); },
            .ReadShell = [](void* taskbar, TaskbarStripGeometry& geometry, std::optional<Bounds>& native) {
                // Every shell read succeeds, echoing the taskbar pointer it was given, with the
                // full monitor, AutomationBar and empty controls that the worker fills from the
                // tree.
                geometry = TaskbarStripGeometry{taskbar, Bounds{0, 0, 1920, 1080}, AutomationBar, {}, 96, true, true};
                // The shell's own notification area starts at 1712, not at the tree's 1700, so a
                // test can tell which source filled NotificationArea.
                native = Bounds{1712, 1032, 1920, 1080};
                return true;
            },
            .Post = [this] {
                // Counted under the fixture mutex and notified, so WaitForPosts wakes on each post
                // from the worker thread.
                std::lock_guard lock(mutex);
                ++posts;
                changed.notify_all();
                // Returning postSucceeds lets a test make a post fail.
                return postSucceeds;
            },
            .NowMs = [this] { return now.load(); },
            .Log = [this](const std::string& line) {
                // Log lines arrive from the worker thread, hence the lock.
                std::lock_guard lock(mutex);
                logs.push_back(line);
            }});
    }
    // Join waits for the thread to leave, so no callback capturing this outlives the fixture.
    void TearDown() override {
        worker->Dispose();
        worker->Join();
    }

    // Gives up after 10 s and returns false, so a missing post fails the assert instead of hanging
    // the run.
    bool WaitForPosts(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return posts >= count; });
    }
    template <typename Condition>
    bool Eventually(Condition condition) {
        // 1000 tries 10 ms apart, about 10 s before giving up.
        for (int i = 0; i < 1000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int Posts() {
        std::lock_guard lock(mutex);
        return posts;
    }
    std::vector<std::string> Logs() {
        std::lock_guard lock(mutex);
        return logs;
    }

    // Only its address is used, as an opaque taskbar window pointer compared by identity.
    int taskbar = 0;
    void* Taskbar() { return &taskbar; }

    FakeTree tree;
    // The worker's only clock, starting at 1000; debounce deadlines pass only when a test stores a
    // later value.
    std::atomic<std::int64_t> now{1000};
    std::mutex mutex;
    std::condition_variable changed;
    int posts = 0;
    bool postSucceeds = true;
    std::vector<std::string> logs;
    std::shared_ptr<TaskbarStripAutomation> worker;
};

}  // namespace

// Every expected value fits min(last + 120, first + 400) − now, taking the arguments as now, first
// event time and last event time: 120 ms of quiet after the latest event, but never more than 400
// ms after the first.
TEST(TaskbarStripAutomationDebounce, QuietTimeCappedByFirstEvent) {
    EXPECT_EQ(TaskbarStripAutomation::DebounceRemaining(1000, 1000, 1000), 120);
    // 1050 + 120 − 1100 = 70.
    EXPECT_EQ(TaskbarStripAutomation::DebounceRemaining(1100, 1000, 1050), 70);
    EXPECT_EQ(TaskbarStripAutomation::DebounceRemaining(1350, 1000, 1350), 50);  // 400 after the first
    // 1000 + 400 = 1400, so the cap is reached exactly and nothing is left to wait.
    EXPECT_EQ(TaskbarStripAutomation::DebounceRemaining(1400, 1000, 1400), 0);
    EXPECT_LT(TaskbarStripAutomation::DebounceRemaining(5000, 0, 0), 0);  // nothing pending: at once
}

TEST_F(AutomationHarness, RequestReadsLocatesAndPostsOnce) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    // Take empties the mailbox, which is why the second Take finds nothing.
    const auto geometry = worker->Take();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->Taskbar, Taskbar());
    // With a good tree read the notification area is the tree's SystemTrayFrame at 1700, not the
    // shell's 1712, and the app edge is the default 900.
    EXPECT_EQ(geometry->Controls, (TaskbarControls{Bounds{1700, 1032, 1920, 1080}, 900}));
    EXPECT_FALSE(worker->Take());

    // The same geometry again is not posted; a forced request posts it again.
    worker->Request(Taskbar(), false, false);
    // The unforced request still reads the tree, which is why the test waits on ReadCount rather
    // than on a post.
    ASSERT_TRUE(Eventually([&] { return tree.ReadCount() >= 2; }));
    worker->Request(Taskbar(), false, true);
    ASSERT_TRUE(WaitForPosts(2));
    // Exactly two: the unforced read of an unchanged tree posted nothing.
    EXPECT_EQ(Posts(), 2);
    EXPECT_EQ(tree.Roots, 1);  // the root and its subscription are kept between reads
    EXPECT_EQ(tree.Subscriptions, 1);
}

TEST_F(AutomationHarness, StructureEventsWakeAReadAfterTheQuietTime) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    worker->Take();
    const int reads = tree.ReadCount();

    // The change raises a structure event that starts the quiet time.
    tree.Change(Elements(1000));  // at 1000 on the worker's clock
    // Real time passes but the injected clock stays at 1000, leaving 120 ms of debounce.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tree.ReadCount(), reads);  // the clock has not moved: still quiet time
    // 1000 + 120: the quiet time is over, so the worker reads and posts.
    now = 1120;
    ASSERT_TRUE(WaitForPosts(2));
    EXPECT_EQ(worker->Take()->Controls.AppButtonsRight, 1000);
}

TEST_F(AutomationHarness, ABurstOfEventsIsReadWithin400Ms) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    worker->Take();
    const int reads = tree.ReadCount();
    // Events every 50 ms from 1000 to 1350 keep pushing the quiet-time end to 1470, but the 400 ms
    // cap holds it at 1400.
    for (std::int64_t t = 1000; t <= 1350; t += 50) {
        now = t;
        tree.RaiseEvent();
    }
    // One millisecond before the cap, so no read yet.
    now = 1399;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tree.ReadCount(), reads);
    now = 1400;  // events still fresh, but 400 ms after the first one
    // Exactly one read for the whole burst of eight events.
    ASSERT_TRUE(Eventually([&] { return tree.ReadCount() == reads + 1; }));
}

TEST_F(AutomationHarness, ForcedRequestReadsAtOnceDespitePendingEvents) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    worker->Take();
    tree.Change(Elements(1100));
    // The third argument forces a read at once, although the pending event still has 120 ms of
    // quiet time on the unmoved clock.
    worker->Request(Taskbar(), false, true);
    ASSERT_TRUE(WaitForPosts(2));  // the worker's clock never moved
    EXPECT_EQ(worker->Take()->Controls.AppButtonsRight, 1100);
}

// While paused, events are not queued even when the clock jumps far past any deadline; resuming
// reads again with a new root.
TEST_F(AutomationHarness, PausingDropsEventsAndResumingResets) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    worker->Take();
    worker->SetPaused(true);
    const int reads = tree.ReadCount();
    tree.Change(Elements(1200));
    now = 5000;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tree.ReadCount(), reads);
    worker->SetPaused(false);
    ASSERT_TRUE(WaitForPosts(2));
    EXPECT_EQ(worker->Take()->Controls.AppButtonsRight, 1200);
    // Two roots in all, the first from the initial request and one more for the read after
    // resuming.
    EXPECT_EQ(tree.Roots, 2);  // a reset read takes a new root
}

TEST_F(AutomationHarness, ANewTaskbarWindowStartsOver) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    int other = 0;
    // A request for a different taskbar pointer makes the worker take a new root, which the next
    // wait checks.
    worker->Request(&other, false, false);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(tree.Mutex);
        return tree.Roots == 2;
    }));
    // The first geometry was waiting in the mailbox; it was dropped for the new window's.
    ASSERT_TRUE(Eventually([&] {
        // Polled because the new window's geometry is posted only after its read ends; the loop
        // stops at the first geometry that belongs to the new window.
        auto taken = worker->Take();
        return taken && taken->Taskbar == &other;
    }));
}

TEST_F(AutomationHarness, ReadErrorsAreLoggedOnceAndTheShellGeometryStillArrives) {
    // ComError is caught as a read failure; the worker still posts what the shell reader gave it.
    tree.ReadFault = [] { throw ComError(static_cast<std::int32_t>(0x80131505), "读取失败"); };
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    const auto geometry = worker->Take();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->Controls.NotificationArea, (Bounds{1712, 1032, 1920, 1080}));  // the shell's own area
    // No app edge when the tree read failed.
    EXPECT_FALSE(geometry->Controls.AppButtonsRight);
    // A second failure in a row posts again but adds no log line, as the size check below shows.
    worker->Request(Taskbar(), false, true);
    ASSERT_TRUE(WaitForPosts(2));
    worker->Take();  // one message at a time: the next is posted once this one is taken
    auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    // rfind at 0 tests that the line starts with the read-failure prefix.
    EXPECT_EQ(logs[0].rfind("读取任务栏布局失败", 0), 0u);
    {
        // ReadFault is read on the worker's thread, so it is changed under the tree's mutex.
        std::lock_guard lock(tree.Mutex);
        tree.ReadFault = nullptr;
    }
    worker->Request(Taskbar(), false, true);
    ASSERT_TRUE(WaitForPosts(3));
    // A good read brings back the tree's app edge, and it also ends the run of failures.
    EXPECT_EQ(worker->Take()->Controls.AppButtonsRight, 900);
    {
        std::lock_guard lock(tree.Mutex);
        // InvalidOperationError is handled as a read failure like ComError, unlike the
        // std::logic_error in AnEscapedErrorEndsTheThread.
        tree.ReadFault = [] { throw InvalidOperationError("gone"); };
    }
    worker->Request(Taskbar(), false, true);
    ASSERT_TRUE(WaitForPosts(4));
    EXPECT_EQ(Logs().size(), 2u);  // logged again after a good read
}

// A failed subscription gets its own log prefix; reads on request still post the tree's 900 edge.
TEST_F(AutomationHarness, SubscriptionFailureIsLoggedAndReadsGoOn) {
    tree.FailSubscribe = true;
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    EXPECT_EQ(worker->Take()->Controls.AppButtonsRight, 900);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0].rfind("订阅任务栏变更失败", 0), 0u);
}

TEST_F(AutomationHarness, FailedInitialisationStillPublishesTheShellGeometry) {
    // The first worker is joined before InitializeResult is set, so only the second worker's
    // session sees the failing result; TearDown then disposes that second worker.
    worker->Dispose();
    worker->Join();
    tree.InitializeResult = static_cast<std::int32_t>(0x80010106);
    SetUp();
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    EXPECT_FALSE(worker->Take()->Controls.AppButtonsRight);
    ASSERT_EQ(Logs().size(), 1u);
    // find rather than a prefix test, so the read-failure text may appear anywhere in the line.
    EXPECT_NE(Logs()[0].find("读取任务栏布局失败"), std::string::npos);
    // Initialisation failed before any root was taken.
    EXPECT_EQ(tree.Roots, 0);
}

TEST_F(AutomationHarness, AFailedPostIsRetriedWithTheNextRead) {
    // Set before the request, so the first post fails.
    postSucceeds = false;
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    {
        std::lock_guard lock(mutex);
        postSucceeds = true;
    }
    // Because the failed post left the geometry unsent, the worker posts it again even though
    // nothing changed and the request is not forced.
    worker->Request(Taskbar(), false, false);  // same geometry, not forced: posted again all the same
    ASSERT_TRUE(WaitForPosts(2));
    EXPECT_TRUE(worker->Take());
}

TEST_F(AutomationHarness, AnEscapedErrorEndsTheThread) {
    // std::logic_error is not caught as a read failure, so it leaves the worker's loop and ends
    // the thread.
    tree.ReadFault = [] { throw std::logic_error("broken"); };
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(Eventually([&] { return !worker->IsRunning(); }));
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_EQ(Logs()[0].rfind("任务栏 UI Automation 线程异常退出", 0), 0u);
    // Even a forced request puts nothing in the mailbox once the thread has gone.
    worker->Request(Taskbar(), true, true);  // ignored once the thread has left
    EXPECT_FALSE(worker->Take());
    EXPECT_EQ(tree.Disconnects, 1);  // the root's handlers are removed on the way out
}

// The fake tree's Sink is the event callback handed to UI Automation; it must stay callable after
// the worker is disposed and released.
TEST_F(AutomationHarness, EventsAfterDisposalAreHarmless) {
    worker->Request(Taskbar(), true, false);
    ASSERT_TRUE(WaitForPosts(1));
    std::function<void()> sink;
    {
        std::lock_guard lock(tree.Mutex);
        sink = tree.Sink;  // what UI Automation's threads still hold
    }
    ASSERT_TRUE(sink);
    // The weak pointer watches the worker's lifetime while every strong reference the test owns is
    // dropped.
    std::weak_ptr<TaskbarStripAutomation> watch = worker;
    auto keep = worker;
    worker->Dispose();
    worker->Join();
    worker.reset();
    keep.reset();
    EXPECT_FALSE(watch.expired());  // the sink still shares it
    sink();                         // and calling it after disposal does nothing
    sink = nullptr;
    EXPECT_TRUE(watch.expired());
    // A minimal worker, never sent a request, so TearDown has something to dispose and join; a
    // null Log is accepted by Start.
    worker = TaskbarStripAutomation::Start({.CreateSession = [this] { return std::make_unique<FakeSession>(tree); },
                                            .ReadShell = [](void*, TaskbarStripGeometry&, std::optional<Bounds>&) { return false; },
                                            .Post = [] { return true; },
                                            .NowMs = [] { return std::int64_t{0}; },
                                            .Log = nullptr});
}
