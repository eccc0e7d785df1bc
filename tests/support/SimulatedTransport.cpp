/*
 * An in-memory HID and serial transport for tests. SimulatedTransport keeps devices by path and
 * opens sessions that share ownership of their device. Every open and transfer goes into one log,
 * which all of a transport's devices share under a separate log mutex. A HID device is scripted
 * with rules: output writes matched by prefix queue timed input frames, and feature writes queue
 * one-shot feature replies or input frames. Reads block on the device's condition variable until a
 * frame falls due, the device fails or is removed, or the stop token fires. Each device's own
 * mutex guards all of its state.
 */
#include "tests/support/SimulatedTransport.h"

#include <algorithm>

#include "core/threading/StopAwareWait.h"

namespace Tovra::Testing {

using Core::OperationCanceledError;
using Core::TransportException;
using Clock = std::chrono::steady_clock;

namespace {

// An empty prefix matches every write; this is how a catch-all rule is registered.
bool StartsWith(std::span<const std::uint8_t> data, const ByteVector& prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// A collection with no length of that kind is reported as expecting 0.
[[noreturn]] void ThrowWrongLength(const char* what, std::size_t got, std::optional<std::uint16_t> expected) {
    throw TransportException(ReadIssue::IoError, std::string(what) + " 长度 " + std::to_string(got) + " 与报告长度 " +
                                                     std::to_string(expected.value_or(0)) + " 不符");
}

// Waits on `cv` until `ready` or a stop request; throws OperationCanceledError on the latter.
// `due` gives the next moment at which `ready` may turn true without a notification (a reply
// falling due), or none; the wait sleeps until then, a notification or a stop.
template <typename Pred, typename Due>
void WaitOrCancel(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::stop_token& stop,
                  Pred ready, Due due) {
    // An already satisfied wait returns without registering a stop wakeup.
    if (ready()) return;
    // A stop wakes the call; the device's own changes notify `cv` themselves.
    const Core::StopWakeup wakeup(stop, cv, *lock.mutex());
    // The loop checks `ready` again after every wake, whether it came from a notification, a
    // timeout or a spurious wake. Because `ready` is checked before the stop request, a condition
    // that is already met wins over a stop requested at the same moment.
    while (!ready()) {
        if (stop.stop_requested()) throw OperationCanceledError();
        // Waiting until the due time lets a delayed frame become readable without anyone calling
        // notify.
        if (const std::optional<Clock::time_point> at = due())
            cv.wait_until(lock, *at);
        else
            cv.wait(lock);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HID device

SimulatedHidDevice::SimulatedHidDevice(HidInterface collection) : collection_(std::move(collection)) {}

// The hex strings are parsed once, and every matching write then gets the same frame list.
SimulatedHidDevice& SimulatedHidDevice::OnOutput(std::string_view prefix, std::vector<std::string> replies) {
    std::vector<ByteVector> frames;
    for (const auto& r : replies) frames.push_back(Bytes(r));
    return OnOutput(prefix, [frames](std::span<const std::uint8_t>) { return frames; });
}

// The rule takes any pending Times count, with -1 meaning no limit, and clears it so the count
// covers only this rule. For example, Times(2).OnOutput("01", ...) answers two writes starting
// with 01; after that, the rule is skipped and later rules can match.
SimulatedHidDevice& SimulatedHidDevice::OnOutput(std::string_view prefix, Responder respond) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{Bytes(prefix), std::move(respond), nextTimes_.value_or(-1)});
    nextTimes_.reset();
    return *this;
}

// The plain responder is left empty. WriteOutput checks Timed to tell the two kinds of rule apart.
SimulatedHidDevice& SimulatedHidDevice::OnOutputTimed(std::string_view prefix, TimedResponder respond) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{Bytes(prefix), {}, nextTimes_.value_or(-1), std::move(respond)});
    nextTimes_.reset();
    return *this;
}

// Keeps the input queue ordered by due time, and the stable sort keeps equal due times in push
// order. For example, pushing A with 50 ms and then B with 0 ms makes B the first frame read.
SimulatedHidDevice& SimulatedHidDevice::PushFrame(ByteVector frame, milliseconds delay) {
    std::lock_guard lock(mutex_);
    input_.push_back(Pending{std::move(frame), Clock::now() + delay});
    std::stable_sort(input_.begin(), input_.end(), [](const Pending& a, const Pending& b) { return a.DueAt < b.DueAt; });
    changed_.notify_all();
    return *this;
}

SimulatedHidDevice& SimulatedHidDevice::Times(int n) {
    std::lock_guard lock(mutex_);
    nextTimes_ = n;
    return *this;
}

// A standing reply for a report id. It is returned on every read of that id unless a one-shot
// reply is queued for the id.
SimulatedHidDevice& SimulatedHidDevice::OnFeature(std::uint8_t reportId, std::string_view reply) {
    std::lock_guard lock(mutex_);
    features_[reportId] = Bytes(reply);
    return *this;
}

// Replies are queued as one-shot feature replies, keyed by their first byte, so each later
// ReadFeature of that id takes one of them, in order.
SimulatedHidDevice& SimulatedHidDevice::OnSetFeature(std::string_view prefix, FeatureResponder respond) {
    std::lock_guard lock(mutex_);
    setFeatureResponders_.emplace_back(Bytes(prefix), std::move(respond));
    return *this;
}

// WriteFeature checks these fixed replies before the responders. A rule with an empty reply is
// passed over.
SimulatedHidDevice& SimulatedHidDevice::OnSetFeature(std::string_view prefix, std::string_view reply) {
    std::lock_guard lock(mutex_);
    setFeatureRules_.emplace_back(Bytes(prefix), Bytes(reply));
    return *this;
}

// WriteFeature uses these only when no set-feature rule or responder matched the write. The frames
// go onto the input queue after the device latency.
SimulatedHidDevice& SimulatedHidDevice::OnFeatureWriteInput(std::string_view prefix, Responder respond) {
    std::lock_guard lock(mutex_);
    featureInputRules_.emplace_back(Bytes(prefix), std::move(respond));
    return *this;
}

SimulatedHidDevice& SimulatedHidDevice::Push(std::string_view frame, milliseconds delay) {
    std::lock_guard lock(mutex_);
    input_.push_back(Pending{Bytes(frame), Clock::now() + delay});
    std::stable_sort(input_.begin(), input_.end(), [](const Pending& a, const Pending& b) { return a.DueAt < b.DueAt; });
    changed_.notify_all();
    return *this;
}

// The latency delays frames queued by rules, and every ReadFeature waits for it. Frames added by
// Push and PushFrame use only their own delay.
SimulatedHidDevice& SimulatedHidDevice::Latency(milliseconds latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
    return *this;
}

// Checked at open time, after the attempt has already been recorded in `opens_`.
SimulatedHidDevice& SimulatedHidDevice::FailOpen(ReadIssue issue, std::string message) {
    std::lock_guard lock(mutex_);
    openFailure_ = std::make_pair(issue, std::move(message));
    return *this;
}

// The notify wakes blocked reads and stalled writes, which then throw this issue.
SimulatedHidDevice& SimulatedHidDevice::FailIo(ReadIssue issue, std::string message) {
    std::lock_guard lock(mutex_);
    ioFailure_ = std::make_pair(issue, std::move(message));
    changed_.notify_all();
    return *this;
}

// Counts operations through ThrowIfFailing. With 2, two checks pass, and the third marks the
// device removed and throws. Stalled writes and ReadFeature run the check twice per call.
SimulatedHidDevice& SimulatedHidDevice::VanishAfter(int operations) {
    std::lock_guard lock(mutex_);
    vanishAfter_ = operations;
    return *this;
}

// From now on, reads return 0 even while frames are still queued, because the closed state is
// checked before the queue.
SimulatedHidDevice& SimulatedHidDevice::CloseInput() {
    std::lock_guard lock(mutex_);
    inputClosed_ = true;
    changed_.notify_all();
    return *this;
}

// A stalled write is released only by removal, an I/O failure or a stop, so it always ends in an
// exception instead of a completed write.
SimulatedHidDevice& SimulatedHidDevice::StallWrites(int n) {
    std::lock_guard lock(mutex_);
    stalledWrites_ = n;
    return *this;
}

std::vector<ByteVector> SimulatedHidDevice::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<ByteVector> SimulatedHidDevice::FeaturesWritten() const {
    std::lock_guard lock(mutex_);
    return featuresWritten_;
}

// Counts every open that found this path, including those that FailOpen or a shape mismatch then
// rejected.
int SimulatedHidDevice::OpenCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(opens_.size());
}

