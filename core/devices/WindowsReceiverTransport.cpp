/*
 * Opens the machine's HID collections and serial ports through the Native bindings and wraps each
 * open handle in a session. OpenHid opens the path, reads its attributes, then ReadOpenedCaps
 * re-reads the descriptor and rejects the handle if it no longer matches what discovery recorded;
 * only then is a HidSession built. Discovery uses ReadCapsForDiscovery, which probes the same
 * descriptor for declared report ids. In both open paths, a CloseUnlessKept guard closes the
 * handle on any throw until a session owns it. Feature-only HID sessions talk to the handle
 * synchronously, and all other sessions go through an OverlappedDevice.
 */
#include "core/devices/WindowsReceiverTransport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Errors.h"
#include "core/HidReportDescriptor.h"
#include "core/Text.h"
#include "core/Utf16Text.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "core/adapters/finalmouse/FinalmouseAdapter.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/devices/OverlappedDevice.h"
#include "core/devices/WindowsErrors.h"

namespace Tovra::Core {
namespace {

// Report type codes passed to the probes and to HidReportDescriptor; LengthOf maps them to the
// matching caps length.
constexpr std::uint8_t kInput = 0;
constexpr std::uint8_t kOutput = 1;
constexpr std::uint8_t kFeature = 2;

// Preparsed descriptor data, freed on every exit.
class PreparsedDescriptor {
public:
    // If fetching the preparsed data fails, the constructor throws and the destructor never runs,
    // so no half-built data is freed.
    PreparsedDescriptor(Native& native, OwnedHandle& handle) : native_(native) {
        if (!native.GetPreparsedData(handle, data_)) throw WindowsErrors::Last(native, "读取 HID 描述符");
    }
    ~PreparsedDescriptor() {
        // Zero means nothing was obtained, so there is nothing to free.
        if (data_ != 0) native_.FreePreparsedData(data_);
    }
    PreparsedDescriptor(const PreparsedDescriptor&) = delete;
    PreparsedDescriptor& operator=(const PreparsedDescriptor&) = delete;
    // The returned data is valid only while this object lives, so probes built from it must be
    // used before the descriptor goes out of scope.
    PreparsedData Data() const noexcept { return data_; }

    // Any status other than StatusSuccess becomes an IoError whose message shows the status as
    // eight hex digits and whose code carries it too.
    HidCaps Caps() const {
        HidCaps caps{};
        const auto status = native_.GetHidCaps(data_, caps);
        if (status != HidReportDescriptor::StatusSuccess) {
            char code[16];
            std::snprintf(code, sizeof code, "%08X", status);
            throw TransportException(ReadIssue::IoError, std::string("解析 HID 描述符失败（0x") + code + "）", nullptr,
                                     static_cast<int>(status));
        }
        return caps;
    }

private:
    Native& native_;
    PreparsedData data_ = 0;
};

// One zeroed scratch report per operation, reused by all its probes.
HidReportDescriptor::Probe MakeProbe(Native& native, PreparsedData data, std::uint8_t type, std::uint16_t length) {
    // The shared_ptr lets every copy of the probe use one zeroed buffer of the report's byte
    // length. The probe keeps native by reference, so it must not outlive it.
    auto scratch = std::make_shared<std::vector<std::uint8_t>>(length);
    return [&native, data, type, scratch](std::uint8_t id) {
        return native.InitializeReportForId(type, id, data, *scratch);
    };
}

// Any type other than input or output is treated as feature.
std::uint16_t LengthOf(const HidCaps& caps, std::uint8_t type) {
    return type == kInput ? caps.InputReportByteLength
                          : type == kOutput ? caps.OutputReportByteLength : caps.FeatureReportByteLength;
}

// An expected length of zero means the descriptor declares no report of that kind, so every buffer
// is rejected; for example, expected 65 with a 64-byte buffer throws.
void CheckLength(std::size_t length, std::uint16_t expected) {
    if (expected == 0 || length != expected)
        throw TransportException(ReadIssue::IoError,
                                 "报告缓冲区长度与 HID 描述符不符（期望 " + std::to_string(expected) + "）");
}

// The featureOnly flag splits a session's use. Feature-only sessions have no device_ and allow
// only feature reports. All others own an OverlappedDevice and allow only input and output
// reports.
class HidSession final : public IHidSession {
public:
    HidSession(std::shared_ptr<Native> native, std::shared_ptr<OwnedHandle> handle, bool featureOnly, HidCaps caps,
               std::unique_ptr<OverlappedDevice> device)
        : native_(std::move(native)),
          handle_(std::move(handle)),
          featureOnly_(featureOnly),
          caps_(caps),
          device_(std::move(device)) {}

