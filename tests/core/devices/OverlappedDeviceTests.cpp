#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "core/Errors.h"
#include "core/Utf16Text.h"
#include "core/devices/OverlappedDevice.h"
#include "core/threading/CountdownLatch.h"
#include "core/threading/OperationDeadline.h"
#include "core/threading/StopAwareWait.h"
#include "core/threading/ThreadPool.h"
#include "tests/support/FakeNative.h"
#include "tests/support/StopWindowHold.h"

namespace Tovra::Core {
namespace {

using Testing::Bytes;
using Testing::ByteVector;
using Testing::FakeNative;

class OverlappedDeviceTest : public testing::Test {
protected:
    OverlappedDeviceTest() {
        native_->AddFile("\\\\.\\COM7");
        handle_ = std::shared_ptr<OwnedHandle>(native_->CreateFileHandle(u"\\\\.\\COM7", 0xC0000000u, 0, 3, 0x40000000u));
    }

    // Runs a read on another thread; the future holds its count or its failure.
    std::future<int> ReadAsync(OverlappedDevice& device, std::span<std::uint8_t> buffer, std::stop_token stop = {}) {
        return std::async(std::launch::async, [&device, buffer, stop] { return device.Read(buffer, stop); });
    }

    std::shared_ptr<FakeNative> native_ = std::make_shared<FakeNative>();
    std::shared_ptr<OwnedHandle> handle_;
};

TEST_F(OverlappedDeviceTest, ReadCopiesWhatTheKernelDelivered) {
    OverlappedDevice device(*native_, handle_);
    ByteVector buffer(8, 0xEE);
    auto read = ReadAsync(device, buffer);
    ASSERT_TRUE(native_->WaitPending(1));
    const auto request = native_->Pending().front();
    EXPECT_FALSE(request.Write);
    EXPECT_EQ(request.Length, 8u);
    native_->Complete(request.Id, 0, 3, Bytes("51 01 40"));
    EXPECT_EQ(read.get(), 3);
    EXPECT_EQ(buffer, Bytes("51 01 40 EE EE EE EE EE"));  // a short read leaves the rest alone
}

TEST_F(OverlappedDeviceTest, WriteMustMoveTheWholeBuffer) {
    OverlappedDevice device(*native_, handle_);
    native_->Answer("\\\\.\\COM7", [](const Testing::FakeRequest& r) {
        return std::make_tuple(0u, static_cast<std::uint32_t>(r.Length - 1), ByteVector{});
    });
    const ByteVector frame(65, 0x11);
    try {
        device.Write(frame, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::IoError);
        EXPECT_STREQ(e.what(), "设备只接收了 64/65 字节");
    }
}

TEST_F(OverlappedDeviceTest, WindowsFailuresBecomeTransportFailures) {
    OverlappedDevice device(*native_, handle_);
    native_->Answer("\\\\.\\COM7", [](const Testing::FakeRequest&) {
        return std::make_tuple(1167u, 0u, ByteVector{});
    });
    ByteVector buffer(4);
    try {
        device.Read(buffer, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::Disconnected);
        EXPECT_STREQ(e.what(), "接收报文失败，设备找不到或已断开（Win32 1167）");
    }
    native_->StartFails(433);
    try {
        device.Write(buffer, {});
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_STREQ(e.what(), "发送报文失败，设备找不到或已断开（Win32 433）");
    }
    EXPECT_TRUE(native_->Pending().empty());
}

TEST_F(OverlappedDeviceTest, EmptyBufferIsIssuedWithLengthZero) {
    OverlappedDevice device(*native_, handle_);
    native_->Answer("\\\\.\\COM7", [](const Testing::FakeRequest& r) {
        EXPECT_EQ(r.Length, 0u);
        return std::make_tuple(0u, 0u, ByteVector{});
    });
    EXPECT_EQ(device.Read({}, {}), 0);
}

TEST_F(OverlappedDeviceTest, StopCancelsThePendingRequest) {
    OverlappedDevice device(*native_, handle_);
    std::stop_source stop;
    ByteVector buffer(8);
    auto read = ReadAsync(device, buffer, stop.get_token());
    ASSERT_TRUE(native_->WaitPending(1));
    stop.request_stop();
    EXPECT_THROW(read.get(), OperationCanceledError);
    EXPECT_TRUE(native_->Pending().empty());
}

TEST_F(OverlappedDeviceTest, AlreadyStoppedIssuesNothing) {
    OverlappedDevice device(*native_, handle_);
    std::stop_source stop;
    stop.request_stop();
    ByteVector buffer(8);
    EXPECT_THROW(device.Read(buffer, stop.get_token()), OperationCanceledError);
    EXPECT_TRUE(native_->Pending().empty());
    device.Dispose();
    EXPECT_EQ(native_->CancelAllCalls(), 0);  // nothing was pending
}

TEST_F(OverlappedDeviceTest, DisposeIsIdempotentAndClosesTheHandle) {
    OverlappedDevice device(*native_, handle_);
    device.Dispose();
    device.Dispose();
    EXPECT_EQ(native_->OpenHandles(), 0);
    EXPECT_EQ(native_->CancelAllCalls(), 0);
    ByteVector buffer(1);
    EXPECT_THROW(device.Read(buffer, {}), HandleClosedError);
    EXPECT_FALSE(device.IsAbandoned());
}

TEST_F(OverlappedDeviceTest, DisposeCancelsPendingReads) {
    OverlappedDevice device(*native_, handle_);
    ByteVector buffer(8);
    auto read = ReadAsync(device, buffer);
    ASSERT_TRUE(native_->WaitPending(1));
    device.Dispose();
    EXPECT_THROW(read.get(), OperationCanceledError);
    EXPECT_EQ(native_->CancelAllCalls(), 1);
    EXPECT_FALSE(device.IsAbandoned());
}

// A driver that never completes a request: disposal gives up after its wait and releases the
// waiter. When the kernel completes the request much later, it writes into memory the transfer
// owns, never into the caller's buffer (freed here) or the device object (destroyed here); the
// sanitizer build catches any such write.
TEST_F(OverlappedDeviceTest, AbandonedRequestNeverTouchesFreedMemory) {
    native_->IgnoreCancel(true);
    auto device = std::make_unique<OverlappedDevice>(*native_, handle_);
    auto buffer = std::make_unique<ByteVector>(16, 0);
    auto read = ReadAsync(*device, *buffer);
    ASSERT_TRUE(native_->WaitPending(1));
    const auto started = std::chrono::steady_clock::now();
    device->Dispose();
    EXPECT_GE(std::chrono::steady_clock::now() - started, OverlappedDevice::DisposeWait);
    EXPECT_TRUE(device->IsAbandoned());
    EXPECT_THROW(read.get(), OperationCanceledError);
    EXPECT_EQ(native_->OpenHandles(), 0);

    const auto late = native_->Pending().front();
    buffer.reset();
    device.reset();
    native_->Complete(late.Id, 0, 16, ByteVector(16, 0xAB));
    // The completion runs on a pool thread; give it time to finish touching what it owns.
    for (int i = 0; i < 100 && !native_->Pending().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Busy threads of the shared pool.
std::size_t BusyPoolThreads() {
    const auto& pool = ThreadPool::Shared();
    return pool.ThreadCount() - pool.IdleCount();
}

// 100 devices whose driver never completes a read nor answers its cancellation. Each read runs
// under a short deadline on the pool, as the registry's reads do. The bound: no read keeps a
// thread once DisposeWait has passed after its stop (before, every one held its thread for ever),
// so at most the reads stopped within one DisposeWait are busy at once. The requests themselves
// stay with the driver, owning their buffers, until it completes them; the sanitizer build checks
// that those late completions touch no freed memory.
TEST_F(OverlappedDeviceTest, HungReadsOnManyDevicesKeepNoThreadOnceStopped) {
    native_->IgnoreCancel(true);
    constexpr int kDevices = 100;
    std::vector<std::shared_ptr<OverlappedDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        const std::string path = "\\\\.\\COM" + std::to_string(100 + i);
        native_->AddFile(path);
        std::shared_ptr<OwnedHandle> handle(native_->CreateFileHandle(Utf8ToUtf16(path), 0xC0000000u, 0, 3, 0x40000000u));
        devices.push_back(std::make_shared<OverlappedDevice>(*native_, handle));
    }
    const auto busyBefore = BusyPoolThreads();
    for (const auto& device : devices) {
        EXPECT_THROW(OperationDeadline::Run(
                         [device](std::stop_token stop) {
                             ByteVector buffer(8);
                             return device->Read(buffer, stop);
                         },
                         std::chrono::milliseconds(20), {}),
                     DeadlineExceededError);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (BusyPoolThreads() > busyBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(BusyPoolThreads(), busyBefore) << "hung reads still hold pool threads";

    // Disposal does not wait again for transfers already given up, and abandons them.
    const auto late = native_->Pending();
    EXPECT_LE(late.size(), static_cast<std::size_t>(kDevices));
    const auto disposing = std::chrono::steady_clock::now();
    for (const auto& device : devices) device->Dispose();
    EXPECT_LT(std::chrono::steady_clock::now() - disposing, kDevices * OverlappedDevice::DisposeWait / 2);
    const auto abandoned = std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d->IsAbandoned(); });
    EXPECT_EQ(static_cast<std::size_t>(abandoned), late.size());
    devices.clear();
    for (const auto& request : late) native_->Complete(request.Id, 0, 8, ByteVector(8, 0xAB));
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (BusyPoolThreads() > busyBefore && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(OverlappedDeviceTest, RefusedBindingIsATransportFailure) {
    native_->RefuseBinding(true);
    try {
        OverlappedDevice device(*native_, handle_);
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::IoError);
        EXPECT_STREQ(e.what(), "无法为设备建立重叠 I/O 通道");
        EXPECT_TRUE(e.Inner());
    }
    EXPECT_EQ(native_->OpenHandles(), 1);  // the opener releases it
}

TEST_F(OverlappedDeviceTest, ReadAndWriteMayBePendingTogether) {
    OverlappedDevice device(*native_, handle_);
    ByteVector in(4);
    auto read = ReadAsync(device, in);
    ASSERT_TRUE(native_->WaitPending(1));
    auto write = std::async(std::launch::async, [&] { device.Write(Bytes("01 02"), {}); });
    ASSERT_TRUE(native_->WaitPending(2));
    for (const auto& r : native_->Pending())
        native_->Complete(r.Id, 0, r.Write ? 2 : 1, r.Write ? ByteVector{} : Bytes("7F"));
    write.get();
    EXPECT_EQ(read.get(), 1);
    EXPECT_EQ(in[0], 0x7F);
}

// The write's completion wakes the read too; the read finds nothing for itself and its stop lands
// just before it sleeps again (held there). The read still ends at once after its stop, not at
// the watcher's next look (seen 326-417 ms late before the stop was told under the gate).
TEST_F(OverlappedDeviceTest, AReadStoppedWhileAWriteCompletesEndsAtOnce) {
    using namespace std::chrono_literals;
    OverlappedDevice device(*native_, handle_);
    std::optional<Testing::StopWindowHold> hold(std::in_place, 2);  // its first sleep, then the one after the write
    std::stop_source stop;
    ByteVector in(4);
    CountdownLatch ended(1);
    std::atomic<bool> cancelled{false};
    std::thread reader([&] {
        Testing::StopWindowHold::ChooseThisThread();
        try {
            device.Read(in, stop.get_token());
        } catch (const OperationCanceledError&) {
            cancelled = true;
        }
        ended.CountDown();
    });
    ASSERT_TRUE(native_->WaitPending(1));
    auto write = std::async(std::launch::async, [&] { device.Write(Bytes("01 02"), {}); });
    ASSERT_TRUE(native_->WaitPending(2));
    for (const auto& r : native_->Pending())
        if (r.Write) native_->Complete(r.Id, 0, 2);
    // The write may have to wait for the gate the held read keeps: it is collected afterwards.
    EXPECT_TRUE(hold->AwaitHeld(5s));
    RequestStop(stop);
    hold->Release();
    EXPECT_TRUE(ended.WaitFor(200ms)) << "the read slept through its stop";
    hold.reset();
    reader.join();
    write.get();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(native_->Pending().empty());
}

}  // namespace
}  // namespace Tovra::Core
