#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Transport.h"
#include "tests/support/Bytes.h"

// An in-process transport over simulated devices that answer by rule, for adapter tests.
//
//   SimulatedTransport transport;
//   auto& mouse = transport.AddHid({.ReceiverId = "r1", .Path = "p1", .VendorId = 0x1234, ...,
//                                   .InputLength = 20, .OutputLength = 20});
//   mouse.OnOutput("51 01", {"51 01 40"});        // a query and its reply (padded to the length)
//   mouse.OnOutput("51 02", {});                  // a query the device ignores
//   mouse.OnFeature(0x05, "05 00 64");            // what a get-feature of report 5 returns
//   mouse.Latency(50ms);                          // every reply arrives this much later
//   ... run the adapter with `transport` ...
//   EXPECT_EQ(mouse.Written().size(), 1);         // what reached the device
//
// Rules are tried in the order added; the first whose prefix matches answers. A rule added with
// Times(n) answers n times and is then skipped. Unmatched writes get no answer (silence), as
// most devices do with a frame they do not know.
namespace Tovra::Testing {

using Core::HidInterface;
using Core::ReadIssue;
using Core::UsbSerialPort;
using std::chrono::milliseconds;

// What the simulated device saw, in order, for assertions about what was opened and written.
struct TransferRecord {
    enum class Kind { OpenHid, OpenSerial, WriteOutput, ReadInput, WriteFeature, ReadFeature, SerialWrite, SerialRead };
    Kind What = Kind::OpenHid;
    std::string Path{};
    ByteVector Data{};
};

class SimulatedHidDevice {
public:
    using Responder = std::function<std::vector<ByteVector>(std::span<const std::uint8_t> written)>;

    explicit SimulatedHidDevice(HidInterface collection);

    const HidInterface& Collection() const { return collection_; }

    // Replies (hex) queued as input reports when an output report starting with `prefix` is written.
    SimulatedHidDevice& OnOutput(std::string_view prefix, std::vector<std::string> replies);
    // A computed answer; return no frames for silence.
    SimulatedHidDevice& OnOutput(std::string_view prefix, Responder respond);
    // The next rule answers at most n times.
    SimulatedHidDevice& Times(int n);

    // A reply that arrives `Delay` after the write, on this collection or, with `To`, on another
    // simulated collection of the same receiver (HID++ receivers answer some long requests with
    // short reports on their short collection).
    struct TimedFrame {
        ByteVector Frame{};
        milliseconds Delay{0};
        SimulatedHidDevice* To = nullptr;
    };
    using TimedResponder = std::function<std::vector<TimedFrame>(std::span<const std::uint8_t> written)>;
    SimulatedHidDevice& OnOutputTimed(std::string_view prefix, TimedResponder respond);
    // Push() with bytes instead of hex.
    SimulatedHidDevice& PushFrame(ByteVector frame, milliseconds delay = milliseconds(0));

    // Get-feature of `reportId` returns this (padded or cut to the buffer); zeros when unset.
    SimulatedHidDevice& OnFeature(std::uint8_t reportId, std::string_view reply);
    // After a set-feature starting with `prefix`, the next get-feature of the reply's report id
    // returns `reply` once (then the OnFeature answer again).
    SimulatedHidDevice& OnSetFeature(std::string_view prefix, std::string_view reply);
    // A computed answer to a set-feature: each frame returned is what one following get-feature
    // of its report id (byte 0) returns, once; return none for a device that ignores the request.
    using FeatureResponder = std::function<std::vector<ByteVector>(std::span<const std::uint8_t> written)>;
    SimulatedHidDevice& OnSetFeature(std::string_view prefix, FeatureResponder respond);

    // Input reports queued when a set-feature starting with `prefix` is written: a device that takes
    // its requests as feature reports and answers on its input report.
    SimulatedHidDevice& OnFeatureWriteInput(std::string_view prefix, Responder respond);

    // An input report the device sends unasked (a pushed event), delivered after `delay`.
    SimulatedHidDevice& Push(std::string_view frame, milliseconds delay = milliseconds(0));

    // Every answer (input report or feature report) arrives this much later.
    SimulatedHidDevice& Latency(milliseconds latency);
    // Opening fails with this issue and text.
    SimulatedHidDevice& FailOpen(ReadIssue issue, std::string message);
    // Every I/O call on an open session fails with this issue and text (e.g. a device that
    // vanishes: Disconnected).
    SimulatedHidDevice& FailIo(ReadIssue issue, std::string message);
    // The device vanishes after `operations` more successful calls; later and blocked calls fail
    // with Disconnected.
    SimulatedHidDevice& VanishAfter(int operations);
    // Input reads return 0 from now on (the input channel closed).
    SimulatedHidDevice& CloseInput();
    // The next n output reports are never taken: each write blocks until its caller stops it (a
    // driver stuck on a receiver that stopped draining its queue), then fails with a cancellation.
    SimulatedHidDevice& StallWrites(int n);

