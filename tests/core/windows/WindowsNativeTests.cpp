#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>

#include "core/Errors.h"
#include "core/Utf16Text.h"
#include "core/adapters/sony/SonyInzoneAdapter.h"
#include "core/devices/OverlappedDevice.h"
#include "core/devices/WindowsDeviceDiscovery.h"
#include "core/devices/WindowsErrors.h"
#include "core/devices/WindowsReceiverTransport.h"
#include "core/windows/WindowsNative.h"
#include "tests/support/Bytes.h"
#include "tests/support/ForwardingNative.h"

namespace Tovra::Core {
namespace {

using Testing::Bytes;
using Testing::ByteVector;

// The server end of a named pipe stands in for a device: the client end is opened through the
// bindings exactly as a COM port would be, and the test plays the device on the server end.
class PipeDevice : public testing::Test {
protected:
    PipeDevice() {
        static int counter = 0;
        name_ = u"\\\\.\\pipe\\tovra-test-" + Utf8ToUtf16(std::to_string(GetCurrentProcessId())) + u"-" +
                Utf8ToUtf16(std::to_string(++counter));
        const std::wstring wide(name_.begin(), name_.end());
        server_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
        EXPECT_NE(server_, INVALID_HANDLE_VALUE);
        client_ = native_->CreateFileHandle(name_, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        EXPECT_TRUE(client_->IsValid());
    }
    ~PipeDevice() override { CloseHandle(server_); }

    std::shared_ptr<Native> native_ = Windows::WindowsNative();
    std::u16string name_;
    HANDLE server_ = INVALID_HANDLE_VALUE;
    std::shared_ptr<OwnedHandle> client_;
};

TEST_F(PipeDevice, WritesAndReadsCompleteThroughThePool) {
    OverlappedDevice device(*native_, client_);
    device.Write(Bytes("51 01 40"), {});
    std::uint8_t received[3]{};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(server_, received, 3, &count, nullptr));
    EXPECT_EQ(ByteVector(received, received + count), Bytes("51 01 40"));

