#include "core/adapters/ArmedRead.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/Errors.h"
#include "core/adapters/StopTimer.h"
#include "core/threading/StopLink.h"
#include "core/threading/StopAwareWait.h"
#include "core/threading/ThreadPool.h"

namespace Tovra::Core::Adapters {

struct ArmedRead::Shared {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::stop_source Source;
    std::vector<std::uint8_t> Buffer;
    int Count = 0;
    std::exception_ptr Error;
    bool Ended = false;
};

ArmedRead::ArmedRead(IHidSession& session, std::size_t length, std::stop_source source)
    : shared_(std::make_shared<Shared>()) {
    shared_->Source = std::move(source);
    shared_->Buffer.resize(length);
    ThreadPool::Shared().Submit([shared = shared_, session = &session] {
        int count = 0;
        std::exception_ptr error;
        try {
            count = session->ReadInput(shared->Buffer, shared->Source.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(shared->Mutex);
            shared->Count = count;
            shared->Error = error;
            shared->Ended = true;
        }
        shared->Changed.notify_all();
    });
}

ArmedRead::~ArmedRead() {
    std::unique_lock lock(shared_->Mutex);
    if (shared_->Ended) return;
    shared_->Source.request_stop();
    shared_->Changed.wait(lock, [&] { return shared_->Ended; });
}

void ArmedRead::RethrowIfFailed() {
    std::unique_lock lock(shared_->Mutex);
    if (shared_->Ended && shared_->Error) {
        taken_ = true;
        std::rethrow_exception(shared_->Error);
    }
}

std::vector<std::uint8_t> ArmedRead::Take(const std::stop_token& wait) {
    std::unique_lock lock(shared_->Mutex);
    if (!WaitUnlessStopped(shared_->Changed, lock, wait, [&] { return shared_->Ended; }))
        throw OperationCanceledError();
    taken_ = true;
    if (shared_->Error) std::rethrow_exception(shared_->Error);
    const auto count = static_cast<std::size_t>(std::clamp(shared_->Count, 0, static_cast<int>(shared_->Buffer.size())));
    return {shared_->Buffer.begin(), shared_->Buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::optional<std::vector<std::uint8_t>> ArmedQuery(IHidSession& input, std::size_t inputLength,
                                                    const std::function<void(std::stop_token)>& write,
                                                    const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                                    std::stop_token stop, int limitMs, int attempts) {
    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    const auto limit = StopAfter(linked, std::chrono::milliseconds(limitMs));
    const auto token = linked.get_token();
    try {
        // Declared inside the try: whichever way the query ends, the armed read has ended first.
        ArmedRead armed(input, inputLength, linked);
        armed.RethrowIfFailed();
        write(token);
        std::vector<std::uint8_t> buffer(inputLength);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            ThrowIfStopRequested(token);
            std::vector<std::uint8_t> reply;
            if (!armed.Taken()) {
                reply = armed.Take(token);
            } else {
                const int count = input.ReadInput(buffer, token);
                reply.assign(buffer.begin(), buffer.begin() + std::clamp(count, 0, static_cast<int>(buffer.size())));
            }
            if (trace) trace(FrameDirection::Received, reply);
            if (accept(reply)) return reply;
        }
        return std::nullopt;
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) throw;
        return std::nullopt;  // only the time limit ran out
    }
}

}  // namespace Tovra::Core::Adapters
