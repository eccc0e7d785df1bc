/*
 * Runs HID input reads on the thread pool, each into its own slot, and lets the owner wait for,
 * inspect and take their outcomes. The owner and the pool tasks share one mutex and one condition
 * variable. Start registers a slot and submits a task; the task records a count or an exception
 * and signals Changed; WaitAny, Ended and Take read the slots; StopAndWait stops every read and
 * waits for Running to reach zero. ArmedQuery arms one read, sends the request, uses that read's
 * outcome as the first reply, and reads any further replies straight from the session.
 */
#include "core/adapters/ArmedRead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/Errors.h"
#include "core/adapters/StopTimer.h"
#include "core/threading/StopAwareWait.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

// The pool task writes Ended and Result and the owner reads them, always under Shared::Mutex.
struct ArmedReads::Slot {
    bool Ended = false;
    Outcome Result{};
};

// Shared by the owner and every task, so a task that outlives its ArmedReads still has a valid
// mutex, condition variable and slot list. Running counts the tasks submitted and not yet
// finished.
struct ArmedReads::Shared {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::stop_source Stop;
    std::vector<std::shared_ptr<Slot>> Slots;
    int Running = 0;
};

std::vector<std::uint8_t> ArmedReads::Outcome::Bytes() const {
    // Count is clamped to the range from zero to the buffer size. A negative count yields no
    // bytes, and a count of 70 with a 64-byte buffer yields 64 bytes.
    const auto count = static_cast<std::size_t>(std::clamp(Count, 0, static_cast<int>(Buffer.size())));
    return {Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

ArmedReads::ArmedReads(std::stop_source stop, ThreadPool& pool) : shared_(std::make_shared<Shared>()), pool_(pool) {
    shared_->Stop = std::move(stop);
}

ArmedReads::~ArmedReads() { StopAndWait(); }

int ArmedReads::Start(std::shared_ptr<IHidSession> session, std::size_t length) {
    auto slot = std::make_shared<Slot>();
    slot->Result.Buffer.resize(length);
    int id = 0;
    {
        std::lock_guard lock(shared_->Mutex);
        // The id is the slot's index, so ids count up from 0 in start order. A slot is removed
        // only when its submit fails.
        id = static_cast<int>(shared_->Slots.size());
        shared_->Slots.push_back(slot);
        ++shared_->Running;
    }
    try {
        // The task captures its own shares of Shared, the slot and the session, and never captures
        // this.
        pool_.Submit([shared = shared_, slot, session = std::move(session)]() mutable {
            int count = 0;
            std::exception_ptr error;
            try {
                // The read uses the shared stop token, so the stop that StopAndWait requests is
                // what ends it.
                count = session->ReadInput(slot->Result.Buffer, shared->Stop.get_token());
            } catch (...) {
                error = std::current_exception();
            }
            // The owner may close the session as soon as it sees this read end.
            session.reset();
            {
                std::lock_guard lock(shared->Mutex);
                slot->Result.Count = count;
                slot->Result.Error = error;
                slot->Ended = true;
                --shared->Running;
            }
            shared->Changed.notify_all();
        });
    } catch (...) {
        // It never ran: nothing to wait for, and no id to hand out.
        std::lock_guard lock(shared_->Mutex);
        --shared_->Running;
        // Undoes the registration, so Running drops back and no slot stands for a read that never
        // started.
        shared_->Slots.pop_back();
        throw;
    }
    return id;
}

std::optional<int> ArmedReads::WaitAny(std::span<const int> order, const std::stop_token& token) {
    std::unique_lock lock(shared_->Mutex);
    std::optional<int> found;
    // Scans ids in the caller's order, so when several reads have ended, the first in the order
    // wins, not the first to finish.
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

bool ArmedReads::Ended(int id) const {
    std::lock_guard lock(shared_->Mutex);
    return shared_->Slots[static_cast<std::size_t>(id)]->Ended;
}

ArmedReads::Outcome ArmedReads::Take(int id) {
    std::lock_guard lock(shared_->Mutex);
    // Moves the result out of the slot, so a second Take gets a moved-from outcome.
    return std::move(shared_->Slots[static_cast<std::size_t>(id)]->Result);
}

bool ArmedReads::StopAndWait() {
    // The outcome is cached: later calls, including the destructor's, return it without stopping
    // or waiting again.
    if (stopped_) return *stopped_;
    RequestStop(shared_->Stop);
    std::unique_lock lock(shared_->Mutex);
    // wait_for with a predicate returns false when StopWait has passed and some task is still
    // running.
    stopped_ = shared_->Changed.wait_for(lock, StopWait, [&] { return shared_->Running == 0; });
    return *stopped_;
}

std::optional<std::vector<std::uint8_t>> ArmedQuery(const std::shared_ptr<IHidSession>& input, std::size_t inputLength,
                                                    const std::function<void(std::stop_token)>& write,
                                                    const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                                    std::stop_token stop, int limitMs, int attempts) {
    // The caller's stop and the limitMs timer both feed one linked source. The armed read, the
    // write and every later read use its token.
    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    const auto limit = StopAfter(linked, std::chrono::milliseconds(limitMs));
    const auto token = linked.get_token();
    try {
        // Declared inside the try: whichever way the query ends, the armed read is stopped and
        // awaited first.
        ArmedReads reads(linked);
        // The read is armed before the write, so a reply that comes right after the write already
        // has a read waiting for it.
        const int armed = reads.Start(input, inputLength);
        // A read that failed (or was cancelled) before the write: the request does not go out.
        std::optional<ArmedReads::Outcome> early;
        // If the read has already ended, its outcome is taken now. An error is rethrown before the
        // request is sent.
        if (reads.Ended(armed)) {
            early = reads.Take(armed);
            if (early->Error) std::rethrow_exception(early->Error);
        }
        bool armedTaken = false;
        write(token);
        std::vector<std::uint8_t> buffer(inputLength);
        // The first attempt uses the armed read's outcome; later attempts read directly from the
        // session. With attempts = 3, that is the armed reply and then two direct reads. With
        // attempts of 0 or less, the request is still written and nullopt is returned.
        for (int attempt = 0; attempt < attempts; ++attempt) {
            ThrowIfStopRequested(token);
            std::vector<std::uint8_t> reply;
            if (!armedTaken) {
                armedTaken = true;
                if (!early) {
                    // WaitAny returns nullopt only when the linked token stopped. It is turned
                    // into cancellation so that the catch below decides the result.
                    if (!reads.WaitAny(std::span(&armed, 1), token)) throw OperationCanceledError();
                    early = reads.Take(armed);
                }
                if (early->Error) std::rethrow_exception(early->Error);
                reply = early->Bytes();
            } else {
                const int count = input->ReadInput(buffer, token);
                reply.assign(buffer.begin(), buffer.begin() + std::clamp(count, 0, static_cast<int>(buffer.size())));
            }
            if (trace) trace(FrameDirection::Received, reply);
            if (accept(reply)) return reply;
        }
        return std::nullopt;
    } catch (const OperationCanceledError&) {
        // By now the ArmedReads destructor has already stopped and awaited the read. Cancellation
        // caused by the caller's own stop is rethrown.
        if (stop.stop_requested()) throw;
        return std::nullopt;  // only the time limit ran out
    }
}

}  // namespace Tovra::Core::Adapters
