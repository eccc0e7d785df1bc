#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "core/DeviceRecords.h"
#include "core/Errors.h"

// How adapters reach devices. Adapters never touch handles: every read goes through a transport
// handed to them on each call, so the same adapters serve polling and the diagnostic report.
namespace Tovra::Core {

// The one failure type of device I/O. The message is Chinese text for the user and becomes a
// reading's Detail; Issue picks the link state shown.
class TransportException : public std::runtime_error {
public:
    // The general I/O error code shown as "HRESULT=0x80131620" in the log.
    static constexpr std::uint32_t HResult = 0x80131620u;

    TransportException(ReadIssue issue, const std::string& message, std::exception_ptr inner = nullptr,
                       std::optional<int> nativeCode = std::nullopt)
        : std::runtime_error(message), issue_(issue), nativeCode_(nativeCode), inner_(std::move(inner)) {}

    ReadIssue Issue() const noexcept { return issue_; }
    std::optional<int> NativeCode() const noexcept { return nativeCode_; }
    const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
    ReadIssue issue_;
    std::optional<int> nativeCode_;
    std::exception_ptr inner_;
};

// Optional observer of frames sent and received. The frame is valid only during the call.
// Polls pass none; adapters and the HID query routine pass a given trace on.
using FrameTrace = std::function<void(FrameDirection direction, std::span<const std::uint8_t> frame)>;

// One opened HID collection. Byte 0 of every report is the report id (0 when the collection has
// none) and every buffer must be exactly the collection's report length, or the call fails with
// IoError before anything is sent. A session opened FeatureOnly serves only the feature calls;
// any other serves only output/input. A stop request ends a call with OperationCanceledError.
class IHidSession {
public:
    virtual ~IHidSession() = default;  // releases the collection; pending transfers are cancelled
    virtual void WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) = 0;
    // Waits for one input report. Returns the bytes read; 0 means the input channel closed
    // (callers treat it as Disconnected).
    virtual int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) = 0;
    virtual void WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) = 0;
    // The caller puts the report id in byte 0; the session clears the rest and fills it in place.
    virtual void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) = 0;
};

// One opened serial port.
class ISerialSession {
public:
    virtual ~ISerialSession() = default;
    virtual void Write(std::span<const std::uint8_t> data, std::stop_token stop) = 0;
    // May return fewer bytes than the buffer holds, and 0 when nothing arrived within the port's
    // read time-outs.
    virtual int Read(std::span<std::uint8_t> buffer, std::stop_token stop) = 0;
};

// Opens collections and ports. Stateless: usable from any number of threads at once. Failures:
// TransportException (gone, refused, in use, changed), or OperationCanceledError when the stop
// token was already triggered.
class IReceiverTransport {
public:
    virtual ~IReceiverTransport() = default;
    // Opens the endpoint copy as it asks (ReadOnly, FeatureOnly, required report ids checked
    // against the descriptor); a collection whose identity or lengths differ fails the open.
    virtual std::unique_ptr<IHidSession> OpenHid(const HidInterface& endpoint, std::stop_token stop) = 0;
    virtual std::unique_ptr<ISerialSession> OpenSerial(const UsbSerialPort& port, int baudRate,
                                                        std::stop_token stop) = 0;
};

// Throws OperationCanceledError when a stop was requested.
inline void ThrowIfStopRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw OperationCanceledError();
}

}  // namespace Tovra::Core
