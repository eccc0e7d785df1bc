/*
 * Tests StateWriter, which runs state-file writes one at a time as a background task, and
 * WaitWithinBudget, which waits for several named tasks under one shared time limit. A Submit
 * while idle starts a writer. Snapshots submitted while a writer is pending or running collapse to
 * the newest, which is written once after it. A failed write is logged, keeps the last saved gate
 * version and is not retried, and the next success records its own version.
 */
#include "tray/shell/StateWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tray/shell/ShutdownWaits.h"

namespace Tovra::Tray {
namespace {

// Starts the writer only when the test says so, so "a write is running" is a state, not a race.
struct ManualStarter {
    // The work handed to each started writer; it runs only when RunLast calls it.
    std::vector<std::function<void()>> Started;
    // Each finisher completes the task returned by the same start.
    std::vector<std::function<void(bool)>> Finishers;
    StateWriter::Starter Starter() {
        return [this](std::function<void()> work) {
            // Manual gives a task and a function that completes it, so the test decides when the
            // writer's task is done.
            auto [task, finish] = BackgroundTask::Manual();
            Started.push_back(std::move(work));
            Finishers.push_back(finish);
            return task;
        };
    }
    void RunLast() {
        // Runs the newest work, then completes its task; only after both is the writer seen as
        // idle.
        Started.back()();
        Finishers.back()(false);
    }
};

struct Logged {
    std::vector<std::string> Messages;
    StateWriter::LogAction Action() {
        // Keeps the message only; the exception is not looked at.
        return [this](const std::string& message, std::exception_ptr) { Messages.push_back(message); };
    }
};

TEST(StateWriter, WritesOnlyTheNewestOfTheSnapshotsQueuedDuringAWrite) {
    ManualStarter starter;
    Logged log;
    StateWriter writer(log.Action(), starter.Starter());
    std::vector<int> written;
    writer.Submit([&] { written.push_back(1); }, 1);
    ASSERT_EQ(starter.Started.size(), 1u);
    EXPECT_FALSE(writer.Task().IsCompleted());
    // While the first writer has not yet taken its snapshot, later ones replace it.
    writer.Submit([&] { written.push_back(2); }, 2);
    writer.Submit([&] { written.push_back(3); }, 3);
    writer.Submit([&] { written.push_back(4); }, 4);
    EXPECT_EQ(starter.Started.size(), 1u);  // one writer at a time
    starter.RunLast();
    // Only snapshot 4 was written: 1 to 3 were replaced before the writer ran.
    EXPECT_EQ(written, std::vector<int>{4});
    // The saved gate version is the one submitted with the snapshot that was written.
    EXPECT_EQ(writer.LastSavedGateVersion(), 4);
    EXPECT_TRUE(writer.Task().IsCompleted());
    writer.Submit([&] { written.push_back(5); }, 5);
    EXPECT_EQ(starter.Started.size(), 2u);  // idle again: a new writer starts
}

TEST(StateWriter, SnapshotsSubmittedWhileAWriteRunsAreWrittenOnceAfterIt) {
    ManualStarter starter;
    Logged log;
    StateWriter writer(log.Action(), starter.Starter());
    std::vector<int> written;
    writer.Submit(
        [&] {
            written.push_back(1);
            // Submitting from inside the running write stands for snapshots that arrive mid-write.
            writer.Submit([&] { written.push_back(2); }, 2);
            writer.Submit([&] { written.push_back(3); }, 3);
            writer.Submit([&] { written.push_back(4); }, 4);
        },
        1);
    starter.RunLast();
    // 1 runs, then only the newest of the three queued during it, and on the same started writer.
    EXPECT_EQ(written, (std::vector<int>{1, 4}));
    EXPECT_EQ(starter.Started.size(), 1u);
}

TEST(StateWriter, FailedWriteIsLoggedKeepsTheGateVersionAndIsNotRetried) {
    ManualStarter starter;
    Logged log;
    StateWriter writer(log.Action(), starter.Starter());
    // Sets a version as if an earlier save had happened, so the test can see that the failure
    // keeps it.
    writer.SetLastSavedGateVersion(7);
    writer.Submit([] { throw std::filesystem::filesystem_error("disk full", std::make_error_code(std::errc::no_space_on_device)); }, 8);
    starter.RunLast();
    EXPECT_EQ(writer.LastSavedGateVersion(), 7);
    EXPECT_TRUE(writer.LastWriteFailed());
    writer.Submit([] { throw std::logic_error("bug"); }, 9);
    starter.RunLast();
    // The filesystem error and the other exception give two different log lines.
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"保存电量记录失败", "保存电量记录发生异常"}));
    int writes = 0;
    // The next successful write runs once, clears the failure flag and records version 10.
    writer.Submit([&] { ++writes; }, 10);
    starter.RunLast();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(writer.LastWriteFailed());
    EXPECT_EQ(writer.LastSavedGateVersion(), 10);
}

TEST(StateWriter, RunsOnThePoolAndOutlivesItsOwner) {
    // The gate holds the write until open is called, after the writer has been destroyed.
    auto [gate, open] = BackgroundTask::Manual();
    BackgroundTask task = BackgroundTask::Completed();
    std::atomic<int> writes{0};
    {
        // No starter is given, so the writer uses its default one.
        StateWriter writer([](const std::string&, std::exception_ptr) {});
        writer.Submit([gate = gate, &writes] {
            gate.Wait();
            ++writes;
        }, 1);
        task = writer.Task();
    }  // destroyed while its write still waits
    open(false);
    // The task handle outlives the writer and completes once the write has finished.
    task.Wait();
    EXPECT_EQ(writes.load(), 1);
}

// UtcNow is constant and TickMs follows the real system tick, so the budget runs in real time.
class StepClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override { return {}; }
    std::int64_t TickMs() const override { return Core::SystemClock::Instance().TickMs(); }
};

TEST(ShutdownWaits, SharesOneBudgetAndLogsEveryAbandonedTask) {
    auto [stuck, never] = BackgroundTask::Manual();
    auto [stuck2, never2] = BackgroundTask::Manual();
    std::vector<std::string> lines;
    // Four tasks share 30 ms. Completed ones return at once, and both stuck ones are abandoned and
    // logged in the order given.
    const auto abandoned = WaitWithinBudget(
        {{"状态写盘", BackgroundTask::Completed()}, {"轮询", stuck}, {"心跳", stuck2}, {"推送", BackgroundTask::Completed()}},
        30, StepClock{}, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(abandoned, (std::vector<std::string>{"轮询", "心跳"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"退出等待轮询超时，已直接退出", "退出等待心跳超时，已直接退出"}));
    // Completes the stuck tasks so that nothing outlives the test.
    never(false);
    never2(false);
}

}  // namespace
}  // namespace Tovra::Tray
