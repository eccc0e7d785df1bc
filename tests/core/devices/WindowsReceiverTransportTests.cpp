/*
 * Drives WindowsReceiverTransport against a fake native layer, covering opening HID collections
 * and serial ports and using the sessions they return. Each open re-reads the collection's
 * attributes and capabilities and compares them with the HidInterface recorded at discovery. Any
 * difference is refused before a session exists. Failed or finished opens must leave the fake with
 * no open handles. The static Open, ReadAttributes and ReadCapsForDiscovery path that discovery
 * uses is tested separately, through DiscoveryCapsTest.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/Errors.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/devices/WindowsReceiverTransport.h"
#include "tests/support/FakeNative.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::FakeHid;
using Testing::FakeNative;

// The fake collection is registered under this path, and each Recorded endpoint points at it, so
// the open finds the matching device.
constexpr const char* kPath = "\\\\?\\hid#vid_1234&pid_5678#1";

// Pairs a fake collection with the HidInterface that discovery would have recorded for it, so
// every field matches until a test changes one.
class TransportTest : public testing::Test {
protected:
    // A vendor collection with numbered reports 03 and 05 in and out.
    FakeHid Collection() const {
        // Report lengths of 64 mean sessions accept only 64-byte buffers. A feature length of 0
        // means the collection has no feature reports.
        return FakeHid{.VendorId = 0x1234, .ProductId = 0x5678, .Version = 0x0101, .UsagePage = 0xFF00,
                       .Usage = 0x0001, .InputLength = 64, .OutputLength = 64, .FeatureLength = 0,
                       .InputIds = {3, 5}, .OutputIds = {3, 5}};
    }
    // FirmwareVersion mirrors the fake's Version, so the firmware check passes by default.
    HidInterface Recorded() const {
        return HidInterface{.ReceiverId = "r", .Path = kPath, .VendorId = 0x1234, .ProductId = 0x5678,
                            .UsagePage = 0xFF00, .Usage = 0x0001, .InputLength = 64, .OutputLength = 64,
                            .FeatureLength = 0, .FirmwareVersion = 0x0101};
    }
    // The open's failure, or ReadIssue::None with an empty text when it opened.
    std::pair<ReadIssue, std::string> OpenFailure(const HidInterface& endpoint) {
        // Folds a throwing open into a comparable pair. A successful session is dropped at once,
        // which closes its handle.
        try {
            transport_.OpenHid(endpoint, {});
        } catch (const TransportException& e) {
            return {e.Issue(), e.what()};
        }
        return {ReadIssue::None, ""};
    }

    // native_ is declared before transport_, so it is built first and exists when transport_ takes
    // it.
    std::shared_ptr<FakeNative> native_ = std::make_shared<FakeNative>();
    WindowsReceiverTransport transport_{native_};
};

// Each case records the access and flag words passed to the native open, in order. The sharing
// mode is always 3, meaning read and write sharing.
TEST_F(TransportTest, OpensWithTheAccessTheEndpointAsksFor) {
    struct Case {
        const char* Name;
        std::uint16_t UsagePage;
        bool ReadOnly, FeatureOnly;
        std::uint32_t OpenError;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> Opens;  // (access, flags) in order
    };
    // 0xC0000000 is generic read and write and 0x40000000 is overlapped I/O. A feature-only
    // endpoint below the vendor page opens with no rights and no overlap. On the vendor page, a
    // feature-only read-only open first asks for read access. When that fails with code 5, it
    // reopens with no rights.
    const Case cases[] = {
        {"ReadWriteOverlapped", 0xFF00, false, false, 0, {{0xC0000000u, 0x40000000u}}},
        {"ReadOnly", 0xFF00, true, false, 0, {{0x80000000u, 0x40000000u}}},
        {"FeatureOnlyBelowVendorPage", 0x000C, false, true, 0, {{0, 0}}},
        {"FeatureOnlyDeniedReopensWithoutRights", 0xFF00, true, true, 5, {{0x80000000u, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fake and transport are rebuilt per case, so Opens() and OpenHandles() start empty
        // each time.
        native_ = std::make_shared<FakeNative>();
        transport_ = WindowsReceiverTransport(native_);
        auto hid = Collection();
        hid.UsagePage = c.UsagePage;
        hid.OpenError = c.OpenError;
        native_->AddHid(kPath, hid);
        auto endpoint = Recorded();
        endpoint.UsagePage = c.UsagePage;
        endpoint.ReadOnly = c.ReadOnly;
        endpoint.FeatureOnly = c.FeatureOnly;
        auto session = transport_.OpenHid(endpoint, {});
        std::vector<std::pair<std::uint32_t, std::uint32_t>> opens;
        for (const auto& open : native_->Opens()) {
            opens.push_back({open.Access, open.Flags});
            EXPECT_EQ(open.Share, 3u);
        }
        EXPECT_EQ(opens, c.Opens);
        // Releasing the session must close every handle the case opened, including the one left by
        // a failed first try.
        session.reset();
        EXPECT_EQ(native_->OpenHandles(), 0);
    }
}

// Every mismatch yields Disconnected with the same re-enumerate text. An absent recorded field is
// treated as different from a present one, except FirmwareVersion.
TEST_F(TransportTest, RefusesACollectionThatChangedSinceDiscovery) {
    native_->AddHid(kPath, Collection());
    const std::pair<ReadIssue, std::string> changed{ReadIssue::Disconnected, "HID 接口已变更，请重新枚举"};
    auto other = Recorded();
    other.ProductId = 0x5679;
    EXPECT_EQ(OpenFailure(other), changed);
    other = Recorded();
    other.UsagePage.reset();
    EXPECT_EQ(OpenFailure(other), changed);
    other = Recorded();
    other.OutputLength = 65;
    EXPECT_EQ(OpenFailure(other), changed);
    other = Recorded();
    other.FirmwareVersion = 0x0200;
    EXPECT_EQ(OpenFailure(other), changed);
    other = Recorded();
    other.FirmwareVersion.reset();  // not recorded: any firmware passes
    EXPECT_EQ(OpenFailure(other).first, ReadIssue::None);
    EXPECT_EQ(native_->OpenHandles(), 0);
}

// The descriptor declares IDs 3 and 5 for input and output. A required ID outside that set is an
// IoError that names the ID in hex with the report type, 1 for output.
TEST_F(TransportTest, ChecksRequiredReportIdsAgainstTheDescriptor) {
    native_->AddHid(kPath, Collection());
    auto endpoint = Recorded();
    endpoint.RequiredInputReportId = 5;
    endpoint.RequiredOutputReportId = 5;
    EXPECT_EQ(OpenFailure(endpoint).first, ReadIssue::None);
    endpoint.RequiredOutputReportId = 8;
    EXPECT_EQ(OpenFailure(endpoint), std::pair(ReadIssue::IoError, std::string("HID 描述符未声明报告 ID 08（类型 1）")));
    endpoint.OutputReportIds = "03,08";
    // Once a recorded output list ("03,08") is given and differs from the descriptor's 03,05, the
    // result is Disconnected instead of the missing-ID IoError.
    EXPECT_EQ(OpenFailure(endpoint).first, ReadIssue::Disconnected);
    endpoint = Recorded();
    endpoint.RequiredFeatureReportId = 1;
    // A required feature ID cannot be met when the descriptor's feature length is 0, and type 2
    // marks it as a feature report.
    EXPECT_EQ(OpenFailure(endpoint),
              std::pair(ReadIssue::IoError, std::string("HID 描述符报告长度为 0（类型 2，ID 01）")));
    EXPECT_EQ(native_->OpenHandles(), 0);
}

// For this vendor and product pair, the recorded input and output ID lists must equal the
// descriptor's. An extra output ID 6 appearing later is reported as a changed layout.
TEST_F(TransportTest, FinalmouseLayoutMustMatchWhatDiscoveryRecorded) {
    auto hid = Collection();
    hid.VendorId = 0x361D;
    hid.ProductId = 0x0100;
    hid.Version = 0x0303;
    native_->AddHid(kPath, hid);
    auto endpoint = Recorded();
    endpoint.VendorId = 0x361D;
    endpoint.ProductId = 0x0100;
    endpoint.FirmwareVersion = 0x0303;
    endpoint.InputReportIds = "03,05";
    endpoint.OutputReportIds = "03,05";
    endpoint.RequiredInputReportId = 5;
    endpoint.RequiredOutputReportId = 5;
    EXPECT_EQ(OpenFailure(endpoint).first, ReadIssue::None);
    native_->Hid(kPath).OutputIds = {3, 5, 6};
    EXPECT_EQ(OpenFailure(endpoint), std::pair(ReadIssue::Disconnected, std::string("ULX 报告布局已变更，请重新枚举")));
}

// The length check runs before any I/O, so a 65-byte write against a 64-byte report length queues
// nothing.
TEST_F(TransportTest, SessionsCheckBufferLengthsBeforeSending) {
    native_->AddHid(kPath, Collection());
    auto session = transport_.OpenHid(Recorded(), {});
    const ByteVector tooLong(65, 0x05);
    try {
        session->WriteOutput(tooLong, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "报告缓冲区长度与 HID 描述符不符（期望 64）");
    }
    EXPECT_TRUE(native_->Pending().empty());
    ByteVector feature(64);
    try {
        // Feature reports are refused on a session that was not opened as FeatureOnly, even though
        // the buffer length would fit.
        session->ReadFeature(feature, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "特征报告需通过 FeatureOnly 会话访问");
    }
}

TEST_F(TransportTest, InputReadOfZeroBytesMeansTheChannelClosed) {
    native_->AddHid(kPath, Collection());
    // The fake completes the read with zero bytes, which the session must treat as a closed
    // channel, not as an empty report.
    native_->Answer(kPath, [](const Testing::FakeRequest&) { return std::make_tuple(0u, 0u, ByteVector{}); });
    auto session = transport_.OpenHid(Recorded(), {});
    ByteVector input(64);
    try {
        session->ReadInput(input, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
        EXPECT_STREQ(e.what(), "HID 输入通道已关闭");
    }
}

// On a get, only the first byte, the report ID, is sent. The rest of the caller's buffer is
// zeroed, and the device's answer is copied back over it.
TEST_F(TransportTest, FeatureSessionSendsOnlyTheReportIdOnAGet) {
    auto hid = Collection();
    hid.FeatureLength = 4;
    hid.FeatureAnswers[0x5A] = Bytes("5A 01 02 03");
    native_->AddHid(kPath, hid);
    auto endpoint = Recorded();
    endpoint.FeatureLength = 4;
    endpoint.FeatureOnly = true;
    auto session = transport_.OpenHid(endpoint, {});
    ByteVector buffer = Bytes("5A FF EE DD");
    session->ReadFeature(buffer, {});
    EXPECT_EQ(buffer, Bytes("5A 01 02 03"));
    session->WriteFeature(Bytes("5A 09 08 07"), {});
    const auto calls = native_->FeatureCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::pair(std::string("get"), Bytes("5A 00 00 00")));
    EXPECT_EQ(calls[1], std::pair(std::string("set"), Bytes("5A 09 08 07")));
    ByteVector output(64);
    // A feature-only session refuses output writes.
    EXPECT_THROW(session->WriteOutput(output, {}), TransportException);
    std::stop_source stop;
    stop.request_stop();
    // A stop already requested makes the call throw OperationCanceledError rather than reach the
    // device.
    EXPECT_THROW(session->ReadFeature(buffer, stop.get_token()), OperationCanceledError);
}

// Share violation 32 maps to Busy, and a path the fake does not know maps to Disconnected. A
// failing capability status is reported as IoError with that status in hex. None of these leaves a
// handle open.
TEST_F(TransportTest, FailedOpensReleaseTheHandleAndSayWhy) {
    auto hid = Collection();
    hid.OpenErrorAnyAccess = 32;
    native_->AddHid(kPath, hid);
    EXPECT_EQ(OpenFailure(Recorded()), std::pair(ReadIssue::Busy, std::string("打开 HID 接口失败，设备或端口被占用（Win32 32）")));
    auto missing = Recorded();
    missing.Path = "\\\\?\\hid#gone";
    EXPECT_EQ(OpenFailure(missing).first, ReadIssue::Disconnected);
    native_->Hid(kPath).OpenErrorAnyAccess = 0;
    native_->Hid(kPath).CapsStatus = 0xC0110001u;
    EXPECT_EQ(OpenFailure(Recorded()), std::pair(ReadIssue::IoError, std::string("解析 HID 描述符失败（0xC0110001）")));
    EXPECT_EQ(native_->OpenHandles(), 0);
    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call cancels the open itself.
    EXPECT_THROW(transport_.OpenHid(Recorded(), stop.get_token()), OperationCanceledError);
}

// Serial ports open exclusively, with sharing 0, for read, write and overlapped I/O. The baud rate
// is written into the settings read from the driver, and fields such as XonLimit keep the driver's
// values.
TEST_F(TransportTest, SerialPortIsConfiguredForShortReads) {
    native_->AddFile("\\\\.\\COM3");
    auto session = transport_.OpenSerial(UsbSerialPort{.Path = "\\\\.\\COM3"}, 115200, {});
    const auto open = native_->Opens().back();
    EXPECT_EQ(open.Access, 0xC0000000u);
    EXPECT_EQ(open.Share, 0u);
    EXPECT_EQ(open.Flags, 0x40000000u);
    const auto settings = *native_->LastSerialSettings();
    EXPECT_EQ(settings.BaudRate, 115200u);
    EXPECT_EQ(settings.Flags, 0x1011u);
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, 0);
    EXPECT_EQ(settings.StopBits, 0);
    EXPECT_EQ(settings.XonChar, 0x11);
    EXPECT_EQ(settings.XoffChar, 0x13);
    EXPECT_EQ(settings.XonLimit, 2048);  // what the driver reported stays
    const auto timeouts = *native_->LastSerialTimeouts();
    // With the interval and multiplier at 0xFFFFFFFF and a constant of 100, a read returns what is
    // already buffered. Otherwise it waits up to 100 ms.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0xFFFFFFFFu);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);
    native_->Answer("\\\\.\\COM3", [](const Testing::FakeRequest&) { return std::make_tuple(0u, 0u, ByteVector{}); });
    ByteVector buffer(16);
    // A read that gets no bytes returns 0 on a serial session, while a HID input read of zero
    // bytes throws Disconnected.
    EXPECT_EQ(session->Read(buffer, {}), 0);  // nothing arrived within the port's time-out
}

// The open failure keeps the Busy-for-5 rule, but a failing settings read reports 5 as
// AccessDenied. Its handle is still closed.
TEST_F(TransportTest, SerialOpenFailures) {
    const auto failure = [&](const UsbSerialPort& port) {
        try {
            transport_.OpenSerial(port, 115200, {});
        } catch (const TransportException& e) {
            return std::pair(e.Issue(), std::string(e.what()));
        }
        return std::pair(ReadIssue::None, std::string());
    };
    EXPECT_EQ(failure(UsbSerialPort{.Path = "\\\\.\\COM9"}),
              std::pair(ReadIssue::Disconnected, std::string("打开串口失败，设备找不到或已断开（Win32 2）")));
    native_->AddFile("\\\\.\\COM3");
    native_->SerialStateFails(5);
    EXPECT_EQ(failure(UsbSerialPort{.Path = "\\\\.\\COM3"}),
              std::pair(ReadIssue::AccessDenied, std::string("读取串口参数失败，访问权限不足（Win32 5）")));
    EXPECT_EQ(native_->OpenHandles(), 0);
}

// The capability reader that discovery calls on a collection it opened without access rights.
class DiscoveryCapsTest : public TransportTest {
protected:
    // Opens the fake collection with access 0, sharing 3 and no overlap, as discovery does. It
    // then reads attributes and capabilities from that handle.
    DiscoveryCaps Read(const FakeHid& hid, const Adapters::DomesticMouseStatus* status,
                       std::optional<std::uint8_t> interfaceNumber, bool inspectAll, bool listReportIds) {
        native_->AddHid(kPath, hid);
        auto handle = WindowsReceiverTransport::Open(*native_, kPath, 0, 3, 0, false);
        const auto attributes = WindowsReceiverTransport::ReadAttributes(*native_, *handle);
        return WindowsReceiverTransport::ReadCapsForDiscovery(*native_, *handle, status, interfaceNumber, attributes,
                                                              inspectAll, listReportIds);
    }
};

// A status row matches only on interface 3. On a match, the input IDs are listed and
// StatusDeclared is set even without inspectAll.
TEST_F(DiscoveryCapsTest, SelfReportingMouseRowDecidesTheShortPath) {
    const FakeHid incott{.VendorId = 0x093A, .ProductId = 0x522C, .UsagePage = 0xFF05, .Usage = 0x0001,
                         .InputLength = 8, .InputIds = {9}};
    const auto* row = Adapters::DomesticMouseStatus::Find(0x093A, 0x522C);
    ASSERT_NE(row, nullptr);
    auto caps = Read(incott, row, 3, false, false);
    EXPECT_TRUE(caps.StatusDeclared);
    EXPECT_EQ(caps.InputReportIds, "09");
    EXPECT_EQ(caps.OutputReportIds, std::nullopt);
    // On interface 2 the row does not match: nothing listed, not declared.
    caps = Read(incott, row, 2, false, false);
    EXPECT_FALSE(caps.StatusDeclared);
    EXPECT_EQ(caps.InputReportIds, std::nullopt);
    // Asked to list everything, the same collection gets its lists, and the row's id is probed.
    caps = Read(incott, row, 3, true, true);
    // The feature list stays nullopt because the collection declares no feature reports.
    EXPECT_TRUE(caps.StatusDeclared);
    EXPECT_EQ(caps.InputReportIds, "09");
    EXPECT_EQ(caps.FeatureReportIds, std::nullopt);  // no feature reports
}

// Without listReportIds, a headset candidate gets only one ID probed. An output probe that finds
// no declared match gives "", while input, never probed, stays nullopt.
TEST_F(DiscoveryCapsTest, ProbesOneIdForHeadsetCandidates) {
    const FakeHid cloud3s{.VendorId = 0x03F0, .ProductId = 0x02CC, .UsagePage = 0xFF90, .Usage = 0x0303,
                          .InputLength = 64, .OutputLength = 64, .InputIds = {0x0C}, .OutputIds = {0x0D}};
    auto caps = Read(cloud3s, nullptr, 3, true, false);
    EXPECT_EQ(caps.OutputReportIds, "");  // probed, not declared: empty, not absent
    EXPECT_EQ(caps.InputReportIds, std::nullopt);
    const FakeHid strixGo{.VendorId = 0x0B05, .ProductId = 0x18D6, .UsagePage = 0xFFC0, .Usage = 1,
                          .FeatureLength = 64, .FeatureIds = {0xFF}};
    // A feature ID is probed even without an interface number. IDs print as two uppercase hex
    // digits.
    caps = Read(strixGo, nullptr, std::nullopt, true, false);
    EXPECT_EQ(caps.FeatureReportIds, "FF");
}

// IDs on a vendor page are listed even without listReportIds. A generic desktop page such as
// 0x0001 gets no lists at all.
TEST_F(DiscoveryCapsTest, ListsIdsOfCollectionsThatNeedThem) {
    const FakeHid scyrox{.VendorId = 0x395A, .ProductId = 0x0004, .UsagePage = 0xFF00, .Usage = 1,
                         .InputLength = 64, .OutputLength = 64, .InputIds = {0x2E}, .OutputIds = {0x2E}};
    auto caps = Read(scyrox, nullptr, std::nullopt, true, false);
    EXPECT_EQ(caps.InputReportIds, "2E");
    EXPECT_EQ(caps.OutputReportIds, "2E");
    EXPECT_EQ(caps.FeatureReportIds, std::nullopt);
    const FakeHid keyboard{.VendorId = 0x1234, .ProductId = 1, .UsagePage = 0x0001, .Usage = 6, .InputLength = 9};
    caps = Read(keyboard, nullptr, std::nullopt, true, true);
    EXPECT_EQ(caps.InputReportIds, std::nullopt);  // not a vendor page: nothing listed
    const FakeHid vendor{.VendorId = 0x1234, .ProductId = 2, .UsagePage = 0xFF00, .Usage = 1, .InputLength = 20,
                         .OutputLength = 20};
    caps = Read(vendor, nullptr, std::nullopt, true, true);
    // A vendor collection declaring no numbered reports lists report ID 0 with a "(raw)" marker.
    EXPECT_EQ(caps.InputReportIds, "00(raw)");
    EXPECT_EQ(caps.OutputReportIds, "00(raw)");
}

}  // namespace
}  // namespace Tovra::Core
