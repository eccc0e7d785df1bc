/*
 * Wraps a receiver transport so that every open, write and read of one diagnostic read is recorded
 * while its outcome passes through unchanged. Each call runs inside Recorded: Begin appends a
 * pending record under the mutex, and End fills in the issue, elapsed time and stored bytes. HID
 * replies are stored in masked form and can get a summary when no decoder explains them. The last
 * successful HID output or feature write is kept in lastRequest_ and shapes how the replies after
 * it are masked and summarized. The session wrappers hold a shared pointer to the transport.
 * Finish hands the records out and turns every later Begin and End into a no-op.
 */
#include "core/diagnostics/DiagnosticTransport.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

namespace Tovra::Core::Diagnostics {

namespace {

using Op = DiagnosticOperation;
using Bytes = std::span<const std::uint8_t>;

// HID input reports and feature reads are the only operations whose bytes come from the device
// over HID, so they alone are masked and summarized.
bool IsHidRead(Op operation) { return operation == Op::HidInput || operation == Op::GetFeature; }

// Runs one inner call between Begin and End. `written` is what a write sends (recorded even when
// it fails); a read records its returned bytes. Failures other than the transport's own and
// cancellation pass without an End: the record stays pending and Finish closes it.
template <typename Call>
auto Recorded(DiagnosticTransport& owner, const ReceiverEndpoint& endpoint, Op operation, std::optional<int> argument,
              Bytes written, Call call) {
    // Begin runs before the call so the elapsed time covers the whole call. Its handle has index
    // -1 once recording has finished or is full, and End then ignores it.
    const auto handle = owner.Begin(endpoint, operation, argument);
    try {
        // On success the call itself must call End, so it can record the bytes it actually read.
        return call(handle);
    } catch (const TransportException& e) {
        owner.End(handle, e.Issue(), e.NativeCode(), written);
        throw;
    } catch (const OperationCanceledError&) {
        // A cancelled call is recorded as a timeout, with the bytes it was to write.
        owner.End(handle, ReadIssue::Timeout, std::nullopt, written);
        throw;
    }
}

class RecordedHid final : public IHidSession {
public:
    RecordedHid(std::shared_ptr<DiagnosticTransport> owner, HidInterface endpoint, std::unique_ptr<IHidSession> inner)
        : owner_(std::move(owner)), endpoint_(std::move(endpoint)), inner_(std::move(inner)) {}

    void WriteOutput(Bytes report, std::stop_token stop) override {
        Recorded(*owner_, endpoint_, Op::HidOutput, std::nullopt, report, [&](const auto& handle) {
            inner_->WriteOutput(report, stop);
            owner_->End(handle, ReadIssue::None, std::nullopt, report);
        });
    }
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        return Recorded(*owner_, endpoint_, Op::HidInput, std::nullopt, {}, [&](const auto& handle) {
            const int count = inner_->ReadInput(buffer, stop);
            // The count is clamped to the buffer before slicing: -1 records no bytes, and 100 with
            // a 64-byte buffer records 64. The caller still gets the count unchanged.
            const auto kept = static_cast<std::size_t>(std::clamp<int>(count, 0, static_cast<int>(buffer.size())));
            owner_->End(handle, ReadIssue::None, std::nullopt, Bytes(buffer).first(kept));
            return count;
        });
    }
    void WriteFeature(Bytes report, std::stop_token stop) override {
        Recorded(*owner_, endpoint_, Op::SetFeature, std::nullopt, report, [&](const auto& handle) {
            inner_->WriteFeature(report, stop);
            owner_->End(handle, ReadIssue::None, std::nullopt, report);
        });
    }
    void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        // The first byte is the report id recorded as the argument, so an empty buffer is rejected
        // before any record is made.
        if (buffer.empty()) throw ArgumentOutOfRangeError("buffer", "特征报告缓冲区不能为空");
        Recorded(*owner_, endpoint_, Op::GetFeature, buffer[0], {}, [&](const auto& handle) {
            inner_->ReadFeature(buffer, stop);
            // ReadFeature returns no count, so the whole buffer is recorded as the reply.
            owner_->End(handle, ReadIssue::None, std::nullopt, buffer);
        });
    }

private:
    // Shared ownership keeps the transport alive for as long as the session is in use.
    std::shared_ptr<DiagnosticTransport> owner_;
    ReceiverEndpoint endpoint_;
    std::unique_ptr<IHidSession> inner_;
};