    ByteVector buffer(8, 0xEE);
    auto read = std::async(std::launch::async, [&] { return device.Read(buffer, {}); });
    const auto reply = Bytes("AA BB");
    ASSERT_TRUE(WriteFile(server_, reply.data(), 2, &count, nullptr));
    EXPECT_EQ(read.get(), 2);
    EXPECT_EQ(buffer, Bytes("AA BB EE EE EE EE EE EE"));
}

TEST_F(PipeDevice, StopCancelsAReadNothingAnswers) {
    OverlappedDevice device(*native_, client_);
    std::stop_source stop;
    ByteVector buffer(8);
    auto read = std::async(std::launch::async, [&] { return device.Read(buffer, stop.get_token()); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    stop.request_stop();
    EXPECT_THROW(read.get(), OperationCanceledError);
    // The device still works after a cancelled request.
    device.Write(Bytes("01"), {});
}

TEST_F(PipeDevice, DisposeCancelsPendingReadsAndClosesTheHandle) {
    auto device = std::make_unique<OverlappedDevice>(*native_, client_);
    auto buffer = std::make_unique<ByteVector>(8);
    auto read = std::async(std::launch::async, [&] { return device->Read(*buffer, {}); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    const auto started = std::chrono::steady_clock::now();
    device->Dispose();
    // Windows completes the cancelled read well within the disposal wait; nothing is abandoned.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(device->IsAbandoned());
    EXPECT_THROW(read.get(), OperationCanceledError);
    EXPECT_TRUE(client_->IsClosed());
    EXPECT_THROW(device->Read(*buffer, {}), HandleClosedError);
    DWORD count = 0;
    const auto late = Bytes("01");
    EXPECT_FALSE(WriteFile(server_, late.data(), 1, &count, nullptr));  // the client end is gone
}

// A driver that ignores cancellation: the real thread-pool binding, with CancelIoEx never sent.
class IgnoresCancel final : public Testing::ForwardingNative {
public:
    using ForwardingNative::ForwardingNative;
    std::unique_ptr<NativeIoChannel> BindIo(std::shared_ptr<OwnedHandle> file) override {
        struct Channel final : NativeIoChannel {
            std::unique_ptr<NativeIoChannel> Inner;
            NativeIoRequest Start(std::span<std::uint8_t> b, bool w, Completion d, std::uint32_t& e) override {
                return Inner->Start(b, w, std::move(d), e);
            }
            void Cancel(NativeIoRequest) override {}
            void CancelAll() override {}
        };
        auto channel = std::make_unique<Channel>();
        channel->Inner = inner_->BindIo(std::move(file));
        return channel;
    }
};

// Disposal gives up after its wait; the request completes only later (when the handle closes, or
// never), into memory the transfer owns: the caller's buffer and the device object are gone by then.
TEST_F(PipeDevice, AbandonedReadCompletesLateIntoItsOwnMemory) {
    IgnoresCancel stubborn(native_);
    auto device = std::make_unique<OverlappedDevice>(stubborn, client_);
    auto buffer = std::make_unique<ByteVector>(8);
    auto read = std::async(std::launch::async, [&] { return device->Read(*buffer, {}); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    const auto started = std::chrono::steady_clock::now();
    device->Dispose();
    EXPECT_GE(std::chrono::steady_clock::now() - started, OverlappedDevice::DisposeWait);
    EXPECT_TRUE(device->IsAbandoned());
    EXPECT_THROW(read.get(), OperationCanceledError);
    buffer.reset();
    device.reset();
    CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
    Sleep(200);  // let a late completion run; a write into freed memory would crash the process
}

TEST_F(PipeDevice, FailuresCarryTheSystemText) {
    OverlappedDevice device(*native_, client_);
    CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
    ByteVector buffer(4);
    try {
        device.Read(buffer, {});
        FAIL();
    } catch (const TransportException& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("接收报文失败，")) << message;
        EXPECT_TRUE(e.NativeCode().has_value());
    }
}

TEST(WindowsErrorsOnWindows, UnmappedCodesUseTheSystemMessage) {
    const auto native = Windows::WindowsNative();
    const auto e = WindowsErrors::FromCode(*native, 31, "发送 HID 特征报告");
    const std::string message = e.what();
    EXPECT_EQ(e.Issue(), ReadIssue::IoError);
    EXPECT_TRUE(message.starts_with("发送 HID 特征报告失败，")) << message;
    EXPECT_TRUE(message.ends_with("（Win32 31）")) << message;
    EXPECT_EQ(message.find("Unknown error"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    const auto unknown = WindowsErrors::FromCode(*native, 0x2FFFFFFF, "接收报文");
    EXPECT_NE(std::string(unknown.what()).find("Unknown error (0x2fffffff)"), std::string::npos) << unknown.what();
}

TEST(WindowsErrorsOnWindows, OpeningAMissingPathIsDisconnected) {
    const auto native = Windows::WindowsNative();
    try {
        WindowsReceiverTransport::Open(*native, "\\\\?\\hid#vid_ffff&pid_ffff#nothing", 0, 3, 0, false);
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected) << e.what();
    }
}

// Wine lists a virtual mouse and keyboard; a real machine lists whatever it has. Either way the
// scan must finish, describe what it lists, and never open anything for reading or writing.
TEST(WindowsDiscoveryOnWindows, ScansTheMachine) {
    const auto native = Windows::WindowsNative();
    EXPECT_NE(native->GetHidGuid(), NativeGuid{});  // hid.dll resolved from System32
    WindowsDeviceDiscovery discovery(native);
    const auto inventory = discovery.Scan({}, {}, true, true, true);
    for (const auto& collection : *inventory.Hid) {
        EXPECT_FALSE(collection.Path.empty());
        EXPECT_FALSE(collection.ReceiverId.empty());
        if (collection.MetadataIssue == ReadIssue::None) {
            EXPECT_TRUE(collection.UsagePage.has_value());
        }
    }
    for (const auto& warning : *inventory.Warnings) ADD_FAILURE() << warning;
}

// The hub check's process walk, run against this test program itself: the snapshot lists it under
// its executable name, and the fallback list sees it too.
TEST(ProcessSnapshotOnWindows, WalksTheRunningProcesses) {
    const auto native = Windows::WindowsNative();
    EXPECT_EQ(MachineNative(), native);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length);
    self.erase(0, self.find_last_of(L"\\/") + 1);
    const std::string selfName = Utf16ToUtf8(std::u16string(self.begin(), self.end()));

    const auto snapshot = native->CreateToolhelp32Snapshot(0x2, 0);
    ASSERT_NE(snapshot, 0u);
    ASSERT_NE(snapshot, kInvalidNativeValue);
    ProcessEntry entry{};
    entry.Size = sizeof(ProcessEntry);
    bool found = false;
    int count = 0;
    for (bool more = native->FirstProcess(snapshot, entry); more; more = native->NextProcess(snapshot, entry)) {
        ++count;
        const std::u16string name(entry.ExeFile.data());
        if (Utf16ToUtf8(name) == selfName && entry.ProcessId == GetCurrentProcessId()) found = true;
    }
    EXPECT_EQ(native->LastError(), 18u);  // ERROR_NO_MORE_FILES ends the walk
    EXPECT_TRUE(native->CloseRawHandle(snapshot));
    EXPECT_GT(count, 1);
    EXPECT_TRUE(found) << selfName;

    // The hub's names are listed without the ending the snapshot shows.
    const std::string_view own[] = {std::string_view(selfName).substr(0, selfName.size() - 4)};
    EXPECT_TRUE(Adapters::SonyInzoneAdapter::MatchesProcessName(selfName, own));
    EXPECT_FALSE(Adapters::SonyInzoneAdapter::DefaultInzoneHubCheck());
    const auto names = native->ProcessNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_NE(std::find(names->begin(), names->end(), selfName), names->end());
}

}  // namespace
}  // namespace Tovra::Core
