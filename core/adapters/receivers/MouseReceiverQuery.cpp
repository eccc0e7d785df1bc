/*
 * Runs the battery, online and model queries against a mouse receiver's HID collections.
 * OpenQuerySession picks a session from the route's channel: a plain session, a
 * SplitFeatureInputSession that sends feature requests and reads replies from an input copy, or,
 * for some Compx receivers, a SplitInputSession that writes on one collection and listens on a
 * sibling. QueryBattery checks the request against the route, starts reads on the shared thread
 * pool before writing, then reads until a reply decodes, the attempts run out or the caller's
 * token or its own time limit stops it. Before returning, it stops and waits for every read still
 * pending, and SmallCompxQuery follows the same order for the online and model queries.
 * PendingReads ties the pool reads to their waiters through one mutex and condition variable.
 */
#include "core/adapters/receivers/MouseReceiverQuery.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/HidReportDescriptor.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"
#include "core/threading/ThreadPool.h"

namespace Tovra::Core::Adapters::MouseReceiverQuery {

using Bytes = std::vector<std::uint8_t>;

namespace {

// Messages for an unsupported call on a split session, for more than one sibling declaring the
// Compx reply, and for an input read that returned no bytes.
constexpr const char* kNotSupported = "分集合会话不支持该操作";
constexpr const char* kTwoSiblings = "多个厂商输入集合均声明 Compx 回复编号";
constexpr const char* kInputClosed = "HID 输入通道已关闭";

// Tells a collection that does not declare a report apart from other I/O failures. The fallback to
// a split session and the sibling scan both rely on this to decide whether to skip or rethrow.
bool IsMissingReport(const TransportException& failure) {
    return failure.NativeCode() == static_cast<int>(HidReportDescriptor::StatusReportDoesNotExist);
}

// A pause that ends early, with OperationCanceledError, when the query's token stops.
void Pause(std::chrono::milliseconds length, const std::stop_token& stop) {
    // SleepUnlessStopped returns false when the token stops before the deadline. Turning that into
    // OperationCanceledError lets the query's catch decide whether the caller or the query's own
    // time limit caused it.
    if (!SleepUnlessStopped(std::chrono::steady_clock::now() + length, stop)) throw OperationCanceledError();
}

// Input reads that run while the query writes and waits. Each read runs on the shared pool and
// owns its session and buffer, so a driver that is slow to give up a read never touches freed
// memory; the query still waits for every read it started before it returns.
class PendingReads {
public:
    // Done, Count and Error are set once, together, under the shared mutex by the pool task.
    // Waiters read them only after seeing Done under that mutex.
    struct Read {
        std::shared_ptr<IHidSession> Session;
        std::shared_ptr<Bytes> Buffer;
        bool Done = false;
        int Count = 0;
        std::exception_ptr Error{};
    };
    using ReadPtr = std::shared_ptr<Read>;

    // Any exception from ReadInput, cancellation included, is stored in Error instead of escaping
    // into the pool. The task captures shared_ by shared_ptr, so it can still lock and notify
    // after this PendingReads object is gone.
    ReadPtr Start(std::shared_ptr<IHidSession> session, std::shared_ptr<Bytes> buffer, std::stop_token stop) {
        auto read = std::make_shared<Read>(Read{std::move(session), std::move(buffer)});
        ThreadPool::Shared().Submit([shared = shared_, read, stop] {
            int count = 0;
            std::exception_ptr error;
            try {
                count = read->Session->ReadInput(*read->Buffer, stop);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(shared->Mutex);
                read->Done = true;
                read->Count = count;
                read->Error = error;
            }
            // Several waiters with different read lists share one condition variable, so all of
            // them are woken to recheck their own lists.
            shared->Changed.notify_all();
        });
        return read;
    }

    // The first of `reads` to complete (in list order when several have).
    ReadPtr WaitAny(const std::vector<ReadPtr>& reads) {
        // Null entries are skipped. There is no timeout here: a caller ends a wait only by
        // stopping the token the reads were started with, as QueryBattery does with RequestStop
        // before Wait.
        std::unique_lock lock(shared_->Mutex);
        ReadPtr first;
        shared_->Changed.wait(lock, [&] {
            for (const auto& read : reads)
                if (read && read->Done) return (first = read) != nullptr;
            return false;
        });
        return first;
    }