class RecordedSerial final : public ISerialSession {
public:
    RecordedSerial(std::shared_ptr<DiagnosticTransport> owner, UsbSerialPort port,
                   std::unique_ptr<ISerialSession> inner)
        : owner_(std::move(owner)), endpoint_(std::move(port)), inner_(std::move(inner)) {}

    void Write(Bytes data, std::stop_token stop) override {
        Recorded(*owner_, endpoint_, Op::SerialWrite, std::nullopt, data, [&](const auto& handle) {
            inner_->Write(data, stop);
            owner_->End(handle, ReadIssue::None, std::nullopt, data);
        });
    }
    int Read(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        return Recorded(*owner_, endpoint_, Op::SerialRead, std::nullopt, {}, [&](const auto& handle) {
            const int count = inner_->Read(buffer, stop);
            // Same clamp as the HID input read, so a negative or oversized count never slices past
            // the buffer.
            const auto kept = static_cast<std::size_t>(std::clamp<int>(count, 0, static_cast<int>(buffer.size())));
            owner_->End(handle, ReadIssue::None, std::nullopt, Bytes(buffer).first(kept));
            return count;
        });
    }

private:
    std::shared_ptr<DiagnosticTransport> owner_;
    ReceiverEndpoint endpoint_;
    std::unique_ptr<ISerialSession> inner_;
};

std::int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Clamped at zero, so a record never gets a negative duration.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::string_view ToString(DiagnosticOperation operation) {
    switch (operation) {
        case Op::OpenHid: return "OpenHid";
        case Op::OpenSerial: return "OpenSerial";
        case Op::HidOutput: return "HidOutput";
        case Op::HidInput: return "HidInput";
        case Op::SetFeature: return "SetFeature";
        case Op::GetFeature: return "GetFeature";
        case Op::SerialWrite: return "SerialWrite";
        case Op::SerialRead: return "SerialRead";
    }
    // Reached only for values outside the enumerators.
    return "Unknown";
}

DiagnosticTransport::DiagnosticTransport(std::shared_ptr<IReceiverTransport> inner,
                                         std::shared_ptr<Adapters::IDeviceAdapter> adapter)
    : inner_(std::move(inner)), adapter_(std::move(adapter)) {}

// A failed open leaves its record closed by Recorded and throws on, so no wrapper is made. The
// wrapper takes shared_from_this, so the transport must already be owned by a shared_ptr.
std::unique_ptr<IHidSession> DiagnosticTransport::OpenHid(const HidInterface& endpoint, std::stop_token stop) {
    auto session = Recorded(*this, endpoint, Op::OpenHid, std::nullopt, {}, [&](const Handle& handle) {
        auto opened = inner_->OpenHid(endpoint, stop);
        End(handle, ReadIssue::None, std::nullopt, {});
        return opened;
    });
    return std::make_unique<RecordedHid>(shared_from_this(), endpoint, std::move(session));
}

std::unique_ptr<ISerialSession> DiagnosticTransport::OpenSerial(const UsbSerialPort& port, int baudRate,
                                                                std::stop_token stop) {
    // The baud rate is recorded as the argument.
    auto session = Recorded(*this, port, Op::OpenSerial, baudRate, {}, [&](const Handle& handle) {
        auto opened = inner_->OpenSerial(port, baudRate, stop);
        End(handle, ReadIssue::None, std::nullopt, {});
        return opened;
    });
    return std::make_unique<RecordedSerial>(shared_from_this(), port, std::move(session));
}

DiagnosticTransport::Handle DiagnosticTransport::Begin(const ReceiverEndpoint& endpoint, DiagnosticOperation operation,
                                                       std::optional<int> argument) {
    // The start time is taken before the lock, so time spent waiting for the mutex counts toward
    // the operation.
    Handle handle{.Start = std::chrono::steady_clock::now()};
    std::lock_guard lock(mutex_);
    if (finished_) return handle;
    // Once MaxRecords (2048) records exist, each further Begin is dropped and marks the recording
    // as truncated. After Finish, Begin is dropped without marking it.
    if (records_.size() >= MaxRecords) {
        truncated_ = true;
        return handle;
    }
    records_.push_back(Record{.Transfer = {.Endpoint = endpoint, .Operation = operation, .Argument = argument},
                              .Pending = true,
                              .Start = handle.Start});
    handle.Index = static_cast<std::ptrdiff_t>(records_.size() - 1);
    return handle;
}

