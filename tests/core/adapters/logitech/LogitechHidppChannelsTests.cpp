#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/adapters/logitech/LogitechHidppChannels.h"
#include "core/threading/CountdownLatch.h"
#include "tests/support/Blocker.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Frame = LogitechChannelPair::Frame;

// A reader stuck in a driver call that ignores the stop no longer holds its owner for ever: the
// owner waits StopWait from the stop, in all, then leaves, and the reader, when it finally
// returns, can no longer reach anything of the owner's. The owner may first wait in WaitNext (the
// push listener and the exchange do) or go straight to StopAndWait (the destructor); either way
// the stuck reader costs one StopWait of the shut-down budget, not two.
TEST(LogitechChannelPair, AReaderThatIgnoresTheStopIsLeftBehindAndCannotReachItsOwner) {
    for (const bool waitNextFirst : {true, false}) {
        SCOPED_TRACE(waitNextFirst ? "WaitNext, then StopAndWait" : "StopAndWait alone");
        auto stuck = std::make_shared<Testing::Blocker>();
        auto ended = std::make_shared<CountdownLatch>(1);
        auto reached = std::make_shared<std::atomic<int>>(0);
        // Releases the reader in any case, so a pair that waits without limit fails here instead
        // of hanging the suite.
        std::jthread watchdog([stuck](std::stop_token stop) {
            for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
            stuck->Open();
        });
        std::chrono::steady_clock::duration waited{};
        {
            std::stop_source caller;
            LogitechChannelPair pair(caller.get_token());
            int ownerLocal = 0;  // on the owner's stack, gone once the owner has left
            pair.Start(0, [stuck, ended, reached, gate = pair.Gate(), &ownerLocal](std::stop_token) {
                stuck->Wait();
                if (gate->Run([&] { ++ownerLocal; })) ++*reached;
                ended->CountDown();
                return std::optional<Frame>();
            });
            const auto started = std::chrono::steady_clock::now();
            caller.request_stop();
            if (waitNextFirst) {
                EXPECT_EQ(pair.WaitNext(std::nullopt), std::nullopt)
                    << "waiting without a deadline still ends after a stop";
            }
            EXPECT_FALSE(pair.StopAndWait());
            waited = std::chrono::steady_clock::now() - started;
            EXPECT_FALSE(pair.StopAndWait()) << "a second call does not wait again";
        }
        EXPECT_GE(waited, LogitechChannelPair::StopWait) << "the reader did not get its time to end";
        // The margin only absorbs a loaded machine; waiting StopWait twice overshoots it by far.
        EXPECT_LT(waited, LogitechChannelPair::StopWait + 500ms) << "the owner waited for the stuck reader";
        stuck->Open();
        ASSERT_TRUE(ended->WaitFor(30s));
        EXPECT_EQ(*reached, 0);
    }
}

TEST(LogitechChannelPair, ReadersThatEndReachTheirOwnerAndAreWaitedFor) {
    LogitechChannelPair pair({});
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        pair.Start(i, [gate = pair.Gate(), &calls](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            gate->Run([&] { ++calls; });
            return std::optional<Frame>();
        });
    }
    EXPECT_TRUE(pair.StopAndWait());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(pair.HasEnded(0));
    EXPECT_TRUE(pair.HasEnded(1));
}

}  // namespace
}  // namespace Tovra::Core::Adapters
