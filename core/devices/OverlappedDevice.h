#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "core/Native.h"
#include "core/Transport.h"

// Blocking reads and writes over one handle opened for overlapped I/O, with cancellation, and a
// disposal that never leaves the kernel writing into freed memory.
//
// Each transfer owns its I/O buffer and its completion state (shared with the completion
// callback): a read is copied into the caller's buffer by the caller's own thread, only after the
// kernel finished with it. A stopped transfer waits for the kernel's answer to its cancellation at
// most DisposeWait, then is given up the same way. Disposal cancels what is pending and waits at
// most DisposeWait (not again for transfers already given up); a
// request the driver still has not completed then is abandoned: its waiter is released with a
// cancellation, and the request keeps its buffer, its OVERLAPPED record and the thread-pool
// binding alive until the kernel completes it (if ever). Nothing a late completion touches is
// owned by the caller or by this object.
namespace Tovra::Core {

class OverlappedDevice {
public:
    static constexpr std::chrono::milliseconds DisposeWait{400};

    // Binds the handle. Throws TransportException(IoError, "无法为设备建立重叠 I/O 通道") when the
    // pool refuses it; the handle is then left to the caller to release.
    OverlappedDevice(Native& native, std::shared_ptr<OwnedHandle> handle);
    ~OverlappedDevice();
    OverlappedDevice(const OverlappedDevice&) = delete;
    OverlappedDevice& operator=(const OverlappedDevice&) = delete;

    // One read into, or one write from, the whole buffer. Returns the byte count the kernel
    // reported (a short read is not a failure). Failures: OperationCanceledError (stop requested,
    // or the device was disposed meanwhile), HandleClosedError (started after disposal),
    // TransportException from the Windows error ("发送报文" / "接收报文").
    int Read(std::span<std::uint8_t> buffer, std::stop_token stop);
    int Transfer(std::span<std::uint8_t> buffer, bool write, std::stop_token stop);
    // A write that must move the whole buffer; a short write fails with IoError
    // "设备只接收了 <count>/<length> 字节".
    void Write(std::span<const std::uint8_t> buffer, std::stop_token stop);

    // Cancels, waits at most DisposeWait, releases the binding (unless abandoned) and the handle.
    // Idempotent.
    void Dispose();

    // For tests and diagnostics: whether the last disposal abandoned requests.
    bool IsAbandoned() const;

    struct Core;
    struct TransferState;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace Tovra::Core