void DiagnosticTransport::End(const Handle& handle, ReadIssue issue, std::optional<int> nativeCode,
                              std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    // Covers handles from a dropped Begin and calls that end after Finish, whose records have
    // already moved out.
    if (finished_ || handle.Index < 0) return;
    auto& record = records_[static_cast<std::size_t>(handle.Index)];
    auto& transfer = record.Transfer;
    const auto* hid = std::get_if<HidInterface>(&transfer.Endpoint);
    std::vector<std::uint8_t> stored;
    // HID reads are masked through DiagnosticPrivacy using the adapter, the last request and the
    // feature map. Writes, opens and serial reads are stored as they passed; serial replies are
    // masked later as one stream.
    if (hid && IsHidRead(transfer.Operation))
        stored = DiagnosticPrivacy::HidReply(adapter_.get(), *hid, data, lastRequest_, features_);
    else
        stored.assign(data.begin(), data.end());
    if (issue == ReadIssue::None) {
        // A summary is made only for successful, non-empty HID reads.
        if (hid && IsHidRead(transfer.Operation) && !data.empty()) transfer.ReplySummary = SummaryFor(*hid, data, stored);
        // Only a successful HID write becomes the last request. Since writes are stored as they
        // are, this is the frame that was sent.
        if (transfer.Operation == Op::HidOutput || transfer.Operation == Op::SetFeature) lastRequest_ = stored;
    }
    transfer.Milliseconds = ElapsedMilliseconds(handle.Start);
    transfer.Issue = issue;
    transfer.NativeCode = nativeCode;
    // Masked is true whenever the stored bytes differ from what passed, in length or content.
    transfer.Masked = !std::equal(stored.begin(), stored.end(), data.begin(), data.end());
    transfer.Data = std::move(stored);
    record.Pending = false;
}

std::optional<std::string> DiagnosticTransport::SummaryFor(const HidInterface& endpoint, Bytes raw,
                                                           const std::vector<std::uint8_t>& stored) const {
    const auto* adapter = adapter_.get();
    // A masked reply that is all zeros counts as unexplained; an empty stored reply does too.
    bool unexplained = std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; });
    // Replies for passive-mouse and VT9 adapters also count as unexplained when no status row
    // matches the endpoint or its decode is invalid. For the Asus adapter, a reply to a known
    // headset counts as unexplained when its battery decode fails. Other adapters rely on the zero
    // check alone.
    if (dynamic_cast<const Adapters::PassiveMouseAdapter*>(adapter) ||
        dynamic_cast<const Adapters::RapooVt9Adapter*>(adapter)) {
        const auto* row = Adapters::DomesticMouseStatus::Match(endpoint);
        unexplained = unexplained || !row || !row->Decode(raw).Valid;
    } else if (dynamic_cast<const Adapters::AsusHidAdapter*>(adapter)) {
        namespace A = Adapters::AsusHidProtocol;
        if (const auto* headset = A::FindHeadset(endpoint.ProductId))
            unexplained = unexplained ||
                          !A::TryDecodeHeadsetBattery(raw, headset->Connection == DeviceConnection::UsbCable);
    }
    // A reply some decoder explains gets no summary.
    if (!unexplained) return std::nullopt;
    return DiagnosticPrivacy::SummarizeUnrecognizedHidReply(adapter, endpoint, raw, lastRequest_);
}

DiagnosticRecording DiagnosticTransport::Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    DiagnosticRecording recording{.Truncated = truncated_};
    recording.Transfers.reserve(records_.size());
    for (auto& record : records_) {
        // A record still pending keeps the default Timeout issue and gets its elapsed time up to
        // now.
        if (record.Pending) record.Transfer.Milliseconds = ElapsedMilliseconds(record.Start);
        recording.Transfers.push_back(std::move(record.Transfer));
    }
    // Records are moved out and cleared, and finished_ stays set, so a second Finish returns an
    // empty recording that keeps only the truncated flag.
    records_.clear();
    return recording;
}

}  // namespace Tovra::Core::Diagnostics