std::vector<HidInterface> SimulatedHidDevice::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

// The highest number of session calls that were in flight at the same time, across all sessions of
// this device.
int SimulatedHidDevice::MaxConcurrentCalls() const {
    std::lock_guard lock(mutex_);
    return maxActiveCalls_;
}

// The caller holds the device mutex. All frames share one due time, now plus the latency, and are
// appended in their given order.
void SimulatedHidDevice::Deliver(std::vector<ByteVector> frames) {
    auto due = Clock::now() + latency_;
    for (auto& f : frames) input_.push_back(Pending{std::move(f), due});
    changed_.notify_all();
}

// The caller holds the device mutex. Removal is checked first, then the injected failure, and last
// the vanish countdown. Once the countdown marks the device removed, later calls throw through the
// first check.
void SimulatedHidDevice::ThrowIfFailing() {
    if (removed_) throw TransportException(ReadIssue::Disconnected, "设备已断开");
    if (ioFailure_) throw TransportException(ioFailure_->first, ioFailure_->second);
    if (vanishAfter_) {
        if (*vanishAfter_ <= 0) {
            removed_ = true;
            changed_.notify_all();
            throw TransportException(ReadIssue::Disconnected, "设备已断开");
        }
        --*vanishAfter_;
    }
}

void SimulatedHidDevice::BeginCall() {
    ++activeCalls_;
    maxActiveCalls_ = std::max(maxActiveCalls_, activeCalls_);
}