    void Wait(const ReadPtr& read) { WaitAny({read}); }

    // Waits and returns the byte count, or rethrows the read's failure.
    int Take(const ReadPtr& read) {
        // Once Wait returns, the read's fields no longer change, so they can be read after the
        // lock is released.
        Wait(read);
        if (read->Error) std::rethrow_exception(read->Error);
        return read->Count;
    }


private:
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Changed;
    };
    // Held on the heap so that pool tasks outliving this object keep the mutex and condition
    // variable alive.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Clamps the reported count to the buffer: a count of -1 gives an empty span, and a count of 80 on
// a 64-byte buffer gives 64 bytes.
std::span<const std::uint8_t> Received(const Bytes& buffer, int count) {
    return std::span<const std::uint8_t>(buffer).first(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), 0, buffer.size()));
}

// A reply on a split session is only ours when it begins like the request.
bool IsForeignOnSplit(const IHidSession& session, std::span<const std::uint8_t> reply,
                      std::span<const std::uint8_t> request) {
    // Only split sessions listen on another collection that may carry unrelated reports, so only
    // there is a reply compared with the request's first two bytes. A reply shorter than two bytes
    // counts as foreign.
    if (!dynamic_cast<const SplitInputSession*>(&session)) return false;
    return reply.size() < 2 || reply[0] != request[0] || reply[1] != request[1];
}

// A sibling collection being listened to, with its own session, buffer and current read. Pending
// is replaced after each report that is not an answer.
struct Sibling {
    std::shared_ptr<IHidSession> Session;
    std::shared_ptr<Bytes> Buffer;
    PendingReads::ReadPtr Pending;
};

}  // namespace

// --- sessions ---------------------------------------------------------------------------------

SplitInputSession::SplitInputSession(std::unique_ptr<IHidSession> request, std::unique_ptr<IHidSession> input,
                                     std::size_t inputLength)
    : request_(std::move(request)), input_(std::move(input)), buffer_(inputLength) {}

// Closes the input session before the request session, whatever order the members are declared in.
SplitInputSession::~SplitInputSession() {
    input_.reset();
    request_.reset();
}

// Requests go out on the query collection, while replies come from the sibling.
void SplitInputSession::WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) {
    request_->WriteOutput(report, std::move(stop));
}

// Reads into buffer_, which is sized to the sibling's input length, and copies at most the
// caller's size. A 64-byte report into a 32-byte buffer returns 32, and a negative count returns
// 0, which the queries treat as a closed input.
int SplitInputSession::ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) {
    const int count = input_->ReadInput(buffer_, std::move(stop));
    const auto copied = std::min(static_cast<std::size_t>(std::max(count, 0)), buffer.size());
    std::copy_n(buffer_.begin(), copied, buffer.begin());
    return static_cast<int>(copied);
}

// This session serves only the output/input channel, so feature calls are refused.
void SplitInputSession::WriteFeature(std::span<const std::uint8_t>, std::stop_token) {
    throw NotSupportedError(kNotSupported);
}

void SplitInputSession::ReadFeature(std::span<std::uint8_t>, std::stop_token) { throw NotSupportedError(kNotSupported); }

SplitFeatureInputSession::SplitFeatureInputSession(std::unique_ptr<IHidSession> feature,
                                                   std::unique_ptr<IHidSession> input)
    : feature_(std::move(feature)), input_(std::move(input)) {}

// The same teardown order: the input copy closes before the feature session.
SplitFeatureInputSession::~SplitFeatureInputSession() {
    input_.reset();
    feature_.reset();
}

// On this pair the request travels as a feature report, so output writes are refused.
void SplitFeatureInputSession::WriteOutput(std::span<const std::uint8_t>, std::stop_token) {
    throw NotSupportedError(kNotSupported);
}

// The reply half of a FeatureInput pair comes from the read-only input copy.
int SplitFeatureInputSession::ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) {
    return input_->ReadInput(buffer, std::move(stop));
}

void SplitFeatureInputSession::WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) {
    feature_->WriteFeature(report, std::move(stop));
}

void SplitFeatureInputSession::ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) {
    feature_->ReadFeature(buffer, std::move(stop));
}

// --- decoding and opening -----------------------------------------------------------------------