    // With an overlapped device, teardown goes through its Dispose; a feature-only session closes
    // the shared handle itself.
    ~HidSession() override {
        if (device_) device_->Dispose();
        else handle_->Close();
    }

    void WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) override {
        if (featureOnly_) throw TransportException(ReadIssue::IoError, "只读特征会话不支持写入输出报告");
        CheckLength(report.size(), caps_.OutputReportByteLength);
        device_->Write(report, std::move(stop));
    }

    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        if (featureOnly_) throw TransportException(ReadIssue::IoError, "只读特征会话不支持读取输入报告");
        CheckLength(buffer.size(), caps_.InputReportByteLength);
        const int count = device_->Read(buffer, std::move(stop));
        // A read that returns zero bytes is reported as a disconnect, so callers never see a count
        // of 0.
        if (count == 0) throw TransportException(ReadIssue::Disconnected, "HID 输入通道已关闭");
        return count;
    }

    void WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) override {
        // Feature needs a mutable buffer, so the caller's const report is copied and left
        // untouched.
        std::vector<std::uint8_t> copy(report.begin(), report.end());
        Feature(copy, true, stop);
    }

    void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        Feature(buffer, false, stop);
    }

private:
    // The native feature call is synchronous and cannot be interrupted by the token, so stop is
    // checked before and after it.
    void Feature(std::span<std::uint8_t> buffer, bool set, const std::stop_token& stop) {
        if (!featureOnly_) throw TransportException(ReadIssue::IoError, "特征报告需通过 FeatureOnly 会话访问");
        CheckLength(buffer.size(), caps_.FeatureReportByteLength);
        ThrowIfStopRequested(stop);
        // Only the report id goes to the device on a get; stale caller bytes never do.
        if (!set) std::fill(buffer.begin() + 1, buffer.end(), std::uint8_t{0});
        const bool ok = set ? native_->SetFeature(*handle_, buffer) : native_->GetFeature(*handle_, buffer);
        if (!ok) throw WindowsErrors::Last(*native_, set ? "发送 HID 特征报告" : "接收 HID 特征报告");
        ThrowIfStopRequested(stop);
    }

    std::shared_ptr<Native> native_;  // declared first: the device below is disposed before it goes
    // The same handle is shared with device_ when one exists.
    std::shared_ptr<OwnedHandle> handle_;
    bool featureOnly_;
    HidCaps caps_;
    std::unique_ptr<OverlappedDevice> device_;
};

// native_ is declared before device_, so device_ is destroyed first while the bindings are still
// held.
class SerialSession final : public ISerialSession {
public:
    SerialSession(std::shared_ptr<Native> native, std::unique_ptr<OverlappedDevice> device)
        : native_(std::move(native)), device_(std::move(device)) {}
    // device_ is never null here, because OpenSerial always builds one.
    ~SerialSession() override { device_->Dispose(); }

    void Write(std::span<const std::uint8_t> data, std::stop_token stop) override { device_->Write(data, stop); }
    int Read(std::span<std::uint8_t> buffer, std::stop_token stop) override { return device_->Read(buffer, stop); }

private:
    std::shared_ptr<Native> native_;
    std::unique_ptr<OverlappedDevice> device_;
};

// Closes the handle unless the open succeeded and a session took it over.
struct CloseUnlessKept {
    // The guard refers to the caller's variable, so the handle must already be set when the guard
    // is declared.
    std::shared_ptr<OwnedHandle>& Handle;
    bool Kept = false;
    ~CloseUnlessKept() {
        if (!Kept) Handle->Close();
    }
};

}  // namespace

// The error is captured through Last before Close runs, so closing a half-valid handle cannot
// replace the thread's last error.
std::shared_ptr<OwnedHandle> WindowsReceiverTransport::Open(Native& native, const std::string& path,
                                                            std::uint32_t access, std::uint32_t share,
                                                            std::uint32_t flags, bool serial) {
    std::shared_ptr<OwnedHandle> handle = native.CreateFileHandle(Utf8ToUtf16(path), access, share, OpenExisting, flags);
    if (!handle || !handle->IsValid()) {
        auto failure = WindowsErrors::Last(native, serial ? "打开串口" : "打开 HID 接口", serial);
        if (handle) handle->Close();
        throw failure;
    }
    return handle;
}