void SimulatedHidDevice::EndCall() { --activeCalls_; }

// `log_` is null for a device built outside AddHid. The log mutex is taken while the device mutex
// is held, so the lock order is always device first, then log.
void SimulatedHidDevice::Record(TransferRecord::Kind what, std::span<const std::uint8_t> data) {
    if (!log_) return;
    std::lock_guard lock(*logMutex_);
    log_->push_back(TransferRecord{what, collection_.Path, ByteVector(data.begin(), data.end())});
}

// One open of a simulated collection. Holds the device alive, so abandoned work stays safe.
class SimulatedHidSession final : public Core::IHidSession {
public:
    // The shared pointer keeps the device alive after Remove, or after another device replaces it
    // at the same path, for as long as this session lives.
    SimulatedHidSession(std::shared_ptr<SimulatedHidDevice> device, HidInterface opened)
        : device_(std::move(device)), opened_(std::move(opened)) {}

    // The report must be exactly OutputLength bytes. Rules are tried in registration order, rules
    // with no uses left are skipped, and the first match alone answers.
    void WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) override {
        RequireKind(false, "WriteOutput");
        if (report.size() != device_->collection_.OutputLength.value_or(0))
            ThrowWrongLength("输出报告", report.size(), device_->collection_.OutputLength);
        Call guard(*device_);
        Core::ThrowIfStopRequested(stop);
        std::unique_lock lock(device_->mutex_);
        device_->ThrowIfFailing();
        if (opened_.ReadOnly) throw TransportException(ReadIssue::AccessDenied, "只读打开的集合不能写入");
        if (device_->stalledWrites_ > 0) {
            --device_->stalledWrites_;
            auto& d = *device_;
            WaitOrCancel(lock, d.changed_, stop, [&] { return d.removed_ || d.ioFailure_.has_value(); },
                         [] { return std::optional<Clock::time_point>(); });
            d.ThrowIfFailing();
        }
        device_->written_.emplace_back(report.begin(), report.end());
        device_->Record(TransferRecord::Kind::WriteOutput, report);
        std::vector<SimulatedHidDevice::TimedFrame> elsewhere;
        for (auto& rule : device_->rules_) {
            if (rule.Remaining == 0 || !StartsWith(report, rule.Prefix)) continue;
            // Only counted rules are decremented; -1 stays unlimited.
            if (rule.Remaining > 0) --rule.Remaining;
            if (!rule.Timed) {
                device_->Deliver(rule.Respond(report));
                break;
            }
            // Frames without a target, or aimed at this device, join this queue after the latency
            // plus their own delay. Frames aimed at another device are held until the lock is
            // released.
            for (auto& timed : rule.Timed(report)) {
                if (timed.To && timed.To != device_.get()) {
                    elsewhere.push_back(std::move(timed));
                    continue;
                }
                device_->input_.push_back(
                    SimulatedHidDevice::Pending{std::move(timed.Frame), Clock::now() + device_->latency_ + timed.Delay});
            }
            // The timed frames can carry different delays, so the queue is sorted again to keep
            // the earliest due frame at the front.
            std::stable_sort(device_->input_.begin(), device_->input_.end(),
                             [](const auto& a, const auto& b) { return a.DueAt < b.DueAt; });
            device_->changed_.notify_all();
            break;
        }
        // Delivered outside our lock: the sibling collection has a lock of its own.
        lock.unlock();
        for (auto& timed : elsewhere) timed.To->PushFrame(std::move(timed.Frame), timed.Delay);
    }

    // The buffer must be exactly InputLength bytes. Only the front frame is checked, which relies
    // on the queue being sorted by due time. Removal, failure and closed input all take precedence
    // over a queued frame.
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        RequireKind(false, "ReadInput");
        if (buffer.size() != device_->collection_.InputLength.value_or(0))
            ThrowWrongLength("输入缓冲区", buffer.size(), device_->collection_.InputLength);
        Call guard(*device_);
        std::unique_lock lock(device_->mutex_);
        device_->ThrowIfFailing();
        auto& d = *device_;
        WaitOrCancel(
            lock, d.changed_, stop,
            [&] {
                return d.removed_ || d.ioFailure_ || d.inputClosed_ ||
                       (!d.input_.empty() && d.input_.front().DueAt <= Clock::now());
            },
            [&] { return d.input_.empty() ? std::nullopt : std::optional(d.input_.front().DueAt); });
        if (d.removed_) throw TransportException(ReadIssue::Disconnected, "设备已断开");
        if (d.ioFailure_) throw TransportException(d.ioFailure_->first, d.ioFailure_->second);
        if (d.inputClosed_) return 0;
        ByteVector frame = std::move(d.input_.front().Frame);
        d.input_.pop_front();
        // A real collection always delivers whole reports: shorter frames arrive zero-padded.
        std::fill(buffer.begin(), buffer.end(), 0);
        // A longer frame is truncated. A 3-byte frame read into a 17-byte buffer leaves 14
        // trailing zeros, and the call still returns 17.
        const auto n = std::min(frame.size(), buffer.size());
        std::copy_n(frame.begin(), n, buffer.begin());
        d.Record(TransferRecord::Kind::ReadInput, buffer);
        return static_cast<int>(buffer.size());
    }

    // Routing happens in three stages: fixed set-feature replies, then set-feature responders,
    // then feature-write input rules. The first match in a stage ends the write. The write itself
    // is never delayed; only the later reads wait.
    void WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) override {
        RequireKind(true, "WriteFeature");
        if (report.size() != device_->collection_.FeatureLength.value_or(0))
            ThrowWrongLength("特性报告", report.size(), device_->collection_.FeatureLength);
        Call guard(*device_);
        Core::ThrowIfStopRequested(stop);
        std::unique_lock lock(device_->mutex_);
        device_->ThrowIfFailing();
        if (opened_.ReadOnly) throw TransportException(ReadIssue::AccessDenied, "只读打开的集合不能写入");
        device_->featuresWritten_.emplace_back(report.begin(), report.end());
        device_->Record(TransferRecord::Kind::WriteFeature, report);
        for (const auto& [prefix, reply] : device_->setFeatureRules_) {
            if (!StartsWith(report, prefix) || reply.empty()) continue;
            device_->featureOnce_[reply[0]].push_back(reply);
            return;
        }
        for (const auto& [prefix, respond] : device_->setFeatureResponders_) {
            if (!StartsWith(report, prefix)) continue;
            for (auto& reply : respond(report))
                if (!reply.empty()) device_->featureOnce_[reply[0]].push_back(std::move(reply));
            return;
        }
        for (const auto& [prefix, respond] : device_->featureInputRules_) {
            if (!StartsWith(report, prefix)) continue;
            device_->Deliver(respond(report));
            break;
        }
    }

    // Byte 0 of the buffer names the report id, so an empty buffer is rejected. Every read waits
    // out the latency. A one-shot reply for the id is taken first, otherwise the standing
    // OnFeature reply is used, otherwise everything after the id reads as zero.
    void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        RequireKind(true, "ReadFeature");
        if (buffer.size() != device_->collection_.FeatureLength.value_or(0) || buffer.empty())
            ThrowWrongLength("特性缓冲区", buffer.size(), device_->collection_.FeatureLength);
        Call guard(*device_);
        auto& d = *device_;
        std::unique_lock lock(d.mutex_);
        d.ThrowIfFailing();
        const auto due = Clock::now() + d.latency_;
        WaitOrCancel(
            lock, d.changed_, stop, [&] { return d.removed_ || d.ioFailure_ || Clock::now() >= due; },
            [&] { return std::optional(due); });
        // Runs again after the wait, because removal or a failure may have arrived while waiting;
        // this second check also counts against VanishAfter.
        d.ThrowIfFailing();
        const std::uint8_t id = buffer[0];
        std::fill(buffer.begin() + 1, buffer.end(), 0);
        ByteVector reply;
        // Example: with one-shot 05 01 02 queued and standing reply 05 09, the first read gives 05
        // 01 02 00…, and every later read gives 05 09 00….
        if (auto once = d.featureOnce_.find(id); once != d.featureOnce_.end() && !once->second.empty()) {
            reply = std::move(once->second.front());
            once->second.pop_front();
        } else if (auto it = d.features_.find(id); it != d.features_.end()) {
            reply = it->second;
        }
        std::copy_n(reply.begin(), std::min(reply.size(), buffer.size()), buffer.begin());
        d.Record(TransferRecord::Kind::ReadFeature, buffer);
    }