    // Observations.
    std::vector<ByteVector> Written() const;          // output reports, in order
    std::vector<ByteVector> FeaturesWritten() const;  // set-feature reports, in order
    int OpenCount() const;
    std::vector<HidInterface> Opens() const;  // the endpoint copies the caller opened
    int MaxConcurrentCalls() const;           // most I/O calls in progress at once (across sessions)

private:
    friend class SimulatedHidSession;
    struct Rule {
        ByteVector Prefix;
        Responder Respond;
        int Remaining = -1;
        TimedResponder Timed{};
    };
    struct Pending {
        ByteVector Frame;
        std::chrono::steady_clock::time_point DueAt;
    };

    void Deliver(std::vector<ByteVector> frames);  // with latency, under mutex_
    void BeginCall();
    void EndCall();
    void ThrowIfFailing();

    HidInterface collection_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Rule> rules_;
    std::optional<int> nextTimes_;
    std::map<std::uint8_t, ByteVector> features_;
    std::map<std::uint8_t, std::deque<ByteVector>> featureOnce_;
    std::vector<std::pair<ByteVector, ByteVector>> setFeatureRules_;
    std::vector<std::pair<ByteVector, FeatureResponder>> setFeatureResponders_;
    std::vector<std::pair<ByteVector, Responder>> featureInputRules_;
    std::deque<Pending> input_;
    milliseconds latency_{0};
    std::optional<std::pair<ReadIssue, std::string>> openFailure_;
    std::optional<std::pair<ReadIssue, std::string>> ioFailure_;
    std::optional<int> vanishAfter_;
    bool inputClosed_ = false;
    int stalledWrites_ = 0;
    std::vector<ByteVector> written_;
    std::vector<ByteVector> featuresWritten_;
    std::vector<HidInterface> opens_;
    int activeCalls_ = 0;
    int maxActiveCalls_ = 0;
    bool removed_ = false;
    std::shared_ptr<std::vector<TransferRecord>> log_;  // the transport's log, guarded by logMutex_
    std::shared_ptr<std::mutex> logMutex_;
    void Record(TransferRecord::Kind what, std::span<const std::uint8_t> data);
    friend class SimulatedTransport;
};

class SimulatedSerialDevice {
public:
    explicit SimulatedSerialDevice(UsbSerialPort port);

    // Bytes (hex) the port delivers after a write starting with `prefix`; chunks arrive in order.
    SimulatedSerialDevice& OnWrite(std::string_view prefix, std::vector<std::string> chunks);
    // Bytes the port delivers unasked.
    SimulatedSerialDevice& Push(std::string_view bytes);
    SimulatedSerialDevice& Latency(milliseconds latency);
    // How long a read waits for bytes before returning 0 (the port's read time-out).
    SimulatedSerialDevice& ReadTimeout(milliseconds timeout);
    SimulatedSerialDevice& FailOpen(ReadIssue issue, std::string message);
    SimulatedSerialDevice& FailIo(ReadIssue issue, std::string message);

    std::vector<ByteVector> Written() const;
    int OpenCount() const;
    std::vector<int> BaudRates() const;

private:
    friend class SimulatedSerialSession;
    friend class SimulatedTransport;
    struct Chunk {
        ByteVector Bytes;
        std::chrono::steady_clock::time_point DueAt;
    };
    UsbSerialPort port_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<ByteVector, std::vector<ByteVector>>> rules_;
    std::deque<Chunk> pending_;
    milliseconds latency_{0};
    milliseconds readTimeout_{50};
    std::optional<std::pair<ReadIssue, std::string>> openFailure_;
    std::optional<std::pair<ReadIssue, std::string>> ioFailure_;
    std::vector<ByteVector> written_;
    std::vector<int> baudRates_;
    bool removed_ = false;
    std::shared_ptr<std::vector<TransferRecord>> log_;
    std::shared_ptr<std::mutex> logMutex_;
    void Record(TransferRecord::Kind what, std::span<const std::uint8_t> data);
};

// The transport. Devices are keyed by path; opening an unknown path fails with Disconnected.
// Thread-safe; devices live as long as the transport or any session opened on them.
class SimulatedTransport final : public Core::IReceiverTransport {
public:
    SimulatedHidDevice& AddHid(HidInterface collection);
    SimulatedSerialDevice& AddSerial(UsbSerialPort port);
    // Unplugs a device: later opens fail, and its open sessions fail with Disconnected.
    void Remove(const std::string& path);

    std::unique_ptr<Core::IHidSession> OpenHid(const HidInterface& endpoint, std::stop_token stop) override;
    std::unique_ptr<Core::ISerialSession> OpenSerial(const UsbSerialPort& port, int baudRate,
                                                      std::stop_token stop) override;

    std::vector<TransferRecord> Log() const;        // every open and transfer, in order
    std::vector<std::string> OpenedPaths() const;   // paths opened, in order (HID and serial)

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimulatedHidDevice>> hid_;
    std::map<std::string, std::shared_ptr<SimulatedSerialDevice>> serial_;
    std::shared_ptr<std::vector<TransferRecord>> log_ = std::make_shared<std::vector<TransferRecord>>();
    std::shared_ptr<std::mutex> logMutex_ = std::make_shared<std::mutex>();
};

}  // namespace Tovra::Testing