HidAttributes WindowsReceiverTransport::ReadAttributes(Native& native, OwnedHandle& handle) {
    HidAttributes attributes{};
    if (!native.GetHidAttributes(handle, attributes)) throw WindowsErrors::Last(native, "读取 HID VID/PID");
    return attributes;
}

std::unique_ptr<IHidSession> WindowsReceiverTransport::OpenHid(const HidInterface& endpoint, std::stop_token stop) {
    ThrowIfStopRequested(stop);
    const bool featureOnly = endpoint.FeatureOnly;
    // Read-only endpoints ask only for read access; all others ask for read and write.
    std::uint32_t access = endpoint.ReadOnly ? GenericRead : GenericRead | GenericWrite;
    // Feature-only collections on a usage page below 0xFF00 (below the vendor-defined range) are
    // opened with no access rights from the start. Vendor pages and collections with no recorded
    // page try the requested rights first.
    if (featureOnly && endpoint.UsagePage && *endpoint.UsagePage < 0xFF00) access = 0;
    // Feature-only handles stay synchronous, because their reports go through SetFeature or
    // GetFeature and not the overlapped device.
    const std::uint32_t flags = featureOnly ? 0 : FlagOverlapped;

    std::shared_ptr<OwnedHandle> handle;
    try {
        handle = Open(*native_, endpoint.Path, access, ShareReadWrite, flags, false);
    } catch (const TransportException& failure) {
        // The system keeps keyboards and mice from being opened for reading; their feature
        // reports still work through a handle without access rights.
        if (failure.Issue() != ReadIssue::AccessDenied || !featureOnly || access == 0) throw;
        // The retry runs only for an AccessDenied failure on a feature-only endpoint whose first
        // try asked for access; every other failure is rethrown unchanged.
        handle = Open(*native_, endpoint.Path, 0, ShareReadWrite, 0, false);
    }
    // From here on, any throw from the reads or checks closes the handle.
    CloseUnlessKept guard{handle};
    const auto attributes = ReadAttributes(*native_, *handle);
    const auto caps = ReadOpenedCaps(*native_, *handle, endpoint, attributes);
    ThrowIfStopRequested(stop);
    std::unique_ptr<OverlappedDevice> device;
    if (!featureOnly) device = std::make_unique<OverlappedDevice>(*native_, handle);
    auto session = std::make_unique<HidSession>(native_, handle, featureOnly, caps, std::move(device));
    // Kept is set only after the session is built, so a throwing constructor still leaves the
    // guard to close the handle.
    guard.Kept = true;
    return session;
}

// A recorded id, usage or length that is absent counts as a mismatch, because differs returns true
// on an empty optional. An absent firmware version is skipped. A mismatch throws Disconnected so
// the caller re-enumerates.
HidCaps WindowsReceiverTransport::ReadOpenedCaps(Native& native, OwnedHandle& handle, const HidInterface& collection,
                                                 const HidAttributes& attributes) {
    PreparsedDescriptor descriptor(native, handle);
    const auto caps = descriptor.Caps();
    const auto differs = [](const std::optional<std::uint16_t>& recorded, std::uint16_t actual) {
        return !recorded || *recorded != actual;
    };
    if (differs(collection.VendorId, attributes.VendorId) || differs(collection.ProductId, attributes.ProductId) ||
        (collection.FirmwareVersion && *collection.FirmwareVersion != attributes.VersionNumber) ||
        differs(collection.UsagePage, caps.UsagePage) || differs(collection.Usage, caps.Usage) ||
        differs(collection.InputLength, caps.InputReportByteLength) ||
        differs(collection.OutputLength, caps.OutputReportByteLength) ||
        differs(collection.FeatureLength, caps.FeatureReportByteLength))
        throw TransportException(ReadIssue::Disconnected, "HID 接口已变更，请重新枚举");

    // Collections that require input and output id 5 and no feature id, and that Has0303Layout
    // accepts, are checked by comparing their full scanned id lists with the recorded ones. The
    // per-type VerifyReportId checks are skipped for them.
    if (collection.RequiredInputReportId == 5 && collection.RequiredOutputReportId == 5 &&
        !collection.RequiredFeatureReportId && Adapters::FinalmouseAdapter::Has0303Layout(collection)) {
        if (ScanReportIds(native, descriptor.Data(), kInput, caps.InputReportByteLength) != collection.InputReportIds ||
            ScanReportIds(native, descriptor.Data(), kOutput, caps.OutputReportByteLength) != collection.OutputReportIds)
            throw TransportException(ReadIssue::Disconnected, "ULX 报告布局已变更，请重新枚举");
        return caps;
    }
    // Otherwise each report type is checked only for its required id, and types with no required
    // id are skipped.
    VerifyReportId(native, descriptor.Data(), kInput, collection.RequiredInputReportId, caps.InputReportByteLength,
                   collection.InputReportIds);
    VerifyReportId(native, descriptor.Data(), kOutput, collection.RequiredOutputReportId, caps.OutputReportByteLength,
                   collection.OutputReportIds);
    VerifyReportId(native, descriptor.Data(), kFeature, collection.RequiredFeatureReportId,
                   caps.FeatureReportByteLength, collection.FeatureReportIds);
    return caps;
}