private:
    // The guard takes the mutex on its own, so each method creates it before its main lock.
    // Because it is declared first, it is destroyed after that lock is released, which avoids
    // locking the mutex twice.
    struct Call {
        explicit Call(SimulatedHidDevice& d) : device(d) {
            std::lock_guard lock(device.mutex_);
            device.BeginCall();
        }
        ~Call() {
            std::lock_guard lock(device.mutex_);
            device.EndCall();
        }
        SimulatedHidDevice& device;
    };

    // A FeatureOnly session may use only the feature calls, and any other session only input and
    // output.
    void RequireKind(bool feature, const char* operation) const {
        if (opened_.FeatureOnly != feature)
            throw TransportException(ReadIssue::IoError, std::string(operation) +
                                                             (feature ? " 需要仅特性报告的会话" : " 不适用于仅特性报告的会话"));
    }

    std::shared_ptr<SimulatedHidDevice> device_;
    HidInterface opened_;
};

// ---------------------------------------------------------------------------------------------
// Serial device

SimulatedSerialDevice::SimulatedSerialDevice(UsbSerialPort port) : port_(std::move(port)) {}

// On a write, only the first rule whose prefix matches queues its chunks.
SimulatedSerialDevice& SimulatedSerialDevice::OnWrite(std::string_view prefix, std::vector<std::string> chunks) {
    std::lock_guard lock(mutex_);
    std::vector<ByteVector> bytes;
    for (const auto& c : chunks) bytes.push_back(Bytes(c));
    rules_.emplace_back(Bytes(prefix), std::move(bytes));
    return *this;
}

