/*
 * Wraps each HID session the inner transport opens in a CountedSession that keeps the live and
 * reading counts and can run a hook before output writes; serial sessions pass straight through,
 * uncounted and without hooks. An open runs BeforeOpen, then the inner open, then the wrapping, so
 * a throw from either earlier step leaves the counts unchanged.
 */
#include "tests/support/InterceptingTransport.h"

namespace Tovra::Testing {

namespace {

using WriteHook = std::function<void(const Core::HidInterface&, std::span<const std::uint8_t>)>;

// Holds the Counters by shared_ptr, so a session that outlives its transport still updates valid
// counters.
class CountedSession final : public Core::IHidSession {
public:
    CountedSession(std::unique_ptr<Core::IHidSession> inner, Core::HidInterface opened,
                   std::shared_ptr<InterceptingTransport::Counters> counters, WriteHook beforeWrite)
        : inner_(std::move(inner)), opened_(std::move(opened)), counters_(std::move(counters)),
          beforeWrite_(std::move(beforeWrite)) {
        // Live rises here and falls in the destructor, so it equals the number of wrappers not yet
        // destroyed.
        ++counters_->Live;
    }
    ~CountedSession() override { --counters_->Live; }

    void WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) override {
        // beforeWrite_ is the copy taken at open time, so reassigning BeforeWriteOutput later
        // affects only sessions opened afterwards; a throw from it skips the inner write.
        if (beforeWrite_) beforeWrite_(opened_, report);
        inner_->WriteOutput(report, std::move(stop));
    }
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        // The guard lowers Reading in its destructor, so the count falls even when the inner read
        // throws.
        struct InFlight {
            std::atomic<int>& Count;
            explicit InFlight(std::atomic<int>& c) : Count(c) { ++Count; }
            ~InFlight() { --Count; }
        } inFlight(counters_->Reading);
        return inner_->ReadInput(buffer, std::move(stop));
    }
    void WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) override {
        inner_->WriteFeature(report, std::move(stop));
    }
    void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) override {
        inner_->ReadFeature(buffer, std::move(stop));
    }

private:
    std::unique_ptr<Core::IHidSession> inner_;
    Core::HidInterface opened_;
    std::shared_ptr<InterceptingTransport::Counters> counters_;
    WriteHook beforeWrite_;
};

}  // namespace

InterceptingTransport::InterceptingTransport(std::shared_ptr<Core::IReceiverTransport> inner)
    : inner_(std::move(inner)) {}

std::unique_ptr<Core::IHidSession> InterceptingTransport::OpenHid(const Core::HidInterface& endpoint,
                                                                  std::stop_token stop) {
    if (BeforeOpen) BeforeOpen(endpoint);
    return std::make_unique<CountedSession>(inner_->OpenHid(endpoint, std::move(stop)), endpoint, counters_,
                                            BeforeWriteOutput);
}

std::unique_ptr<Core::ISerialSession> InterceptingTransport::OpenSerial(const Core::UsbSerialPort& port, int baudRate,
                                                                        std::stop_token stop) {
    return inner_->OpenSerial(port, baudRate, std::move(stop));
}

}  // namespace Tovra::Testing
