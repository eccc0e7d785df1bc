#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Transport.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/logitech/HidppProtocol.h"

namespace Tovra::Core::Diagnostics {

enum class DiagnosticOperation : std::int32_t {
    OpenHid = 0,
    OpenSerial = 1,
    HidOutput = 2,
    HidInput = 3,
    SetFeature = 4,
    GetFeature = 5,
    SerialWrite = 6,
    SerialRead = 7,
};

std::string_view ToString(DiagnosticOperation operation);

// One recorded open, write or read of a diagnostic read. HID replies are stored masked; serial
// replies raw (the report masks a read's serial stream as a whole); writes as written, since they
// are our own whitelisted frames.
struct DiagnosticTransfer {
    ReceiverEndpoint Endpoint{};
    DiagnosticOperation Operation = DiagnosticOperation::OpenHid;
    std::int64_t Milliseconds = 0;
    ReadIssue Issue = ReadIssue::Timeout;  // Timeout while pending
    std::optional<int> NativeCode{};
    std::optional<int> Argument{};  // the baud of OpenSerial, the report id of GetFeature
    std::vector<std::uint8_t> Data{};
    bool Masked = false;  // Data differ from the bytes that passed
    std::optional<std::string> ReplySummary{};

    bool operator==(const DiagnosticTransfer&) const = default;
};

struct DiagnosticRecording {
    std::vector<DiagnosticTransfer> Transfers{};
    bool Truncated = false;  // the record limit dropped later transfers
};

// A transport decorator that records every open, write and read of one device read, masking
// replies as they arrive. The outcome of every operation is the inner one, unchanged: recording
// never fails a read. Create it with std::make_shared: its sessions keep it alive, because a read
// abandoned at its deadline goes on using them.
class DiagnosticTransport final : public IReceiverTransport, public std::enable_shared_from_this<DiagnosticTransport> {
public:
    static constexpr std::size_t MaxRecords = 2048;

    DiagnosticTransport(std::shared_ptr<IReceiverTransport> inner, std::shared_ptr<Adapters::IDeviceAdapter> adapter);

    std::unique_ptr<IHidSession> OpenHid(const HidInterface& endpoint, std::stop_token stop) override;
    std::unique_ptr<ISerialSession> OpenSerial(const UsbSerialPort& port, int baudRate, std::stop_token stop) override;

    // Ends recording (later calls still reach the device but leave no record) and hands back the
    // records in order; a transfer still pending is closed as a time-out up to now.
    DiagnosticRecording Finish();

    // Internal to the sessions: one record's start and end.
    struct Handle {
        std::chrono::steady_clock::time_point Start{};
        std::ptrdiff_t Index = -1;
    };
    Handle Begin(const ReceiverEndpoint& endpoint, DiagnosticOperation operation, std::optional<int> argument);
    void End(const Handle& handle, ReadIssue issue, std::optional<int> nativeCode, std::span<const std::uint8_t> data);

private:
    struct Record {
        DiagnosticTransfer Transfer;
        bool Pending = true;
        std::chrono::steady_clock::time_point Start{};
    };

    std::optional<std::string> SummaryFor(const HidInterface& endpoint, std::span<const std::uint8_t> raw,
                                          const std::vector<std::uint8_t>& stored) const;

    std::shared_ptr<IReceiverTransport> inner_;
    std::shared_ptr<Adapters::IDeviceAdapter> adapter_;
    std::mutex mutex_;
    std::vector<Record> records_;
    std::vector<std::uint8_t> lastRequest_;
    Adapters::HidppFeatureMap features_;
    bool finished_ = false;
    bool truncated_ = false;
};

}  // namespace Tovra::Core::Diagnostics