DiscoveryCaps WindowsReceiverTransport::ReadCapsForDiscovery(Native& native, OwnedHandle& handle,
                                                             const Adapters::DomesticMouseStatus* status,
                                                             std::optional<std::uint8_t> interfaceNumber,
                                                             const HidAttributes& attributes, bool inspectAll,
                                                             bool listReportIds) {
    PreparsedDescriptor descriptor(native, handle);
    DiscoveryCaps result;
    result.Caps = descriptor.Caps();
    const auto& caps = result.Caps;
    const auto data = descriptor.Data();
    const std::uint16_t vid = attributes.VendorId;
    const std::uint16_t pid = attributes.ProductId;

    // matched is false without a status row, and then declared is false as well. This is why the
    // later status->Feature accesses under matched need no null check.
    const bool matched = status && status->MatchesCollection(caps.UsagePage, caps.Usage, interfaceNumber,
                                                             caps.InputReportByteLength,
                                                             caps.FeatureReportByteLength);
    // The status row decides whether its report id is looked for among feature or input reports.
    const std::uint8_t statusType = status && status->Feature ? kFeature : kInput;
    const bool declared =
        matched && DeclaresReportId(native, data, statusType, status->ReportId, LengthOf(caps, statusType));
    const std::string statusId = status ? Hex2(status->ReportId) : std::string();

    // This is the fast path for a status row when neither inspectAll nor listReportIds is set.
    // Only the status list may be filled, and only when its id is declared; the other lists stay
    // absent.
    if (status && !inspectAll && !listReportIds) {
        if (matched && declared) {
            (status->Feature ? result.FeatureReportIds : result.InputReportIds) = statusId;
            result.StatusDeclared = true;
        }
        return result;
    }

    const bool finalmouse = Adapters::FinalmouseAdapter::NeedsReportIds(vid, pid, attributes.VersionNumber) &&
                            caps.UsagePage == 0xFF00 && caps.Usage == 0x0001 && caps.FeatureReportByteLength == 0 &&
                            caps.InputReportByteLength == 64 && caps.OutputReportByteLength == 64;
    const bool extended = Adapters::ExtendedPeripheralProtocol::NeedsReportIds(
        vid, pid, caps.UsagePage, caps.InputReportByteLength, caps.OutputReportByteLength);
    // A full listing happens only when it is asked for, and then only for one of three cases: a
    // vendor usage page (0xFF00 and up), vendor 0x1532 with a 91-byte feature report, or any
    // collection that has a status row.
    const bool listed = listReportIds && (caps.UsagePage >= 0xFF00 ||
                                          (vid == 0x1532 && caps.FeatureReportByteLength == 91) || status != nullptr);
    // All three types are scanned; a type whose length is zero stays absent and does not become
    // "".
    if (finalmouse || extended || listed) {
        result.InputReportIds = ScanReportIds(native, data, kInput, caps.InputReportByteLength);
        result.OutputReportIds = ScanReportIds(native, data, kOutput, caps.OutputReportByteLength);
        result.FeatureReportIds = ScanReportIds(native, data, kFeature, caps.FeatureReportByteLength);
    }
    // Single-id probes run only where no scan filled the list, and give the id or "" so the list
    // is never left absent for these candidates.
    if (!result.OutputReportIds &&
        HidProbeCandidates::IsCloud3SOutputCandidate(vid, pid, caps.UsagePage, interfaceNumber,
                                                     caps.OutputReportByteLength))
        result.OutputReportIds =
            DeclaresReportId(native, data, kOutput, 0x0C, caps.OutputReportByteLength) ? "0C" : "";
    if (!result.FeatureReportIds &&
        HidProbeCandidates::IsStrixGoFeatureCandidate(vid, pid, caps.FeatureReportByteLength))
        result.FeatureReportIds =
            DeclaresReportId(native, data, kFeature, 0xFF, caps.FeatureReportByteLength) ? "FF" : "";
    // A list already filled by a scan is kept; otherwise the status id is recorded, or "" when it
    // is not declared.
    if (matched) {
        auto& list = status->Feature ? result.FeatureReportIds : result.InputReportIds;
        if (!list) list = declared ? statusId : "";
    }
    result.StatusDeclared = matched && declared;
    return result;
}