// The bytes are due at once; they ignore the latency.
SimulatedSerialDevice& SimulatedSerialDevice::Push(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    pending_.push_back(Chunk{Bytes(bytes), Clock::now()});
    changed_.notify_all();
    return *this;
}

SimulatedSerialDevice& SimulatedSerialDevice::Latency(milliseconds latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
    return *this;
}

// How long Read waits for a due chunk before returning 0.
SimulatedSerialDevice& SimulatedSerialDevice::ReadTimeout(milliseconds timeout) {
    std::lock_guard lock(mutex_);
    readTimeout_ = timeout;
    return *this;
}

SimulatedSerialDevice& SimulatedSerialDevice::FailOpen(ReadIssue issue, std::string message) {
    std::lock_guard lock(mutex_);
    openFailure_ = std::make_pair(issue, std::move(message));
    return *this;
}

SimulatedSerialDevice& SimulatedSerialDevice::FailIo(ReadIssue issue, std::string message) {
    std::lock_guard lock(mutex_);
    ioFailure_ = std::make_pair(issue, std::move(message));
    changed_.notify_all();
    return *this;
}

std::vector<ByteVector> SimulatedSerialDevice::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

// Counts every open that found this port, including those that FailOpen then rejected.
int SimulatedSerialDevice::OpenCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(baudRates_.size());
}