Reply Decode(std::span<const std::uint8_t> reply, const MouseReceiver& route, bool chargeFrame) {
    // Dispatches on the route's family, and each family's parser either returns a filled Reply or
    // falls through to the empty Reply{}. For BitMouse, a charging state is derived from the value
    // only when the request was the charge frame. For XVI, a recognised sleep reply returns with
    // no percentage and its own flag set, instead of falling through.
    switch (route.Family) {
        case MouseFamily::CompxOut:
        case MouseFamily::CompxFeature:
            if (const auto battery = MouseBatteryProtocol::TryCompx(reply))
                return Reply{battery->Percentage, battery->Charging, ReadIssue::None, false, true};
            break;
        case MouseFamily::BitMouse:
            if (const auto value = MouseBatteryProtocol::TryBitMouseLayout(reply, route.BitReply, chargeFrame))
                return Reply{value->Value, chargeFrame ? MouseBatteryProtocol::Charge(value->Value) : ChargingState::Unknown,
                             ReadIssue::None, false, true};
            break;
        case MouseFamily::XviOld:
        case MouseFamily::XviNew:
            if (const auto battery = MouseBatteryProtocol::TryXvi(reply, route.Family))
                return Reply{battery->Percentage, battery->Charging, ReadIssue::None, false, true};
            if (MouseBatteryProtocol::IsXviAsleep(reply, route.Family))
                return Reply{std::nullopt, ChargingState::Unknown, ReadIssue::None, true, true};
            break;
        default: break;
    }
    return Reply{};
}

std::shared_ptr<IHidSession> OpenQuerySession(IReceiverTransport& transport, const HidInterface& collection,
                                              const MouseReceiver& route, const std::vector<HidInterface>& siblings,
                                              std::stop_token stop) {
    // A route without a shape (family Unknown) is refused as an I/O error carrying the whitelist
    // refusal text.
    const auto shape = route.Shape();
    if (!shape) throw TransportException(ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));
    // The input copy is opened first. If opening the feature endpoint then throws, the already
    // opened input session is released as the exception unwinds.
    if (shape->Channel == MouseChannel::FeatureInput) {
        auto input = transport.OpenHid(shape->InputEndpoint(collection), stop);
        auto feature = transport.OpenHid(shape->QueryEndpoint(collection), stop);
        return std::make_shared<SplitFeatureInputSession>(std::move(feature), std::move(input));
    }
    const auto query = shape->QueryEndpoint(collection);
    try {
        return transport.OpenHid(query, stop);
    } catch (const TransportException& failure) {
        // Some Compx receivers declare the reply report on another vendor collection only.
        if (failure.Issue() != ReadIssue::IoError || !IsMissingReport(failure) ||
            route.Family != MouseFamily::CompxOut || route.ExactCollectionOnly || siblings.empty())
            throw;
        // When no sibling declares the reply, the original open failure is rethrown rather than a
        // new error.
        if (auto split = TryOpenSplitInput(transport, query, siblings, *shape, stop)) return split;
        throw;
    }
}

// Finds the one sibling that declares the reply report and pairs it with a request session on the
// query collection. Returns nullptr when no sibling opens, and throws when two do.
std::unique_ptr<SplitInputSession> TryOpenSplitInput(IReceiverTransport& transport, const HidInterface& queryEndpoint,
                                                     const std::vector<HidInterface>& siblings,
                                                     const MouseProtocolShape& shape, std::stop_token stop) {
    std::unique_ptr<IHidSession> input;
    std::size_t inputLength = 0;
    for (const auto& sibling : siblings) {
        // A sibling with no InputLength compares less than any length, so it is skipped just like
        // one whose input report is shorter than the shape's.
        if (!MouseReceiverAdapter::IsSiblingInput(queryEndpoint, sibling) || sibling.InputLength < shape.Length)
            continue;
        std::unique_ptr<IHidSession> opened;
        try {
            opened = transport.OpenHid(AdapterPattern::ListenCopy(sibling, shape.ReportId), stop);
        } catch (const TransportException& failure) {
            // A sibling that lacks the report is passed over, but any other open failure ends the
            // search.
            if (IsMissingReport(failure)) continue;
            throw;
        }
        // Two collections that both declare the reply: which one answers cannot be known.
        if (input) throw TransportException(ReadIssue::IoError, kTwoSiblings);
        input = std::move(opened);
        // The split session's buffer takes this sibling's input length, so a longer sibling report
        // is read whole and then cut down.
        inputLength = *sibling.InputLength;
    }
    if (!input) return nullptr;
    auto requestEndpoint = queryEndpoint;
    // The query collection does not declare the input report, which is why the first open failed,
    // so the request copy must not demand it.
    requestEndpoint.RequiredInputReportId.reset();
    auto request = transport.OpenHid(requestEndpoint, stop);
    return std::make_unique<SplitInputSession>(std::move(request), std::move(input), inputLength);
}

