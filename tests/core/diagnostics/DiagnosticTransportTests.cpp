/*
 * Tests DiagnosticTransport, a recorder wrapped around a SimulatedTransport. Each open, write,
 * read and feature get reaches the inner device and is appended to a transfer list, which Finish
 * returns with a truncated flag. Reply bytes are kept only as far as the adapter given at
 * construction explains them. Otherwise they are zeroed and replaced by a length and report-id
 * summary. Failures are recorded with their ReadIssue and then rethrown, and once the record limit
 * is reached or Finish has run, calls still reach the device but nothing more is recorded.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/diagnostics/DiagnosticTransport.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimulatedTransport.h"

namespace Tovra::Core::Diagnostics {
namespace {

using Adapters::HidppFeature;
using Testing::Bytes;
using Testing::Padded;
using Testing::SimulatedTransport;
using Op = DiagnosticOperation;
namespace P = Adapters::LogitechHidppProtocol;

// All three report lengths equal `length`, so the 20-byte buffers used below match the collection.
HidInterface Collection(std::string path, std::uint16_t length = 20) {
    return HidInterface{.ReceiverId = "rx", .Path = std::move(path), .VendorId = 0x046D, .ProductId = 0xC548,
                        .UsagePage = 0xFF00, .Usage = 0x0002, .InputLength = length, .OutputLength = length,
                        .FeatureLength = length};
}

// Members initialize in declaration order: device needs inner and endpoint, so both must be
// declared before it.
struct Fixture {
    std::shared_ptr<SimulatedTransport> inner = std::make_shared<SimulatedTransport>();
    HidInterface endpoint = Collection("hid-long");
    Testing::SimulatedHidDevice& device = inner->AddHid(endpoint);
    std::shared_ptr<DiagnosticTransport> recorder;

    // With no adapter, no reply can be explained, and replies are kept only as a summary.
    explicit Fixture(std::shared_ptr<Adapters::IDeviceAdapter> adapter = nullptr)
        : recorder(std::make_shared<DiagnosticTransport>(inner, std::move(adapter))) {}
};

// The HID++ rule learns feature indexes from this read's own lookups: the same reply keeps its payload
// only after the lookup that taught the index went through the recorder.
TEST(DiagnosticTransport, MasksEachReplyAgainstTheLastRequestOfTheRead) {
    // The order is deliberate: status before the lookup, then the lookup that teaches the index,
    // then status again. That gives one open plus three write/read pairs, seven records.
    Fixture f(std::make_shared<Adapters::LogitechHidppAdapter>());
    auto lookup = P::GetFeature(2, HidppFeature::Unified);
    auto status = P::ReadFeature(2, HidppFeature::Unified, 6, 1, 0);
    // Scripts the reply for a write that begins with the given request bytes.
    f.device.OnOutput(Testing::Hex(std::span(lookup).first(6)), {"11 02 00 0A 06"});
    f.device.OnOutput(Testing::Hex(std::span(status).first(4)), {"11 02 06 1A 4B 08 00 01 FF EE"});
    auto session = f.recorder->OpenHid(f.endpoint, {});
    std::vector<std::uint8_t> buffer(20);
    session->WriteOutput(status, {});
    ASSERT_EQ(session->ReadInput(buffer, {}), 20);
    session->WriteOutput(lookup, {});
    ASSERT_EQ(session->ReadInput(buffer, {}), 20);
    session->WriteOutput(status, {});
    ASSERT_EQ(session->ReadInput(buffer, {}), 20);

    const auto [transfers, truncated] = f.recorder->Finish();
    EXPECT_FALSE(truncated);
    ASSERT_EQ(transfers.size(), 7u);
    EXPECT_EQ(transfers[0].Operation, Op::OpenHid);
    EXPECT_EQ(transfers[0].Issue, ReadIssue::None);
    EXPECT_EQ(transfers[1].Operation, Op::HidOutput);
    EXPECT_EQ(transfers[1].Data, status);
    EXPECT_FALSE(transfers[1].Masked);
    // Before the lookup, only the 4-byte header survives, and the payload is zero-padded to 20.
    EXPECT_EQ(transfers[2].Data, Padded("11 02 06 1A", 20));  // index not known yet: header only
    EXPECT_TRUE(transfers[2].Masked);
    EXPECT_EQ(transfers[4].Data, Padded("11 02 00 0A 06", 20));
    // After the lookup, the payload is kept up to 01; the trailing FF EE are still dropped.
    EXPECT_EQ(transfers[6].Data, Padded("11 02 06 1A 4B 08 00 01", 20));
    // A summary appears only when no rule explains a reply, and here each one was explained.
    for (const auto& t : transfers) EXPECT_FALSE(t.ReplySummary) << ToString(t.Operation);
}

// Records expected: open of the feature-only session, GetFeature, open of the normal session,
// failed write, failed read.
TEST(DiagnosticTransport, RecordsFailuresWithTheirIssueAndKeepsTheOutcome) {
    Fixture f;
    f.device.OnFeature(0x05, "05 11 22 33");
    auto featureOnly = f.endpoint;
    featureOnly.FeatureOnly = true;
    auto features = f.recorder->OpenHid(featureOnly, {});
    std::vector<std::uint8_t> feature(20);
    // Byte 0 is the report id, and it becomes the record's Argument of 5.
    feature[0] = 0x05;
    features->ReadFeature(feature, {});
    auto session = f.recorder->OpenHid(f.endpoint, {});
    // Masking touches only the record, never the caller's buffer.
    EXPECT_EQ(feature, Padded("05 11 22 33", 20));  // the caller gets the device's bytes, unmasked

    // From here on every I/O on this device throws TransportException carrying Timeout.
    f.device.FailIo(ReadIssue::Timeout, "超时");
    const auto request = Padded("51 01", 20);
    EXPECT_THROW(session->WriteOutput(request, {}), TransportException);
    std::vector<std::uint8_t> buffer(20);
    EXPECT_THROW(session->ReadInput(buffer, {}), TransportException);

    const auto [transfers, truncated] = f.recorder->Finish();
    ASSERT_EQ(transfers.size(), 5u);
    const auto& get = transfers[1];
    EXPECT_EQ(get.Operation, Op::GetFeature);
    EXPECT_EQ(get.Argument, 5);
    EXPECT_EQ(get.Data, Padded("", 20));  // no adapter explains it: nothing kept, a summary instead
    EXPECT_TRUE(get.Masked);
    EXPECT_EQ(get.ReplySummary, "len=20 rid=05");
    EXPECT_EQ(transfers[3].Operation, Op::HidOutput);
    EXPECT_EQ(transfers[3].Issue, ReadIssue::Timeout);
    EXPECT_EQ(transfers[3].Data, request);  // a failed write keeps what it tried to send
    EXPECT_EQ(transfers[4].Operation, Op::HidInput);
    EXPECT_EQ(transfers[4].Issue, ReadIssue::Timeout);
    // A failed read has neither bytes nor a summary.
    EXPECT_TRUE(transfers[4].Data.empty());
    EXPECT_FALSE(transfers[4].ReplySummary);
}

// Both opens fail, and each still leaves a record before the exception propagates. The serial
// open's record keeps the baud rate as its Argument.
TEST(DiagnosticTransport, AFailedOpenIsRecordedAndRethrown) {
    Fixture f;
    f.device.FailOpen(ReadIssue::AccessDenied, "拒绝访问");
    EXPECT_THROW(f.recorder->OpenHid(f.endpoint, {}), TransportException);
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(f.recorder->OpenSerial(UsbSerialPort{.ReceiverId = "rx", .Path = "com"}, 115200, cancelled.get_token()),
                 std::exception);
    const auto [transfers, truncated] = f.recorder->Finish();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].Issue, ReadIssue::AccessDenied);
    EXPECT_EQ(transfers[1].Operation, Op::OpenSerial);
    EXPECT_EQ(transfers[1].Argument, 115200);
    EXPECT_NE(transfers[1].Issue, ReadIssue::None);
}

// The open takes one slot, so of MaxRecords writes the last is dropped. That is why the count is
// exactly MaxRecords and truncated is set.
TEST(DiagnosticTransport, StopsAtTheRecordLimitAndAfterFinish) {
    Fixture f;
    auto session = f.recorder->OpenHid(f.endpoint, {});
    const auto request = Padded("51 01", 20);
    for (std::size_t i = 0; i < DiagnosticTransport::MaxRecords; ++i) session->WriteOutput(request, {});
    const auto [transfers, truncated] = f.recorder->Finish();
    EXPECT_EQ(transfers.size(), DiagnosticTransport::MaxRecords);
    EXPECT_TRUE(truncated);

    // After Finish the device is still reached, and nothing more is recorded.
    session->WriteOutput(Padded("51 02", 20), {});
    EXPECT_EQ(f.device.Written().back(), Padded("51 02", 20));
    // A second Finish returns an empty list.
    EXPECT_TRUE(f.recorder->Finish().Transfers.empty());
}

// A read still waiting when the report finishes stays a time-out; the wait itself is ended by the
// read's stop, as the registry does when it abandons a read.
TEST(DiagnosticTransport, APendingReadIsClosedAsATimeOut) {
    // No reply is scripted, so the read blocks on its own thread. The loop polls for up to about
    // two seconds until the device reports a call in progress.
    Fixture f;
    auto session = f.recorder->OpenHid(f.endpoint, {});
    std::stop_source stop;
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(20);
        try {
            session->ReadInput(buffer, stop.get_token());
        } catch (...) {
        }
    });
    // Wait until the read is recorded as started.
    for (int i = 0; i < 2000; ++i) {
        if (f.device.MaxConcurrentCalls() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Finish runs while the read is still pending, so it is closed as a time-out. Only afterwards
    // does the stop end the wait, with the read's exception swallowed.
    const auto [transfers, truncated] = f.recorder->Finish();
    stop.request_stop();
    reader.join();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].Operation, Op::HidInput);
    EXPECT_EQ(transfers[1].Issue, ReadIssue::Timeout);
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
