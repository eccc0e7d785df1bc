/*
 * Tests HidQuery::Output and HidQuery::UniqueCollections. Output writes one output report through
 * one session and reads input reports from another until a predicate accepts one, the time limit
 * passes, the transport fails, or the caller stops. Arguments run in this order: output session,
 * input session, request, report length, predicate, trace, stop token, and limit in milliseconds.
 * Most tests script a SimulatedTransport device, and Traced records every frame. ShortReadSession
 * covers drivers that return fewer bytes than requested.
 */
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "core/Errors.h"
#include "core/adapters/HidQuery.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedTransport.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::ByteVector;
using Testing::Bytes;
using Testing::Padded;

HidInterface QueryCollection() {
    return HidInterface{.ReceiverId = "rx", .Path = "hid#1", .VendorId = 0x1234, .ProductId = 0x5678,
                        .UsagePage = 0xFF00, .Usage = 1, .InputLength = 8, .OutputLength = 8};
}

// Accepts only replies starting 51 01, the same bytes the request starts with. The size check
// keeps short replies from being indexed.
bool IsBatteryReply(std::span<const std::uint8_t> r) { return r.size() >= 2 && r[0] == 0x51 && r[1] == 0x01; }

// Copies each traced span into owned bytes so the stored frames don't depend on the caller's
// buffer. Trace captures this, so the Traced object must outlive the query.
struct Traced {
    std::vector<std::pair<FrameDirection, ByteVector>> Frames;
    FrameTrace Trace() {
        return [this](FrameDirection d, std::span<const std::uint8_t> f) { Frames.emplace_back(d, ByteVector(f.begin(), f.end())); };
    }
};

// The device answers 51 01 with three reports, and the first two fail the predicate and are only
// traced. The trace is therefore the request plus three replies, and the answer is the third
// report padded to 8 bytes.
TEST(HidQuery, SkipsOtherTrafficUntilTheAnswer) {
    Testing::SimulatedTransport transport;
    auto& device = transport.AddHid(QueryCollection());
    device.OnOutput("51 01", {"20 00 01", "51 02 09", "51 01 40"});
    auto session = transport.OpenHid(QueryCollection(), {});
    Traced traced;

    const auto reply =
        HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, traced.Trace(), {}, 1000);

    EXPECT_EQ(reply, Padded("51 01 40", 8));
    ASSERT_EQ(traced.Frames.size(), 4u);
    EXPECT_EQ(traced.Frames[0], std::make_pair(FrameDirection::Sent, Padded("51 01", 8)));
    EXPECT_EQ(traced.Frames[1], std::make_pair(FrameDirection::Received, Padded("20 00 01", 8)));
    EXPECT_EQ(device.Written().size(), 1u);  // never written again
}

// With a 100 ms limit and a predicate that never accepts, all three scripted reports are still
// read and traced before nullopt comes back.
TEST(HidQuery, GivesUpAtTheTimeLimitAfterReadingWhatArrived) {
    Testing::SimulatedTransport transport;
    auto& device = transport.AddHid(QueryCollection());
    device.OnOutput("51 01", {"20 00 01", "20 00 02", "20 00 03"});
    auto session = transport.OpenHid(QueryCollection(), {});
    Traced traced;

    const auto reply = HidQuery::Output(*session, *session, Padded("51 01", 8), 8,
                                        [](std::span<const std::uint8_t>) { return false; }, traced.Trace(), {}, 100);

    EXPECT_EQ(reply, std::nullopt);
    EXPECT_EQ(traced.Frames.size(), 4u);  // the request and the three reports that came
}

// A closed input channel throws Disconnected at the first read instead of waiting out the 60000 ms
// limit.
TEST(HidQuery, AClosedInputChannelFailsAtOnce) {
    Testing::SimulatedTransport transport;
    transport.AddHid(QueryCollection()).CloseInput();
    auto session = transport.OpenHid(QueryCollection(), {});
    const auto started = std::chrono::steady_clock::now();
    try {
        HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, {}, {}, 60'000);
        FAIL() << "no failure";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
        EXPECT_STREQ(e.what(), "HID 输入通道已关闭");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // not the minute-long limit
}

TEST(HidQuery, TheCallersCancellationPropagates) {
    Testing::SimulatedTransport transport;
    transport.AddHid(QueryCollection());
    auto session = transport.OpenHid(QueryCollection(), {});
    std::stop_source caller;
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        caller.request_stop();
    });
    // A limit of -1 means no time limit, so only the caller's stop, 50 ms later, can end the wait.
    EXPECT_THROW(HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, {}, caller.get_token(), -1),
                 OperationCanceledError);
    canceller.join();

    std::stop_source already;
    already.request_stop();
    // A stop requested before the call also throws, even with a finite limit.
    EXPECT_THROW(HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, {}, already.get_token(), 500),
                 OperationCanceledError);
}