// --- the battery query --------------------------------------------------------------------------

Reply QueryBattery(const std::shared_ptr<IHidSession>& session, const HidInterface& collection,
                   const MouseReceiver& route, bool chargeFrame, const std::vector<HidInterface>& siblingCollections,
                   IReceiverTransport& transport, const FrameTrace& trace, std::stop_token stop) {
    const auto shape = route.Shape();
    const auto requestSpan = MouseBatteryProtocol::RequestSpan(route.Family, chargeFrame);
    const Bytes request(requestSpan.begin(), requestSpan.end());
    // Every condition must hold before anything is sent. For example, the request's length must
    // equal the shape's Length, its first byte must be the shape's ReportId, and the shape must
    // pin a usage.
    AdapterPattern::RequireWhitelisted(route.Enabled && shape && shape->Usage && route.Matches(collection) &&
                                       request.size() == shape->Length && request[0] == shape->ReportId &&
                                       MouseBatteryProtocol::Allows(route.Family, request));

    // One token stops everything this query starts, from either the caller's stop or the
    // kBatteryTimeoutMs timer. fromCaller and limit are kept alive for the whole function so that
    // both links stay in force.
    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    const auto limit = StopAfter(linked, std::chrono::milliseconds(kBatteryTimeoutMs));
    const auto token = linked.get_token();
    const bool compx = route.Family == MouseFamily::CompxOut || route.Family == MouseFamily::CompxFeature;
    // Shared with the pool read, so the buffer lives as long as the read does even if the query
    // returns first.
    const auto input = std::make_shared<Bytes>(shape->Length);

    PendingReads reads;
    PendingReads::ReadPtr main;
    std::vector<Sibling> siblings;
    bool replySeen = false;
    std::optional<Reply> result;
    std::exception_ptr failure;

    const auto traceReceived = [&](std::span<const std::uint8_t> bytes) {
        if (trace) trace(FrameDirection::Received, bytes);
    };

    try {
        if (compx) {
            // Listen before writing: some receivers answer before a read issued afterwards starts.
            main = reads.Start(session, input, token);
        }
        // Only CompxOut routes that are not pinned to their exact collection listen on siblings.
        // Siblings with no input report, or that are feature-only, are skipped.
        if (route.Family == MouseFamily::CompxOut && !route.ExactCollectionOnly) {
            for (const auto& sibling : siblingCollections) {
                if (!sibling.InputLength || *sibling.InputLength == 0 || sibling.FeatureOnly) continue;
                try {
                    std::shared_ptr<IHidSession> opened =
                        transport.OpenHid(AdapterPattern::ListenCopy(sibling, std::nullopt), token);
                    auto buffer = std::make_shared<Bytes>(*sibling.InputLength);
                    siblings.push_back(Sibling{opened, buffer, reads.Start(opened, buffer, token)});
                } catch (const TransportException&) {
                    // A sibling that cannot be opened (held by the maker's tool) is simply not listened to.
                }
            }
        }

        if (shape->Channel == MouseChannel::OutputInput) session->WriteOutput(request, token);
        else session->WriteFeature(request, token);
        if (trace) trace(FrameDirection::Sent, request);
        // Feature replies are polled: 100 ms after the write and 25 ms between reads, with each
        // idle or undecoded read costing one attempt.
        if (shape->Channel == MouseChannel::Feature) Pause(std::chrono::milliseconds(100), token);

        int foreign = 0;
        for (int attempts = 0; attempts < kBatteryAttempts && !result;) {
            if (shape->Channel == MouseChannel::Feature) {
                auto& buffer = *input;
                // The buffer is zeroed and its first byte set to the report id the feature read
                // asks for, so stale bytes from an earlier poll cannot decode.
                std::fill(buffer.begin(), buffer.end(), 0);
                buffer[0] = shape->ReportId;
                session->ReadFeature(buffer, token);
                traceReceived(buffer);
                if (!MouseBatteryProtocol::IsFeatureIdle(buffer, request, route.Family)) {
                    replySeen = true;
                    if (auto decoded = Decode(buffer, route, chargeFrame); decoded.IsDecoded()) {
                        result = decoded;
                        break;
                    }
                }
                Pause(std::chrono::milliseconds(25), token);
                ++attempts;
                continue;
            }

            // With siblings, the main read and all sibling reads are raced. Sibling reports never
            // cost an attempt. A transport error or an empty read drops that sibling, and other
            // errors escape to the outer catch.
            if (!siblings.empty()) {
                if (!main) main = reads.Start(session, input, token);
                std::vector<PendingReads::ReadPtr> waiting{main};
                for (const auto& s : siblings) waiting.push_back(s.Pending);
                const auto done = reads.WaitAny(waiting);
                if (done == main) {
                    main.reset();
                    const int count = reads.Take(done);
                    if (count <= 0) throw TransportException(ReadIssue::Disconnected, kInputClosed);
                    replySeen = true;
                    const auto reply = Received(*input, count);
                    traceReceived(reply);
                    if (auto decoded = Decode(reply, route, chargeFrame); decoded.IsDecoded()) result = decoded;
                    else ++attempts;
                    continue;
                }
                const auto at = std::find_if(siblings.begin(), siblings.end(),
                                             [&](const Sibling& s) { return s.Pending == done; });
                bool drop = false;
                if (done->Error) {
                    try {
                        std::rethrow_exception(done->Error);
                    } catch (const TransportException&) {
                        drop = true;
                    }
                } else if (done->Count <= 0) {
                    drop = true;
                } else {
                    const auto reply = Received(*at->Buffer, done->Count);
                    traceReceived(reply);
                    // A sibling report that decodes sets the result, with its last flag false. The
                    // continue then leaves the loop, because the result is now set.
                    if (const auto battery = MouseBatteryProtocol::TryCompxFromCollection(reply)) {
                        result = Reply{battery->Percentage, battery->Charging, ReadIssue::None, false, false};
                        continue;
                    }
                    // The foreign count is shared by all siblings: once it reaches
                    // kForeignSiblingReports, each further foreign report drops the sibling that
                    // sent it.
                    drop = ++foreign >= kForeignSiblingReports;
                }
                if (drop) siblings.erase(at);
                else at->Pending = reads.Start(at->Session, at->Buffer, token);
                continue;
            }

            // Without siblings, the read started before the write is used once; later reads are
            // synchronous on the session.
            const int count = main ? reads.Take(main) : session->ReadInput(*input, token);
            main.reset();
            if (count <= 0) throw TransportException(ReadIssue::Disconnected, kInputClosed);
            const auto reply = Received(*input, count);
            traceReceived(reply);
            // A foreign report on a split session costs no attempt. A BitMouse push costs one but
            // does not mark a reply as seen.
            if (IsForeignOnSplit(*session, reply, request)) continue;
            if (route.Family == MouseFamily::BitMouse && MouseBatteryProtocol::IsBitMousePush(reply)) {
                ++attempts;  // the receiver's own traffic, not an answer
                continue;
            }
            replySeen = true;
            if (auto decoded = Decode(reply, route, chargeFrame); decoded.IsDecoded()) result = decoded;
            else ++attempts;
        }
    } catch (const OperationCanceledError&) {
        // Only the caller's own stop is rethrown. When the time limit alone ran out, the code
        // falls through to a Timeout or InvalidResponse reply.
        if (stop.stop_requested()) failure = std::current_exception();
        // Otherwise only the query's own time limit ran out.
    } catch (...) {
        failure = std::current_exception();
    }

    if (main || !siblings.empty()) {
        // Stopping the linked source ends only this query's reads, not the caller's token. Reads
        // already taken have a null main and are not waited on.
        RequestStop(linked);
        if (main) reads.Wait(main);
        for (const auto& s : siblings) reads.Wait(s.Pending);
        siblings.clear();
    }
    if (failure) std::rethrow_exception(failure);
    if (result) return *result;
    // Replies arrived but none decoded gives InvalidResponse, while total silence gives Timeout.
    return Reply{std::nullopt, ChargingState::Unknown, replySeen ? ReadIssue::InvalidResponse : ReadIssue::Timeout,
                 false, true};
}

