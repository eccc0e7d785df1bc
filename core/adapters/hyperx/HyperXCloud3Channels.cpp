#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/Errors.h"
#include "core/HidReportDescriptor.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"
#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"
#include "core/threading/ThreadPool.h"

// The two exchanges of the Cloud III family, which do not fit the one-collection HID query.
namespace Tovra::Core::Adapters {

namespace P = HyperXHeadsetProtocol;
using Frame = HyperXHeadsetAdapter::Frame;

namespace {

constexpr const char* kInputClosed = "HID 输入通道已关闭";
constexpr int kMinReportLength = 62;
constexpr std::uint16_t kMinMainInput = 6;

bool Has(std::optional<std::uint16_t> value, int minimum) { return value && *value >= minimum; }

std::span<const std::uint8_t> Received(const std::vector<std::uint8_t>& buffer, int count) {
    return std::span<const std::uint8_t>(buffer).first(
        static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(buffer.size()))));
}

// A stop source that stops itself after the query's time limit and when the caller stops.
struct QueryStop {
    std::stop_source Source;
    std::shared_ptr<void> FromCaller;
    std::shared_ptr<void> Limit;

    explicit QueryStop(std::stop_token caller)
        : FromCaller(LinkStop(std::move(caller), Source)),
          Limit(StopAfter(Source, std::chrono::milliseconds(HyperXHeadsetAdapter::kCloud3QueryMs))) {}
};

// Input reads in flight on several sessions at once. Each read runs on the shared pool and owns its
// buffer; the sessions belong to the caller, so every read is stopped and awaited before the
// caller may close one (the destructor does it for whatever is still running).
class ConcurrentReads {
public:
    struct Outcome {
        int Count = 0;
        std::vector<std::uint8_t> Buffer{};
        std::exception_ptr Error{};
    };

    explicit ConcurrentReads(std::stop_source stop) : shared_(std::make_shared<Shared>()) {
        shared_->Stop = std::move(stop);
    }
    ~ConcurrentReads() { StopAndWait(); }
    ConcurrentReads(const ConcurrentReads&) = delete;
    ConcurrentReads& operator=(const ConcurrentReads&) = delete;

    int Start(IHidSession& session, std::size_t length) {
        auto slot = std::make_shared<Slot>();
        slot->Result.Buffer.resize(length);
        int id = 0;
        {
            std::lock_guard lock(shared_->Mutex);
            id = static_cast<int>(shared_->Slots.size());
            shared_->Slots.push_back(slot);
            ++shared_->Running;
        }
        ThreadPool::Shared().Submit([shared = shared_, slot, session = &session] {
            int count = 0;
            std::exception_ptr error;
            try {
                count = session->ReadInput(slot->Result.Buffer, shared->Stop.get_token());
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(shared->Mutex);
                slot->Result.Count = count;
                slot->Result.Error = error;
                slot->Ended = true;
                --shared->Running;
            }
            shared->Changed.notify_all();
        });
        return id;
    }

    // The first read of `order` that has ended; nullopt when `token` was stopped before any did.
    std::optional<int> WaitAny(const std::vector<int>& order, const std::stop_token& token) {
        std::unique_lock lock(shared_->Mutex);
        std::optional<int> found;
        const auto ended = [&] {
            for (int id : order)
                if (shared_->Slots[static_cast<std::size_t>(id)]->Ended) {
                    found = id;
                    return true;
                }
            return false;
        };
        if (!WaitUnlessStopped(shared_->Changed, lock, token, ended)) return std::nullopt;
        return found;
    }

    Outcome Take(int id) {
        std::lock_guard lock(shared_->Mutex);
        return std::move(shared_->Slots[static_cast<std::size_t>(id)]->Result);
    }

    void StopAndWait() {
        shared_->Stop.request_stop();
        std::unique_lock lock(shared_->Mutex);
        shared_->Changed.wait(lock, [&] { return shared_->Running == 0; });
    }

private:
    struct Slot {
        bool Ended = false;
        Outcome Result{};
    };
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::stop_source Stop;
        std::vector<std::shared_ptr<Slot>> Slots;
        int Running = 0;
    };
    std::shared_ptr<Shared> shared_;
};

void Drop(std::vector<HyperXHeadsetAdapter::Cloud3SCompanion>& companions, const IHidSession* session) {
    std::erase_if(companions, [&](const auto& c) { return c.Session.get() == session; });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cloud III: output report 0x66, or feature report 0x66 on dongles without a usable output report

HyperXHeadsetAdapter::Cloud3Channel::Cloud3Channel(HidInterface endpoint, TransportPtr transport)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)),
      useOutput_(Has(endpoint_.OutputLength, kMinReportLength)) {}

HyperXHeadsetAdapter::Cloud3Channel::~Cloud3Channel() { Dispose(); }

void HyperXHeadsetAdapter::Cloud3Channel::Dispose() {
    main_.reset();
    feature_.reset();
}

Frame HyperXHeadsetAdapter::Cloud3Channel::Encode(std::uint8_t command, int length) {
    Frame request(static_cast<std::size_t>(std::max(length, 0)), 0);
    if (request.size() >= 2) {
        request[0] = P::Cloud3ReportId;
        request[1] = command;
    }
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    return request;
}