std::vector<int> SimulatedSerialDevice::BaudRates() const {
    std::lock_guard lock(mutex_);
    return baudRates_;
}

void SimulatedSerialDevice::Record(TransferRecord::Kind what, std::span<const std::uint8_t> data) {
    if (!log_) return;
    std::lock_guard lock(*logMutex_);
    log_->push_back(TransferRecord{what, port_.Path, ByteVector(data.begin(), data.end())});
}

class SimulatedSerialSession final : public Core::ISerialSession {
public:
    explicit SimulatedSerialSession(std::shared_ptr<SimulatedSerialDevice> device) : device_(std::move(device)) {}

    // There is no length check. All chunks from the matching rule share one due time, now plus the
    // latency.
    void Write(std::span<const std::uint8_t> data, std::stop_token stop) override {
        Core::ThrowIfStopRequested(stop);
        auto& d = *device_;
        std::lock_guard lock(d.mutex_);
        ThrowIfFailing();
        d.written_.emplace_back(data.begin(), data.end());
        d.Record(TransferRecord::Kind::SerialWrite, data);
        for (const auto& [prefix, chunks] : d.rules_) {
            if (!StartsWith(data, prefix)) continue;
            const auto due = Clock::now() + d.latency_;
            for (const auto& c : chunks) d.pending_.push_back(SimulatedSerialDevice::Chunk{c, due});
            d.changed_.notify_all();
            break;
        }
    }

    // Returns at most one chunk per call and never joins two chunks. A chunk larger than the
    // buffer is consumed in pieces: 10 bytes read through a 4-byte buffer arrive as 4, 4 and 2.
    int Read(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        auto& d = *device_;
        std::unique_lock lock(d.mutex_);
        ThrowIfFailing();
        const auto giveUp = Clock::now() + d.readTimeout_;
        WaitOrCancel(
            lock, d.changed_, stop,
            [&] {
                return d.removed_ || d.ioFailure_ || Clock::now() >= giveUp ||
                       (!d.pending_.empty() && d.pending_.front().DueAt <= Clock::now());
            },
            [&] { return std::optional(d.pending_.empty() ? giveUp : std::min(giveUp, d.pending_.front().DueAt)); });
        ThrowIfFailing();
        // A timeout, or a stop by way of the wait, with nothing due yields 0 bytes.
        if (d.pending_.empty() || d.pending_.front().DueAt > Clock::now()) return 0;
        auto& chunk = d.pending_.front().Bytes;
        const auto n = std::min(chunk.size(), buffer.size());
        std::copy_n(chunk.begin(), n, buffer.begin());
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (chunk.empty()) d.pending_.pop_front();
        d.Record(TransferRecord::Kind::SerialRead, buffer.first(n));
        return static_cast<int>(n);
    }

private:
    // Unlike the HID check, this has no vanish countdown.
    void ThrowIfFailing() const {
        if (device_->removed_) throw TransportException(ReadIssue::Disconnected, "设备已断开");
        if (device_->ioFailure_) throw TransportException(device_->ioFailure_->first, device_->ioFailure_->second);
    }
    std::shared_ptr<SimulatedSerialDevice> device_;
};

// ---------------------------------------------------------------------------------------------
// Transport

SimulatedHidDevice& SimulatedTransport::AddHid(HidInterface collection) {
    // The collection is copied, not moved, because its path is still needed as the key. A device
    // already at that path is replaced, and sessions open on the old device keep it. The log
    // pointers are set before the device becomes reachable through the table.
    auto device = std::make_shared<SimulatedHidDevice>(collection);
    device->log_ = log_;
    device->logMutex_ = logMutex_;
    std::lock_guard lock(mutex_);
    auto& slot = hid_[collection.Path];
    slot = std::move(device);
    return *slot;
}

SimulatedSerialDevice& SimulatedTransport::AddSerial(UsbSerialPort port) {
    // Works the same way as AddHid, keyed by the port path.
    auto device = std::make_shared<SimulatedSerialDevice>(port);
    device->log_ = log_;
    device->logMutex_ = logMutex_;
    std::lock_guard lock(mutex_);
    auto& slot = serial_[port.Path];
    slot = std::move(device);
    return *slot;
}

