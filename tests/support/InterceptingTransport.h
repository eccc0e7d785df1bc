#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/Transport.h"

// A transport in front of another one, for failures the simulated devices do not stage by
// themselves: an open refused the way the Windows transport refuses a report id the descriptor
// lacks (with the HID parser's status as native code), a write that fails on one kind of session.
// It also counts the sessions still open, so a test can see that a read closed all it opened.
namespace Tovra::Testing {

class InterceptingTransport final : public Core::IReceiverTransport {
public:
    struct Counters {
        std::atomic<int> Live{0};
        std::atomic<int> Reading{0};
    };

    explicit InterceptingTransport(std::shared_ptr<Core::IReceiverTransport> inner);

    // Called with the endpoint copy before each HID open; throw to fail the open.
    std::function<void(const Core::HidInterface& opened)> BeforeOpen;
    // Called with the opened copy and the report before each output write; throw to fail the write.
    std::function<void(const Core::HidInterface& opened, std::span<const std::uint8_t> report)> BeforeWriteOutput;

    int LiveSessions() const { return counters_->Live.load(); }
    // Input reads in progress on the sessions opened here.
    int ReadsInFlight() const { return counters_->Reading.load(); }

    std::unique_ptr<Core::IHidSession> OpenHid(const Core::HidInterface& endpoint, std::stop_token stop) override;
    std::unique_ptr<Core::ISerialSession> OpenSerial(const Core::UsbSerialPort& port, int baudRate,
                                                      std::stop_token stop) override;

private:
    std::shared_ptr<Core::IReceiverTransport> inner_;
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace Tovra::Testing
