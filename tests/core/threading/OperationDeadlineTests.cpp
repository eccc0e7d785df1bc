/*
 * Tests OperationDeadline::Run, which runs work with a stop_token and returns its result or
 * rethrows its exception. At the time limit it throws DeadlineExceededError without waiting, while
 * the work keeps running and sees its token stopped. A caller's stop gives OperationCanceledError
 * instead, and an already-stopped caller token keeps the work from running at all. Eventually
 * exists because several effects land on the work's thread after Run has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/threading/CountdownLatch.h"
#include "core/threading/OperationDeadline.h"
#include "core/Transport.h"

namespace Tovra::Core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` for up to `limit`; for outcomes that happen on another thread after a call returns.
template <typename Pred>
bool Eventually(Pred done, std::chrono::milliseconds limit = 5s) {
    // Checks every 2 ms and gives up with false once past the limit.
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(OperationDeadline, ReturnsTheResultOfWorkThatFinishesInTime) {
    // Work returning void is accepted too, and its side effect is visible once Run returns.
    EXPECT_EQ(OperationDeadline::Run([](std::stop_token) { return 42; }, 1s, {}), 42);
    int sideEffect = 0;
    OperationDeadline::Run([&](std::stop_token) { sideEffect = 7; }, 1s, {});
    EXPECT_EQ(sideEffect, 7);
}

// The work sleeps 400 ms against a 100 ms limit. The flag is shared by value because the work
// outlives Run.
TEST(OperationDeadline, GivesUpAtTheDeadlineWhileBlockedWorkRunsOn) {
    // The work owns what it touches: the flag outlives both this test's frame and the deadline.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    EXPECT_THROW(OperationDeadline::Run(
                     [finished](std::stop_token) {
                         std::this_thread::sleep_for(400ms);  // blocks in the "operating system"
                         finished->store(true);
                         return 1;
                     },
                     100ms, {}),
                 DeadlineExceededError);
    const auto waited = Clock::now() - start;
    // 350 ms leaves a margin below the work's 400 ms, so passing shows Run did not wait for it.
    EXPECT_LT(waited, 350ms);
    EXPECT_FALSE(finished->load());
    // The work was not aborted: it still finishes later.
    EXPECT_TRUE(Eventually([&] { return finished->load(); }));
}

// The exception's type, issue, native code and message all pass through Run unchanged.
TEST(OperationDeadline, RethrowsTheWorksTransportFailureUnchanged) {
    try {
        OperationDeadline::Run([](std::stop_token) -> int { throw TransportException(ReadIssue::AccessDenied, "拒绝访问", nullptr, 5); },
                               1s, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::AccessDenied);
        EXPECT_EQ(e.NativeCode(), 5);
        EXPECT_STREQ(e.what(), "拒绝访问");
    }
}

// The caller stops at 50 ms, far inside the 5 s limit. The work's OperationCanceledError is then
// reported as a cancellation, not as a time-out.
TEST(OperationDeadline, CallerCancellationIsNotATimeout) {
    std::stop_source caller;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(50ms);
        caller.request_stop();
    });
    EXPECT_THROW(OperationDeadline::Run(
                     [](std::stop_token stop) {
                         while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                         throw OperationCanceledError();
                     },
                     5s, caller.get_token()),
                 OperationCanceledError);

    // With the token already stopped, Run throws before the work is started, so ran stays false.
    std::stop_source already;
    already.request_stop();
    bool ran = false;
    EXPECT_THROW(OperationDeadline::Run([&](std::stop_token) { ran = true; }, 5s, already.get_token()),
                 OperationCanceledError);
    EXPECT_FALSE(ran);
}

// Without any caller stop, an OperationCanceledError thrown by the work is reported as
// DeadlineExceededError.
TEST(OperationDeadline, WorkThatCancelsItselfCountsAsTimeout) {
    EXPECT_THROW(OperationDeadline::Run([](std::stop_token) -> int { throw OperationCanceledError(); }, 1s, {}),
                 DeadlineExceededError);
}

TEST(OperationDeadline, TheWorkSeesItsTokenStoppedAtTheDeadline) {
    // Work that a loaded machine starts only after the deadline is skipped by design and sees
    // nothing: such a round proves nothing and is tried again.
    for (int round = 0; round < 20; ++round) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto sawStop = std::make_shared<std::atomic<bool>>(false);
        EXPECT_THROW(OperationDeadline::Run(
                         [started, sawStop](std::stop_token stop) {
                             started->store(true);
                             while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                             sawStop->store(true);
                         },
                         50ms, {}),
                     DeadlineExceededError);
        // Passes as soon as the work sees its stop within 1 s. Work that started but has not yet
        // seen it gets up to 30 s more.
        if (Eventually([&] { return sawStop->load(); }, 1s)) return;
        if (started->load()) {
            EXPECT_TRUE(Eventually([&] { return sawStop->load(); }, 30s)) << "the work ran and never saw its stop";
            return;
        }
    }
    // Reached only if all 20 rounds had the work start after its 50 ms deadline.
    FAIL() << "the work never started before its deadline";
}

TEST(OperationDeadline, CallerCancellationReachesRunningWork) {
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    // The stop comes once the work runs: work that a loaded machine starts only after the stop
    // is skipped by design, and would never see it.
    auto started = std::make_shared<CountdownLatch>(1);
    std::stop_source caller;
    std::jthread canceller([&] {
        started->WaitFor(30s);
        caller.request_stop();
    });
    EXPECT_THROW(OperationDeadline::Run(
                     [sawStop, started](std::stop_token stop) {
                         started->CountDown();
                         while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                         sawStop->store(true);
                     },
                     60s, caller.get_token()),
                 OperationCanceledError);
    EXPECT_TRUE(Eventually([&] { return sawStop->load(); }));
}

// Even i sleeps 10 ms and must return i; odd i sleeps 300 ms past the 150 ms limit and must throw.
// Eight of each make 16 right.
TEST(OperationDeadline, ConcurrentRunsEachKeepTheirOwnOutcome) {
    std::vector<std::jthread> callers;
    std::atomic<int> right{0};
    for (int i = 0; i < 16; ++i) {
        callers.emplace_back([i, &right] {
            try {
                const int got = OperationDeadline::Run(
                    [i](std::stop_token) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 300 : 10));
                        return i;
                    },
                    150ms, {});
                if (i % 2 == 0 && got == i) ++right;
            } catch (const DeadlineExceededError&) {
                if (i % 2 == 1) ++right;
            }
        });
    }
    // Clearing the jthreads joins them all, so every count is in before it is read.
    callers.clear();
    EXPECT_EQ(right.load(), 16);
}

}  // namespace
}  // namespace Tovra::Core
