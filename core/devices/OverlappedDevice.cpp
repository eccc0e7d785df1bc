#include "core/devices/OverlappedDevice.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/devices/WindowsErrors.h"
#include "core/threading/StopAwareWait.h"

namespace Tovra::Core {

struct OverlappedDevice::TransferState {
    std::vector<std::uint8_t> Buffer;
    NativeIoRequest Request = nullptr;  // set only while the kernel may use the record
    bool Completed = false;
    bool CancelledByDisposal = false;
    bool GivenUp = false;  // stopped, and the kernel did not answer the cancellation in time
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Result;  // (error, count)
};

// Shared by the device object and every pending request's completion callback, so a completion
// arriving after the device object is gone still finds its bookkeeping alive.
struct OverlappedDevice::Core {
    Native* Bindings = nullptr;
    std::shared_ptr<OwnedHandle> Handle;
    std::unique_ptr<NativeIoChannel> OwnedChannel;
    NativeIoChannel* Channel = nullptr;

    std::mutex Gate;
    std::condition_variable Changed;  // a transfer completed, or disposal released its waiters
    std::unordered_set<std::shared_ptr<TransferState>> Pending;
    std::size_t GivenUp = 0;  // pending transfers whose waiter already gave up
    bool Disposed = false;
    bool Closed = false;
    bool Abandoned = false;

    void CompleteLocked(const std::shared_ptr<TransferState>& transfer) {
        transfer->Completed = true;
        transfer->Request = nullptr;
        if (Pending.erase(transfer) != 0 && transfer->GivenUp) --GivenUp;
        if (Pending.empty() && !Closed) Changed.notify_all();
    }

    void OnKernelCompleted(const std::shared_ptr<TransferState>& transfer, std::uint32_t error, std::uint32_t count) {
        std::lock_guard lock(Gate);
        CompleteLocked(transfer);
        if (!transfer->CancelledByDisposal) transfer->Result.emplace(error, count);
        Changed.notify_all();
    }

