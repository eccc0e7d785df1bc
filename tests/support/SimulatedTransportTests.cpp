/*
 * Tests of the simulated transport itself: each test builds a SimulatedTransport, adds devices
 * with rules or failure settings, opens sessions through the same interface an adapter uses, and
 * checks replies, timing, errors and what the device recorded. Frames are written as hex and
 * compared with the Padded and Bytes helpers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/Printers.h"
#include "tests/support/SimulatedTransport.h"

namespace Tovra::Testing {
namespace {

using namespace std::chrono_literals;
using Core::TransportException;

// An endpoint with 8-byte input and output reports and no feature report; the path argument lets
// one test add several distinct devices. Opens must pass an endpoint equal to the added one, as
// the test of a changed InputLength shows.
HidInterface Collection(std::string path = "hid#1") {
    return HidInterface{.ReceiverId = "rx", .Path = std::move(path), .VendorId = 0x1234, .ProductId = 0x5678,
                        .UsagePage = 0xFF00, .Usage = 1, .InputLength = 8, .OutputLength = 8, .FeatureLength = 0};
}

// Returns the ReadIssue carried by a TransportException, or None when the call returns normally;
// any other exception escapes to the test.
ReadIssue IssueOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TransportException& e) {
        return e.Issue();
    }
    return ReadIssue::None;
}

TEST(SimulatedTransport, AnswersAQueryByRuleAndRecordsWhatWasWritten) {
    SimulatedTransport transport;
    auto& device = transport.AddHid(Collection());
    // The write below matches only the second rule, so its two replies queue in order as separate
    // input reports, each padded to the 8-byte input length; the first rule yields nothing.
    device.OnOutput("51 01", {"51 01 40"}).OnOutput("51 02", {"51 02 01", "51 02 02"});

    auto session = transport.OpenHid(Collection(), {});
    session->WriteOutput(Padded("51 02", 8), {});
    ByteVector buffer(8);
    EXPECT_EQ(session->ReadInput(buffer, {}), 8);
    EXPECT_EQ(buffer, Padded("51 02 01", 8));
    session->ReadInput(buffer, {});
    EXPECT_EQ(buffer, Padded("51 02 02", 8));
    // Written holds one entry per output write, so the query appears exactly once.
    ASSERT_EQ(device.Written().size(), 1u);
    EXPECT_EQ(device.Written()[0], Padded("51 02", 8));
    EXPECT_EQ(transport.OpenedPaths(), std::vector<std::string>{"hid#1"});
}

TEST(SimulatedTransport, SilenceBlocksUntilTheCallerStops) {
    SimulatedTransport transport;
    transport.AddHid(Collection());
    auto session = transport.OpenHid(Collection(), {});
    // No rule matches "99", so nothing is queued and the read waits until the stop token fires
    // after about 30 ms, then throws OperationCanceledError rather than returning 0.
    session->WriteOutput(Padded("99", 8), {});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    ByteVector buffer(8);
    EXPECT_THROW(session->ReadInput(buffer, stop.get_token()), Core::OperationCanceledError);
}

TEST(SimulatedTransport, LatencyDelaysTheAnswer) {
    SimulatedTransport transport;
    transport.AddHid(Collection()).OnOutput("01", {"01 02"}).Latency(60ms);
    auto session = transport.OpenHid(Collection(), {});
    const auto start = std::chrono::steady_clock::now();
    session->WriteOutput(Padded("01", 8), {});
    ByteVector buffer(8);
    session->ReadInput(buffer, {});
    // The reply is due 60 ms after the write; the check uses 55 ms, a margin below the configured
    // latency.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);
}

TEST(SimulatedTransport, FailuresArriveAsTransportExceptions) {
    SimulatedTransport transport;
    transport.AddHid(Collection("denied")).FailOpen(ReadIssue::AccessDenied, "拒绝访问");
    // With VanishAfter(1) the write below is the one successful call, so the read after it fails
    // with Disconnected.
    transport.AddHid(Collection("vanishing")).VanishAfter(1);
    transport.AddHid(Collection("closed")).CloseInput();
    ByteVector buffer(8);

    EXPECT_EQ(IssueOf([&] { transport.OpenHid(Collection("denied"), {}); }), ReadIssue::AccessDenied);
    // "missing" was never added, so opening it fails with Disconnected.
    EXPECT_EQ(IssueOf([&] { transport.OpenHid(Collection("missing"), {}); }), ReadIssue::Disconnected);

    auto vanishing = transport.OpenHid(Collection("vanishing"), {});
    vanishing->WriteOutput(Padded("01", 8), {});
    EXPECT_EQ(IssueOf([&] { vanishing->ReadInput(buffer, {}); }), ReadIssue::Disconnected);

    auto closed = transport.OpenHid(Collection("closed"), {});
    // CloseInput makes a read return 0 at once instead of blocking.
    EXPECT_EQ(closed->ReadInput(buffer, {}), 0);

    // Wrong buffer lengths and wrong session kinds fail before anything is sent.
    ByteVector shortBuffer(7);
    // The 7-byte buffer differs from the 8-byte output length.
    EXPECT_EQ(IssueOf([&] { closed->WriteOutput(shortBuffer, {}); }), ReadIssue::IoError);
    EXPECT_EQ(IssueOf([&] { closed->ReadFeature(buffer, {}); }), ReadIssue::IoError);
}

TEST(SimulatedTransport, UnpluggingFailsAReadInProgress) {
    SimulatedTransport transport;
    transport.AddHid(Collection());
    auto session = transport.OpenHid(Collection(), {});
    std::jthread unplug([&] {
        std::this_thread::sleep_for(30ms);
        transport.Remove("hid#1");
    });
    ByteVector buffer(8);
    // Nothing is queued, so the read blocks; Remove on the other thread wakes it with Disconnected
    // without any stop token.
    EXPECT_EQ(IssueOf([&] { session->ReadInput(buffer, {}); }), ReadIssue::Disconnected);
}

// Unplugging drops the transport's reference; when no session holds the device that was the last
// one, and the device must not be touched after it (ThreadSanitizer saw its lock released after it).
TEST(SimulatedTransport, UnpluggingADeviceNoSessionHoldsFailsLaterOpens) {
    SimulatedTransport transport;
    transport.AddHid(Collection());
    transport.AddSerial(UsbSerialPort{.Path = "COM7"});
    transport.Remove("hid#1");
    transport.Remove("COM7");
    EXPECT_EQ(IssueOf([&] { transport.OpenHid(Collection(), {}); }), ReadIssue::Disconnected);
    EXPECT_EQ(IssueOf([&] { transport.OpenSerial(UsbSerialPort{.Path = "COM7"}, 9600, {}); }), ReadIssue::Disconnected);
}

TEST(SimulatedTransport, ReadOnlyOpensCannotWriteAndChangedDevicesRefuseToOpen) {
    SimulatedTransport transport;
    transport.AddHid(Collection());
    HidInterface readOnly = Collection();
    readOnly.ReadOnly = true;
    auto session = transport.OpenHid(readOnly, {});
    // A ReadOnly endpoint still opens, but writes fail with AccessDenied.
    EXPECT_EQ(IssueOf([&] { session->WriteOutput(Padded("01", 8), {}); }), ReadIssue::AccessDenied);

    HidInterface changed = Collection();
    changed.InputLength = 64;
    // An InputLength different from the added collection is refused as if the device were gone.
    EXPECT_EQ(IssueOf([&] { transport.OpenHid(changed, {}); }), ReadIssue::Disconnected);
}

TEST(SimulatedTransport, FeatureReportsAndPushedInput) {
    SimulatedTransport transport;
    HidInterface c = Collection();
    c.FeatureLength = 4;
    auto& device = transport.AddHid(c);
    device.OnFeature(0x05, "05 00 64").OnSetFeature("06 01", "06 AA");
    HidInterface featureOnly = c;
    featureOnly.FeatureOnly = true;
    auto session = transport.OpenHid(featureOnly, {});
    // The 3-byte OnFeature reply is padded with a zero to the 4-byte buffer, overwriting the FF
    // filler: "05 00 64 00".
    ByteVector buffer = Bytes("05 FF FF FF");
    session->ReadFeature(buffer, {});
    EXPECT_EQ(buffer, Bytes("05 00 64 00"));
    // This set-feature matches "06 01", so the next get-feature of report 6 returns "06 AA" once;
    // the later read gets zeros because report 6 has no OnFeature answer.
    session->WriteFeature(Bytes("06 01 00 00"), {});
    buffer = Bytes("06 00 00 00");
    session->ReadFeature(buffer, {});
    EXPECT_EQ(buffer, Bytes("06 AA 00 00"));
    session->ReadFeature(buffer, {});
    EXPECT_EQ(buffer, Bytes("06 00 00 00"));

    // The frame is queued on the device, not on a session, so the input session opened afterwards
    // reads it once its 10 ms delay passes.
    device.Push("20 01", 10ms);
    auto input = transport.OpenHid(c, {});
    ByteVector frame(8);
    input->ReadInput(frame, {});
    EXPECT_EQ(frame, Padded("20 01", 8));
}

TEST(SimulatedTransport, SerialPortAnswersInChunksAndTimesOutEmpty) {
    SimulatedTransport transport;
    const UsbSerialPort port{.ReceiverId = "rx", .Path = "\\\\.\\COM7", .PortName = "COM7"};
    auto& device = transport.AddSerial(port);
    device.OnWrite("AA 01", {"AA 81 02", "55"}).ReadTimeout(20ms);
    auto session = transport.OpenSerial(port, 115200, {});
    EXPECT_EQ(device.BaudRates(), std::vector<int>{115200});
    session->Write(Bytes("AA 01"), {});
    ByteVector buffer(2);
    // The 3-byte first chunk is read through a 2-byte buffer: two bytes now, the leftover 0x02
    // next, then the second chunk; with nothing left the read waits the 20 ms time-out and returns
    // 0.
    EXPECT_EQ(session->Read(buffer, {}), 2);
    EXPECT_EQ(buffer, Bytes("AA 81"));
    EXPECT_EQ(session->Read(buffer, {}), 1);
    EXPECT_EQ(buffer[0], 0x02);
    EXPECT_EQ(session->Read(buffer, {}), 1);
    EXPECT_EQ(buffer[0], 0x55);
    EXPECT_EQ(session->Read(buffer, {}), 0);
}

TEST(SimulatedTransport, SessionsOutliveTheTransport) {
    std::unique_ptr<Core::IHidSession> session;
    {
        SimulatedTransport transport;
        transport.AddHid(Collection()).OnOutput("01", {"01 05"});
        session = transport.OpenHid(Collection(), {});
    }
    session->WriteOutput(Padded("01", 8), {});
    ByteVector buffer(8);
    EXPECT_EQ(session->ReadInput(buffer, {}), 8);
}

}  // namespace
}  // namespace Tovra::Testing