// Some Cloud III dongles declare report 0x66 only as a feature report: the transport refuses the
// output open with the HID parser's "report does not exist" status, or the write itself fails.
bool HyperXHeadsetAdapter::Cloud3Channel::CanFallBack(const TransportException& failure) const {
    if (failure.Issue() != ReadIssue::IoError || !Has(endpoint_.FeatureLength, kMinReportLength)) return false;
    // NativeCode carries the 32-bit NTSTATUS pattern in an int: compare it unsigned.
    const bool reportMissing = failure.NativeCode() && static_cast<std::uint32_t>(*failure.NativeCode()) ==
                                                           HidReportDescriptor::StatusReportDoesNotExist;
    return main_ != nullptr || reportMissing;
}

std::optional<Frame> HyperXHeadsetAdapter::Cloud3Channel::Query(std::uint8_t command,
                                                                const HidQuery::AcceptReply& accept,
                                                                const FrameTrace& trace, std::stop_token stop) {
    QueryStop limit(stop);
    const auto token = limit.Source.get_token();
    try {
        if (useOutput_) {
            const auto request = Encode(command, endpoint_.OutputLength.value_or(0));
            try {
                if (!main_)
                    main_ = transport_->OpenHid(
                        AdapterPattern::OutputCopy(endpoint_, P::Cloud3ReportId, P::Cloud3ReportId), token);
                main_->WriteOutput(request, token);
                if (trace) trace(FrameDirection::Sent, request);
            } catch (const TransportException& e) {
                if (!CanFallBack(e)) throw;
                main_.reset();
                useOutput_ = false;  // for the rest of the read: the charging query goes straight to features
            }
        }
        if (!useOutput_) {
            if (!feature_) feature_ = transport_->OpenHid(AdapterPattern::FeatureCopy(endpoint_, P::Cloud3ReportId), token);
            if (!main_) main_ = transport_->OpenHid(AdapterPattern::ListenCopy(endpoint_, P::Cloud3ReportId), token);
            const auto request = Encode(command, endpoint_.FeatureLength.value_or(0));
            feature_->WriteFeature(request, token);
            if (trace) trace(FrameDirection::Sent, request);
        }
        std::vector<std::uint8_t> buffer(endpoint_.InputLength.value_or(0));
        for (;;) {
            ThrowIfStopRequested(token);
            const int count = main_->ReadInput(buffer, token);
            if (count == 0) throw TransportException(ReadIssue::Disconnected, kInputClosed);
            const auto reply = Received(buffer, count);
            if (trace) trace(FrameDirection::Received, reply);
            if (accept(reply)) return Frame(reply.begin(), reply.end());
        }
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) throw;
        return std::nullopt;  // the 900 ms passed
    }
}

// ---------------------------------------------------------------------------------------------
// Cloud III S: the request goes out on the main collection, the answer may come on any of them

std::optional<Frame> HyperXHeadsetAdapter::QueryCloud3S(IHidSession& main, const HidInterface& endpoint,
                                                        std::vector<Cloud3SCompanion>& companions,
                                                        std::span<const std::uint8_t> request,
                                                        const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                                        std::stop_token stop) {
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    QueryStop limit(stop);
    const auto token = limit.Source.get_token();
    struct Pending {
        int Read = 0;
        IHidSession* Session = nullptr;
        bool IsMain = false;
    };
    try {
        // Declared inside the try: whatever way the query ends, every read is stopped and has
        // ended before a result is handed back or a failure leaves.
        ConcurrentReads reads(limit.Source);
        std::vector<Pending> pending;
        std::optional<TransportException> remembered;
        // Armed before the write: the answer may arrive on a companion before the write returns.
        if (Has(endpoint.InputLength, kMinMainInput))
            pending.push_back({reads.Start(main, *endpoint.InputLength), &main, true});
        for (auto& companion : companions)
            pending.push_back({reads.Start(*companion.Session, static_cast<std::size_t>(companion.InputLength)),
                               companion.Session.get(), false});
        if (pending.empty()) return std::nullopt;

        main.WriteOutput(request, token);
        if (trace) trace(FrameDirection::Sent, request);

        for (int round = 0; round < kCloud3SRounds && !pending.empty(); ++round) {
            ThrowIfStopRequested(token);
            std::vector<int> order;
            for (const auto& p : pending) order.push_back(p.Read);
            const auto done = reads.WaitAny(order, token);
            if (!done) throw OperationCanceledError();
            const auto at = std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return p.Read == *done; });
            const Pending entry = *at;
            pending.erase(at);
            auto outcome = reads.Take(entry.Read);
            try {
                if (outcome.Error) std::rethrow_exception(outcome.Error);
                if (outcome.Count == 0) throw TransportException(ReadIssue::Disconnected, kInputClosed);
                const auto reply = Received(outcome.Buffer, outcome.Count);
                if (trace) trace(FrameDirection::Received, reply);
                if (accept(reply)) return Frame(reply.begin(), reply.end());
                pending.push_back({reads.Start(*entry.Session, outcome.Buffer.size()), entry.Session, entry.IsMain});
            } catch (const TransportException& e) {
                // A failing companion leaves this read for good; only the main collection's loss ends it.
                if (!entry.IsMain) Drop(companions, entry.Session);
                if (e.Issue() == ReadIssue::Disconnected) {
                    if (entry.IsMain) throw;
                    if (!remembered) remembered = e;
                }
            }
        }
        if (pending.empty() && remembered) throw *remembered;
        return std::nullopt;
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) throw;
        return std::nullopt;  // the 900 ms passed
    }
}

}  // namespace Tovra::Core::Adapters