    void CancelLocked(const std::shared_ptr<TransferState>& transfer) {
        if (transfer->Completed || transfer->Request == nullptr) return;
        try {
            Channel->Cancel(transfer->Request);
        } catch (const HandleClosedError&) {
            // Disposal closed the handle; its own cancellation covers this request.
        }
    }
};

OverlappedDevice::OverlappedDevice(Native& native, std::shared_ptr<OwnedHandle> handle)
    : core_(std::make_shared<Core>()) {
    core_->Bindings = &native;
    core_->Handle = std::move(handle);
    try {
        core_->OwnedChannel = native.BindIo(core_->Handle);
        if (!core_->OwnedChannel) throw std::runtime_error("no binding");
    } catch (...) {
        throw TransportException(ReadIssue::IoError, "无法为设备建立重叠 I/O 通道", std::current_exception());
    }
    core_->Channel = core_->OwnedChannel.get();
}

OverlappedDevice::~OverlappedDevice() { Dispose(); }

int OverlappedDevice::Read(std::span<std::uint8_t> buffer, std::stop_token stop) {
    return Transfer(buffer, false, std::move(stop));
}

int OverlappedDevice::Transfer(std::span<std::uint8_t> buffer, bool write, std::stop_token stop) {
    ThrowIfStopRequested(stop);
    auto transfer = std::make_shared<TransferState>();
    transfer->Buffer.resize(buffer.size());
    if (write) std::copy(buffer.begin(), buffer.end(), transfer->Buffer.begin());
    const auto core = core_;
    const char* operation = write ? "发送报文" : "接收报文";

    {
        std::lock_guard lock(core->Gate);
        if (core->Disposed) throw HandleClosedError();
        core->Pending.insert(transfer);
    }
    {
        std::lock_guard lock(core->Gate);
        if (core->Disposed) {
            core->CompleteLocked(transfer);
            throw OperationCanceledError();
        }
        std::uint32_t error = 0;
        try {
            // Issued under the gate: a cancellation can never reach Windows between the record's
            // allocation and the request, and a completion waits until Start has returned.
            transfer->Request = core->Channel->Start(
                transfer->Buffer, write,
                [core, transfer](std::uint32_t e, std::uint32_t count) { core->OnKernelCompleted(transfer, e, count); },
                error);
        } catch (...) {
            if (!transfer->Completed) core->CompleteLocked(transfer);
            throw;
        }
        if (transfer->Request == nullptr) {
            core->CompleteLocked(transfer);
            throw WindowsErrors::FromCode(*core->Bindings, error, operation);
        }
    }

    std::pair<std::uint32_t, std::uint32_t> result{};
    {
        // A stop is a request to Windows to cancel; the transfer normally ends through its
        // completion (995, or its real result when it finished first). A driver that does not
        // answer the cancellation gets what disposal would give it, then the transfer is given
        // up: the caller's thread (and the receiver lock it may hold) is released, while the
        // transfer keeps its buffer and record until the kernel completes it, if ever.
        std::unique_lock lock(core->Gate);
        const auto done = [&] { return transfer->Result.has_value() || transfer->CancelledByDisposal; };
        if (!WaitUnlessStopped(core->Changed, lock, stop, done)) {
            core->CancelLocked(transfer);
            if (!core->Changed.wait_for(lock, DisposeWait, done)) {
                transfer->GivenUp = true;
                ++core->GivenUp;
                throw OperationCanceledError();
            }
        }
        if (!transfer->Result) throw OperationCanceledError();
        result = *transfer->Result;
    }
    const auto [error, count] = result;
    if (error == 995) throw OperationCanceledError();
    if (error != 0) throw WindowsErrors::FromCode(*core->Bindings, error, operation);
    if (!write) {
        const auto copied = std::min<std::size_t>(count, buffer.size());
        std::copy_n(transfer->Buffer.begin(), copied, buffer.begin());
    }
    return static_cast<int>(count);
}

void OverlappedDevice::Write(std::span<const std::uint8_t> buffer, std::stop_token stop) {
    std::span<std::uint8_t> writable(const_cast<std::uint8_t*>(buffer.data()), buffer.size());
    const int count = Transfer(writable, true, std::move(stop));
    if (static_cast<std::size_t>(count) != buffer.size())
        throw TransportException(ReadIssue::IoError, "设备只接收了 " + std::to_string(count) + "/" +
                                                         std::to_string(buffer.size()) + " 字节");
}

void OverlappedDevice::Dispose() {
    const auto core = core_;
    bool hadPending = false;
    {
        std::lock_guard lock(core->Gate);
        if (core->Disposed) return;
        core->Disposed = true;
        hadPending = !core->Pending.empty();
    }
    bool idle = true;
    if (hadPending) {
        if (core->Handle && core->Handle->IsValid()) {
            try {
                core->Channel->CancelAll();
            } catch (const HandleClosedError&) {
            }
        }
        // Transfers already given up had their wait after their own cancellation: only the others
        // are waited for.
        std::unique_lock lock(core->Gate);
        core->Changed.wait_for(lock, DisposeWait, [&] { return core->Pending.size() == core->GivenUp; });
        idle = core->Pending.empty();
    }
    {
        std::lock_guard lock(core->Gate);
        if (!idle && !core->Pending.empty()) {
            core->Abandoned = true;
            for (const auto& transfer : core->Pending) transfer->CancelledByDisposal = true;
        }
        core->Closed = true;
    }
    core->Changed.notify_all();
    // An abandoned request may still complete through the binding: the binding then stays with
    // the shared core, which its pending requests keep alive, and goes when the last of them has
    // completed (never, if the driver never completes it).
    if (!core->Abandoned) core->OwnedChannel.reset();
    if (core->Handle) core->Handle->Close();
}

bool OverlappedDevice::IsAbandoned() const {
    std::lock_guard lock(core_->Gate);
    return core_->Abandoned;
}

}  // namespace Tovra::Core