std::optional<std::string> WindowsReceiverTransport::ScanReportIds(Native& native, PreparsedData data,
                                                                   std::uint8_t reportType, std::uint16_t length) {
    // A type with no report length gives an absent list and not "", matching the DiscoveryCaps
    // convention.
    if (length == 0) return std::nullopt;
    return HidReportDescriptor::ListIds(MakeProbe(native, data, reportType, length));
}

bool WindowsReceiverTransport::DeclaresReportId(Native& native, PreparsedData data, std::uint8_t reportType,
                                                std::uint8_t reportId, std::uint16_t length) {
    if (length == 0) return false;
    // One probe is built and called once for the id, and IsDeclared judges its result.
    return HidReportDescriptor::IsDeclared(reportType, reportId, MakeProbe(native, data, reportType, length)(reportId));
}

void WindowsReceiverTransport::VerifyReportId(Native& native, PreparsedData data, std::uint8_t reportType,
                                              std::optional<std::uint8_t> required, std::uint16_t length,
                                              const std::optional<std::string>& listed) {
    // With no required id there is nothing to check, even when the length is zero.
    if (!required) return;
    if (length == 0)
        throw TransportException(ReadIssue::IoError, "HID 描述符报告长度为 0（类型 " + std::to_string(reportType) +
                                                         "，ID " + Hex2(*required) + "）");
    // A required id of 0 on a collection without numbered reports passes (Require gives false).
    HidReportDescriptor::Require(reportType, *required, listed, MakeProbe(native, data, reportType, length));
}

std::unique_ptr<ISerialSession> WindowsReceiverTransport::OpenSerial(const UsbSerialPort& port, int baudRate,
                                                                     std::stop_token stop) {
    ThrowIfStopRequested(stop);
    // A negative baud rate is rejected before any handle is opened.
    if (baudRate < 0) throw ArgumentOutOfRangeError("baudRate", "must not be negative");
    // Serial ports open with no sharing and overlapped I/O. The serial flag makes an access-denied
    // failure Busy, with the hub hint in its message.
    auto handle = Open(*native_, port.Path, GenericRead | GenericWrite, 0, FlagOverlapped, true);
    CloseUnlessKept guard{handle};
    ConfigureSerial(*native_, *handle, baudRate);
    ThrowIfStopRequested(stop);
    auto session = std::make_unique<SerialSession>(native_, std::make_unique<OverlappedDevice>(*native_, handle));
    guard.Kept = true;
    return session;
}

void WindowsReceiverTransport::ConfigureSerial(Native& native, OwnedHandle& handle, int baudRate) {
    // The check is repeated here because ConfigureSerial is public and can be called without
    // OpenSerial.
    if (baudRate < 0) throw ArgumentOutOfRangeError("baudRate", "must not be negative");
    (void)native.SetupComm(handle, 4096, 4096);
    SerialSettings settings{};
    // The structure size must be set before GetCommState fills it.
    settings.Length = sizeof(SerialSettings);
    // The current state is read first, so fields not set below keep the driver's values.
    if (!native.GetCommState(handle, settings)) throw WindowsErrors::Last(native, "读取串口参数");
    settings.BaudRate = static_cast<std::uint32_t>(baudRate);
    settings.Flags = 0x1011;  // binary, DTR and RTS enabled; no parity check, flow control or abort on error
    settings.Reserved = 0;
    // The port uses 8 data bits, no parity and one stop bit.
    settings.ByteSize = 8;
    settings.Parity = 0;
    settings.StopBits = 0;
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    if (!native.SetCommState(handle, settings)) throw WindowsErrors::Last(native, "设置串口通信参数");
    // A read returns what is buffered at once, or waits up to 100 ms for the first byte; a write
    // may take 500 ms.
    const SerialTimeouts timeouts{0xFFFFFFFFu, 0xFFFFFFFFu, 100, 0, 500};
    if (!native.SetCommTimeouts(handle, timeouts)) throw WindowsErrors::Last(native, "设置串口超时");
    // Leftover error state is cleared and the port purged before a session uses it; failures of
    // either call are ignored.
    std::uint32_t errors = 0;
    (void)native.ClearCommError(handle, errors);
    (void)native.PurgeComm(handle, 15);
}

}  // namespace Tovra::Core