TEST(HidQuery, TransportFailuresPassUnchanged) {
    Testing::SimulatedTransport transport;
    transport.AddHid(QueryCollection()).FailIo(ReadIssue::AccessDenied, "拒绝访问");
    auto session = transport.OpenHid(QueryCollection(), {});
    try {
        HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, {}, {}, 500);
        FAIL() << "no failure";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::AccessDenied);
        EXPECT_STREQ(e.what(), "拒绝访问");
    }
}

TEST(HidQuery, RefusesALimitBelowMinusOne) {
    Testing::SimulatedTransport transport;
    transport.AddHid(QueryCollection());
    auto session = transport.OpenHid(QueryCollection(), {});
    // -1 is the lowest accepted limit, so -2 throws ArgumentOutOfRangeError.
    EXPECT_THROW(HidQuery::Output(*session, *session, Padded("51 01", 8), 8, IsBatteryReply, {}, {}, -2),
                 ArgumentOutOfRangeError);
}

// A session whose reads return fewer bytes than the buffer holds, as some drivers do.
class ShortReadSession final : public IHidSession {
public:
    std::deque<ByteVector> Replies;
    void WriteOutput(std::span<const std::uint8_t>, std::stop_token) override {}
    // Hands out one queued reply per read and returns its byte count. Once the queue is empty, it
    // spins until stopped and then throws cancellation, like a read that never finishes on its
    // own.
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        if (Replies.empty()) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            throw OperationCanceledError();
        }
        auto reply = std::move(Replies.front());
        Replies.pop_front();
        // Each reply must fit the buffer; here 3 bytes go into an 8-byte buffer.
        std::copy(reply.begin(), reply.end(), buffer.begin());
        return static_cast<int>(reply.size());
    }
    void WriteFeature(std::span<const std::uint8_t>, std::stop_token) override {}
    void ReadFeature(std::span<std::uint8_t>, std::stop_token) override {}
};

// Both the predicate and the result see only the 3 bytes read, not the 8-byte buffer, so Output
// trims to the count ReadInput returns.
TEST(HidQuery, AShortReplyReachesTheTestTrimmed) {
    ShortReadSession session;
    session.Replies = {Bytes("51 01 40")};
    std::vector<std::size_t> seenLengths;
    const auto reply = HidQuery::Output(
        session, session, Padded("51 01", 8), 8,
        [&](std::span<const std::uint8_t> r) {
            seenLengths.push_back(r.size());
            return IsBatteryReply(r);
        },
        {}, {}, 500);
    EXPECT_EQ(reply, Bytes("51 01 40"));
    EXPECT_EQ(seenLengths, std::vector<std::size_t>{3});
}

// The reply arrives 20 ms later on a second path, so the answer is read from the input session,
// not from the one written to.
TEST(HidQuery, OutputAndInputMayBeTwoSessions) {
    Testing::SimulatedTransport transport;
    auto out = QueryCollection();
    auto in = QueryCollection();
    in.Path = "hid#2";
    transport.AddHid(out);
    auto& input = transport.AddHid(in);
    input.Push("51 01 33", 20ms);
    auto outSession = transport.OpenHid(out, {});
    auto inSession = transport.OpenHid(in, {});
    EXPECT_EQ(HidQuery::Output(*outSession, *inSession, Padded("51 01", 8), 8, IsBatteryReply, {}, {}, 1000),
              Padded("51 01 33", 8));
}

// Receiver ids compare case-insensitively. ABC, abc and ABC again make that receiver ambiguous, so
// all three of its collections are dropped. Paths 1 and 3 stay, in input order, and an empty input
// gives an empty result.
TEST(HidQuery, UniqueCollectionsRefusesAmbiguousReceivers) {
    auto collection = [](std::string receiver, std::string path) {
        auto c = QueryCollection();
        c.ReceiverId = std::move(receiver);
        c.Path = std::move(path);
        return c;
    };
    const std::vector<HidInterface> given{collection("one", "1"), collection("ABC", "2"), collection("two", "3"),
                                          collection("abc", "4"), collection("ABC", "5")};
    std::vector<std::string> paths;
    for (const auto& c : HidQuery::UniqueCollections(given)) paths.push_back(c.Path);
    EXPECT_EQ(paths, (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(HidQuery::UniqueCollections({}).empty());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