void SimulatedTransport::Remove(const std::string& path) {
    // Taken out of the tables first and marked afterwards: the last reference to a device may be
    // ours, and its lock must not outlive it.
    std::shared_ptr<SimulatedHidDevice> hid;
    std::shared_ptr<SimulatedSerialDevice> serial;
    {
        std::lock_guard lock(mutex_);
        // A path may be present in both tables, and both entries are removed.
        if (auto it = hid_.find(path); it != hid_.end()) {
            hid = std::move(it->second);
            hid_.erase(it);
        }
        if (auto it = serial_.find(path); it != serial_.end()) {
            serial = std::move(it->second);
            serial_.erase(it);
        }
    }
    // Marking the device removed wakes blocked reads and stalled writes, which then throw
    // Disconnected in sessions that are still open.
    if (hid) {
        std::lock_guard lock(hid->mutex_);
        hid->removed_ = true;
        hid->changed_.notify_all();
    }
    if (serial) {
        std::lock_guard lock(serial->mutex_);
        serial->removed_ = true;
        serial->changed_.notify_all();
    }
}

// The open is logged even when the path is unknown. Vendor, product and the three lengths must all
// equal the stored collection; usage page and usage are not compared. The session keeps the
// endpoint as it was passed in, including its ReadOnly and FeatureOnly flags.
std::unique_ptr<Core::IHidSession> SimulatedTransport::OpenHid(const HidInterface& endpoint, std::stop_token stop) {
    Core::ThrowIfStopRequested(stop);
    std::shared_ptr<SimulatedHidDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (auto it = hid_.find(endpoint.Path); it != hid_.end()) device = it->second;
    }
    {
        std::lock_guard lock(*logMutex_);
        log_->push_back(TransferRecord{TransferRecord::Kind::OpenHid, endpoint.Path, {}});
    }
    if (!device) throw TransportException(ReadIssue::Disconnected, "设备已断开");
    std::lock_guard lock(device->mutex_);
    device->opens_.push_back(endpoint);
    if (device->openFailure_) throw TransportException(device->openFailure_->first, device->openFailure_->second);
    const auto& c = device->collection_;
    if (c.VendorId != endpoint.VendorId || c.ProductId != endpoint.ProductId ||
        c.InputLength != endpoint.InputLength || c.OutputLength != endpoint.OutputLength ||
        c.FeatureLength != endpoint.FeatureLength)
        throw TransportException(ReadIssue::Disconnected, "设备已变化");
    return std::make_unique<SimulatedHidSession>(device, endpoint);
}

// The baud rate is recorded before the failure check. The stop token is checked again at the end,
// so a stop that arrives during the open still cancels it.
std::unique_ptr<Core::ISerialSession> SimulatedTransport::OpenSerial(const UsbSerialPort& port, int baudRate,
                                                                      std::stop_token stop) {
    Core::ThrowIfStopRequested(stop);
    std::shared_ptr<SimulatedSerialDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (auto it = serial_.find(port.Path); it != serial_.end()) device = it->second;
    }
    {
        std::lock_guard lock(*logMutex_);
        log_->push_back(TransferRecord{TransferRecord::Kind::OpenSerial, port.Path, {}});
    }
    if (!device) throw TransportException(ReadIssue::Disconnected, "设备已断开");
    std::lock_guard lock(device->mutex_);
    device->baudRates_.push_back(baudRate);
    if (device->openFailure_) throw TransportException(device->openFailure_->first, device->openFailure_->second);
    Core::ThrowIfStopRequested(stop);
    return std::make_unique<SimulatedSerialSession>(device);
}

std::vector<TransferRecord> SimulatedTransport::Log() const {
    std::lock_guard lock(*logMutex_);
    return *log_;
}

// Lists the paths in log order, including failed attempts and unknown paths.
std::vector<std::string> SimulatedTransport::OpenedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : Log())
        if (r.What == TransferRecord::Kind::OpenHid || r.What == TransferRecord::Kind::OpenSerial) paths.push_back(r.Path);
    return paths;
}

}  // namespace Tovra::Testing