// --- the online and model queries ----------------------------------------------------------------

namespace {

// Up to four counted replies within `timeoutMs`; nullopt when none is accepted. The read is
// started before the request is written, as for the battery query.
template <typename Accept>
auto SmallCompxQuery(const std::shared_ptr<IHidSession>& session, const HidInterface& collection,
                     std::uint8_t query, int timeoutMs, const FrameTrace& trace, std::stop_token stop, Accept accept)
    -> decltype(accept(std::span<const std::uint8_t>())) {
    const auto requestSpan = MouseBatteryProtocol::CompxRequestSpan(query);
    const Bytes request(requestSpan.begin(), requestSpan.end());
    // Returns nullopt without any I/O when the request is not allowed or the collection's input or
    // output length is not CompxLength.
    if (!MouseBatteryProtocol::Allows(MouseFamily::CompxOut, request) || collection.InputLength != MouseBatteryProtocol::CompxLength ||
        collection.OutputLength != MouseBatteryProtocol::CompxLength)
        return std::nullopt;

    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    const auto limit = StopAfter(linked, std::chrono::milliseconds(timeoutMs));
    const auto token = linked.get_token();
    const auto input = std::make_shared<Bytes>(MouseBatteryProtocol::CompxLength);
    PendingReads reads;
    PendingReads::ReadPtr pending;
    decltype(accept(std::span<const std::uint8_t>())) result;
    std::exception_ptr failure;
    try {
        pending = reads.Start(session, input, token);
        session->WriteOutput(request, token);
        if (trace) trace(FrameDirection::Sent, request);
        // A reply counts only when accept rejects it, and foreign replies on a split session are
        // free. The loop therefore ends on acceptance, after kSmallQueryAttempts rejections, or
        // when the token stops a read.
        for (int counted = 0; counted < kSmallQueryAttempts && !result;) {
            const int count = pending ? reads.Take(pending) : session->ReadInput(*input, token);
            pending.reset();
            if (count <= 0) throw TransportException(ReadIssue::Disconnected, kInputClosed);
            const auto reply = Received(*input, count);
            if (trace) trace(FrameDirection::Received, reply);
            if (IsForeignOnSplit(*session, reply, request)) continue;
            result = accept(reply);
            if (!result) ++counted;
        }
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a read still outstanding needs the stop and the wait.
    if (pending) {
        RequestStop(linked);
        reads.Wait(pending);
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace

std::optional<bool> QueryCompxOnline(const std::shared_ptr<IHidSession>& session, const HidInterface& collection,
                                     std::stop_token stop) {
    // The online query is sent with an empty trace, so its frames are not recorded.
    return SmallCompxQuery(session, collection, MouseBatteryProtocol::CompxOnline, kOnlineTimeoutMs, FrameTrace{}, std::move(stop),
                           [](std::span<const std::uint8_t> reply) { return MouseBatteryProtocol::TryCompxOnline(reply); });
}

std::optional<std::string> QueryCompxModel(const std::shared_ptr<IHidSession>& session,
                                           const HidInterface& collection, const FrameTrace& trace,
                                           std::stop_token stop) {
    try {
        // The outer optional is empty when no reply carried a CID and MID. A parsed pair that
        // LookupAtkModel cannot name still gives an engaged outer holding an empty name, and that
        // stops the query.
        std::optional<std::optional<std::string>> named = SmallCompxQuery(
            session, collection, MouseBatteryProtocol::CompxModel, kModelTimeoutMs, trace, std::move(stop),
            [](std::span<const std::uint8_t> reply) -> std::optional<std::optional<std::string>> {
                const auto ids = MouseBatteryProtocol::TryCompxCidMid(reply);
                if (!ids) return std::nullopt;
                return MouseReceiverCatalog::LookupAtkModel(ids->Cid, ids->Mid);
            });
        return named ? *named : std::nullopt;
    } catch (const TransportException&) {
        // The name is a nicety: a failing model query keeps the row's name.
        return std::nullopt;
    }
}

}  // namespace Tovra::Core::Adapters::MouseReceiverQuery
