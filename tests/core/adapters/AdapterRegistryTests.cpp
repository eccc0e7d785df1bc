/*
 * Exercises AdapterRegistry with fake adapters and a simulated transport. It covers detection
 * order and filtering, the refusal to open devices that are recognised but never queried, and the
 * mapping of each kind of adapter failure to a reading or presence update. It also checks how read
 * budgets, probes and cancellation play out. Reads of one receiver are serialised by receiver
 * locks that are shared across registries and ignore case, while different receivers read in
 * parallel. A read that outruns its budget keeps the lock until its work ends, and it keeps the
 * adapter and transport alive. HeldReceiver pins a receiver's lock so probe and push tests can
 * show what waits for the lock and what does not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/threading/CountdownLatch.h"
#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/ReceiverLocks.h"
#include "tests/support/Blocker.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedTransport.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::Blocker;
using Testing::FakeAdapter;
using Testing::FakeMultiAdapter;
using Testing::FakePresenceAdapter;
using Testing::FakePushAdapter;
using Testing::TestTarget;

// The defaults give a plain vendor collection. Tests pass another vendor and product pair to hit
// catalogue rows, such as the never-queried 3554:F524.
HidInterface Collection(std::string receiverId, std::string path, std::uint16_t vid = 0xACE1,
                        std::uint16_t pid = 0x1001) {
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = vid,
                        .ProductId = pid, .UsagePage = 0xFF00, .Usage = 1, .InputLength = 20, .OutputLength = 20};
}

// The path is derived from the receiver id, so ids that differ only in case get distinct paths yet
// share one receiver lock.
DetectedDevice Detected(std::shared_ptr<IDeviceAdapter> adapter, const std::string& receiverId) {
    return DetectedDevice{std::move(adapter), TestTarget(Collection(receiverId, "path-" + receiverId))};
}

HidInterface AcmeCollection() { return Testing::AcmeAdapter::Collection("acme-rx", "acme-path"); }

std::shared_ptr<Testing::SimulatedTransport> Transport() { return std::make_shared<Testing::SimulatedTransport>(); }

// An online reading at 80 percent and not charging, which the fake reads below return on success.
BatteryReading Online(const DeviceTarget& target) {
    return AdapterPattern::OnlineReading(target, 80, ChargingState::NotCharging, false);
}

// Holds the device's receiver with a read that is stuck until Release(). Construction returns once
// the read holds the receiver's lock: waiting for that (not for a short budget to pass) keeps this
// true on a loaded machine. The holding thread belongs to this object, which releases the read and
// joins the thread when it goes, so nothing outlives the test.
class HeldReceiver {
public:
    HeldReceiver(const AdapterRegistry& registry, const DetectedDevice& device) {
        auto holding = std::make_shared<CountdownLatch>(1);
        // The registry and device are copied into the thread. The blocker and latch are shared
        // pointers, so everything the read uses stays valid while the read is held.
        holder_ = std::jthread([registry, device, stuck = stuck_, holding] {
            // The 60 s budget outlasts any test, so the read holds the lock until Release opens
            // the blocker, not until a timeout.
            registry.ReadWithDeadline(
                device,
                [stuck, holding, target = device.Target](std::stop_token) {
                    // Counting down from inside the read shows that the receiver lock is already
                    // taken.
                    holding->CountDown();
                    stuck->Wait();
                    return std::vector<BatteryReading>{Online(target)};
                },
                {}, 60s);
        });
        // Returns only after the read holds the lock, however slowly the thread starts.
        holding->Wait();
    }
    // Opens the blocker before the jthread member is joined during destruction. Without this, the
    // join would wait for ever on a read that never returns.
    ~HeldReceiver() { Release(); }
    HeldReceiver(const HeldReceiver&) = delete;
    HeldReceiver& operator=(const HeldReceiver&) = delete;

    // Tests call this explicitly and the destructor calls it again, so it can run twice.
    void Release() { stuck_->Open(); }

private:
    std::shared_ptr<Blocker> stuck_ = std::make_shared<Blocker>();
    std::jthread holder_;  // declared last: joined before the blocker it waits on goes
};

TEST(AdapterRegistry, DetectsInAdapterOrderWithoutNeverQueriedDevices) {
    auto first = std::make_shared<FakeAdapter>();
    auto second = std::make_shared<FakeAdapter>();
    // The middle target uses 3554:F524, a pair that is never queried, so Detect leaves it out.
    first->Targets = {TestTarget(Collection("a", "1")), TestTarget(Collection("z", "2", 0x3554, 0xF524)),
                      TestTarget(Collection("b", "3"))};
    second->Targets = {TestTarget(Collection("c", "4"))};
    AdapterRegistry registry({first, second});

    const auto detected = registry.Detect({});
    ASSERT_EQ(detected.size(), 3u);
    // Results keep adapter order, then target order, minus the filtered target. So first's target
    // at index 2 lands at position 1, and second's only target lands at position 2.
    EXPECT_EQ(detected[0], (DetectedDevice{first, first->Targets[0]}));
    EXPECT_EQ(detected[1], (DetectedDevice{first, first->Targets[2]}));
    EXPECT_EQ(detected[2], (DetectedDevice{second, second->Targets[0]}));

    registry.Detect({});
    EXPECT_EQ(first->DetectCalls, 2);  // every call runs detection again
    EXPECT_EQ(registry.Adapters().size(), 2u);
}

TEST(AdapterRegistry, NeverQueriedDevicesAreNeverOpened) {
    auto adapter = std::make_shared<FakePushAdapter>();
    bool listened = false;
    // Records whether the registry ever started this adapter's push listener.
    adapter->OnListen = [&](auto&&...) { listened = true; };
    AdapterRegistry registry({adapter});
    auto transport = Transport();

    // A serial port whose hardware ids include 3554:F524 is never queried, and neither is the HID
    // target with 1532:052E.
    UsbSerialPort port{.ReceiverId = "com", .Path = "\\\\.\\COM4",
                       .HardwareIds = {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "USB\\VID_3554&PID_F524"}};
    const DeviceTarget targets[] = {TestTarget(Collection("rx", "p", 0x1532, 0x052E)),
                                    DeviceTarget{.Device = {.Id = "test:com"}, .Endpoint = port}};
    // Each target has its own reason, which the registry puts after a fixed prefix in the
    // reading's detail.
    const char* reasons[] = {"充电线不提供独立电量读取，请保持无线接收器 1532:0528 插入", "电量应答存在未核实分支"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DetectedDevice device{adapter, targets[i]};
        // The registry answers with one IoError reading carrying the target's identity and an
        // Unknown link, without calling the adapter's read.
        const auto readings = registry.ReadDevices(device, transport, {}, {});
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].Issue, ReadIssue::IoError);
        EXPECT_EQ(readings[0].Link, LinkState::Unknown);
        EXPECT_EQ(readings[0].Detail, std::string("已识别，暂未启用：") + reasons[i]);
        EXPECT_EQ(readings[0].Device, targets[i].Device);
        // The presence check gives nothing, and listening for push updates returns without
        // starting the adapter's listener.
        EXPECT_EQ(registry.CheckPresence(device, transport, {}), std::nullopt);
        registry.ListenPush(device, transport, [](const PresenceUpdate&) {}, {});
    }
    EXPECT_EQ(adapter->ReadCalls, 0);
    EXPECT_FALSE(listened);
    // Nothing was opened or written through the transport.
    EXPECT_TRUE(transport->Log().empty());
}

TEST(AdapterRegistry, TurnsEveryAdapterFailureIntoAReading) {
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        ReadIssue Issue;
        LinkState Link;
        std::string Detail;
        bool Logged;
    };
    // Transport exceptions keep their message and are not logged: Busy maps to Busy, Disconnected
    // to Offline, and AccessDenied to Unknown. Other exceptions are logged and named by type. A
    // disposed object reads as Disconnected, the rest as InvalidResponse, and a thrown int is
    // named unknown. The adapter's own deadline and a cancellation raised inside both become a
    // Timeout.
    const Case cases[] = {
        {"transport busy", [] { throw TransportException(ReadIssue::Busy, "设备被占用"); }, ReadIssue::Busy,
         LinkState::Busy, "设备被占用", false},
        {"transport gone", [] { throw TransportException(ReadIssue::Disconnected, "设备已断开"); },
         ReadIssue::Disconnected, LinkState::Offline, "设备已断开", false},
        {"transport denied", [] { throw TransportException(ReadIssue::AccessDenied, "拒绝访问"); },
         ReadIssue::AccessDenied, LinkState::Unknown, "拒绝访问", false},
        {"disposed", [] { throw ObjectDisposedError("session closed"); }, ReadIssue::Disconnected, LinkState::Offline,
         "适配器读取异常（ObjectDisposedError）", true},
        {"argument", [] { throw std::invalid_argument("bad"); }, ReadIssue::InvalidResponse, LinkState::Unknown,
         "适配器读取异常（std::invalid_argument）", true},
        {"range", [] { throw ArgumentOutOfRangeError("Percentage", "101"); }, ReadIssue::InvalidResponse,
         LinkState::Unknown, "适配器读取异常（ArgumentOutOfRangeError）", true},
        {"not an exception", [] { throw 42; }, ReadIssue::InvalidResponse, LinkState::Unknown,
         "适配器读取异常（unknown）", true},
        {"own deadline", [] { throw DeadlineExceededError(); }, ReadIssue::Timeout, LinkState::Unknown,
         "接收器查询超时", false},
        {"cancelled inside", [] { throw OperationCanceledError(); }, ReadIssue::Timeout, LinkState::Unknown,
         "接收器查询超时", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto adapter = std::make_shared<FakeAdapter>();
        // The fake's read throws the case's exception; the return exists only to fix the lambda's
        // return type.
        adapter->OnRead = [&](auto&&...) -> BatteryReading {
            c.Throw();
            return {};
        };
        std::vector<std::string> log;
        // The second constructor argument receives log lines, which lets each case check whether
        // its failure was logged.
        AdapterRegistry registry({adapter}, [&](std::string_view line) { log.emplace_back(line); });
        const auto device = Detected(adapter, "rx");

        const auto reading = registry.Read(device, Transport(), {}, {});
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Detail, c.Detail);
        // Whatever the failure, a reading has no percentage, unknown charging, and the target's
        // own identity.
        EXPECT_EQ(reading.Percentage, std::nullopt);
        EXPECT_EQ(reading.Charging, ChargingState::Unknown);
        EXPECT_EQ(reading.Device, device.Target.Device);
        EXPECT_EQ(!log.empty(), c.Logged);
    }
}

TEST(AdapterRegistry, TheCallersCancellationIsNeverAReading) {
    auto adapter = std::make_shared<FakeAdapter>();
    std::stop_source caller;
    // The read requests the caller's stop itself, then spins until that stop reaches its own
    // token. This shows the registry passes the caller's cancellation on to the adapter.
    adapter->OnRead = [&](const DeviceTarget&, const TransportPtr&, const FrameTrace&, std::stop_token stop) {
        caller.request_stop();
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        throw OperationCanceledError();
        return BatteryReading{};
    };
    AdapterRegistry registry({adapter});
    // Because the stop came from the caller, the cancellation is rethrown rather than turned into
    // a Timeout reading, as the inside cancellation in the failure table is.
    EXPECT_THROW(registry.Read(Detected(adapter, "rx"), Transport(), {}, caller.get_token()), OperationCanceledError);
    EXPECT_THROW(registry.ReadDevices(Detected(adapter, "rx"), Transport(), {}, caller.get_token()),
                 OperationCanceledError);
}

TEST(AdapterRegistry, BudgetsDependOnTheAdapterKind) {
    EXPECT_EQ(AdapterRegistry::ReadBudget(FakeAdapter{}), 7000ms);
    EXPECT_EQ(AdapterRegistry::ReadBudget(FakeMultiAdapter{}), 13500ms);
}

TEST(AdapterRegistry, MultiDeviceAdaptersGiveOneReadingPerDevice) {
    auto adapter = std::make_shared<FakeMultiAdapter>();
    adapter->OnReadDevices = [](const DeviceTarget& target, const TransportPtr&, std::stop_token) {
        return std::vector<BatteryReading>{Online(target), Online(target)};
    };
    AdapterRegistry registry({adapter});
    const auto device = Detected(adapter, "rx");
    EXPECT_EQ(registry.ReadDevices(device, Transport(), {}, {}).size(), 2u);

    // When a multi-device read throws, the result collapses into a single failure reading for the
    // receiver.
    adapter->OnReadDevices = [](const DeviceTarget&, const TransportPtr&, std::stop_token) -> std::vector<BatteryReading> {
        throw TransportException(ReadIssue::Disconnected, "设备已断开");
    };
    const auto failed = registry.ReadDevices(device, Transport(), {}, {});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Issue, ReadIssue::Disconnected);
}

TEST(AdapterRegistry, AReadThatOutrunsItsBudgetKeepsTheReceiverUntilItEnds) {
    auto adapter = std::make_shared<FakeAdapter>();
    AdapterRegistry registry({adapter});
    auto stuck = std::make_shared<Blocker>();
    auto active = std::make_shared<std::atomic<int>>(0);
    auto overlapped = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Builds a read that counts how many reads are inside at once and how many have started. Given
    // a blocker, the read hangs until the blocker opens and ignores its stop token.
    auto readFunction = [=](const DeviceTarget& target, std::shared_ptr<Blocker> wait) {
        return [=](std::stop_token) {
            if (active->fetch_add(1) > 0) *overlapped = true;
            ++*ran;
            if (wait) wait->Wait();  // a driver call that ignores cancellation
            active->fetch_sub(1);
            return std::vector<BatteryReading>{Online(target)};
        };
    };
    const auto first = Detected(adapter, "RX");
    const auto second = Detected(adapter, "rx");  // the same receiver, ignoring case

    // The 100 ms budget expires while the read is stuck. The registry returns a Timeout reading,
    // but the work keeps running and keeps holding the receiver lock.
    auto timedOut = registry.ReadWithDeadline(first, readFunction(first.Target, stuck), {}, 100ms);
    ASSERT_EQ(timedOut.size(), 1u);
    EXPECT_EQ(timedOut[0].Issue, ReadIssue::Timeout);
    EXPECT_EQ(timedOut[0].Link, LinkState::Unknown);
    EXPECT_EQ(timedOut[0].Detail, "接收器查询超时");

    // The next read waits for the stuck work inside its own budget, and times out as well.
    auto waited = registry.ReadWithDeadline(second, readFunction(second.Target, nullptr), {}, 100ms);
    EXPECT_EQ(waited[0].Issue, ReadIssue::Timeout);
    // ran is still 1: the second read never started, so it spent its budget waiting for the lock,
    // not running beside the stuck one.
    EXPECT_EQ(*ran, 1);

    // With a budget that outlasts the stuck work, it goes ahead once that work returns.
    std::thread release([&] {
        // The release comes after 50 ms, well inside the 20 s budget below.
        std::this_thread::sleep_for(50ms);
        stuck->Open();
    });
    // The second read takes the lock only once the stuck work returns. It succeeds as the second
    // run, and the overlap flag shows the two reads never ran at once.
    auto after = registry.ReadWithDeadline(second, readFunction(second.Target, nullptr), {}, 20s);
    release.join();
    EXPECT_EQ(after[0].Issue, ReadIssue::None);
    EXPECT_EQ(after[0].Link, LinkState::Online);
    EXPECT_EQ(*ran, 2);
    EXPECT_FALSE(*overlapped);
}

TEST(AdapterRegistry, ReadsOfDifferentReceiversRunInParallel) {
    auto adapter = std::make_shared<FakeAdapter>();
    // Each read waits until both are inside: only parallel reads get past this.
    auto bothInside = std::make_shared<CountdownLatch>(2);
    adapter->OnRead = [bothInside](const DeviceTarget& target, auto&&...) {
        bothInside->CountDown();
        // If the other read does not arrive within 5 s, the reads ran one after the other. That
        // case is reported as Busy, so the Online checks fail.
        if (!bothInside->WaitFor(5s)) return AdapterRegistry::Failure(target, ReadIssue::Busy, "未并行");
        return Online(target);
    };
    AdapterRegistry registry({adapter});
    auto transport = Transport();
    // Receivers one and two are read on separate threads through the same registry and transport.
    auto other = std::async(std::launch::async, [&] { return registry.Read(Detected(adapter, "one"), transport, {}, {}); });
    const auto mine = registry.Read(Detected(adapter, "two"), transport, {}, {});
    EXPECT_EQ(mine.Link, LinkState::Online);
    EXPECT_EQ(other.get().Link, LinkState::Online);
}

TEST(AdapterRegistry, ReadsOfOneReceiverNeverOverlapAcrossRegistries) {
    auto adapter = std::make_shared<FakeAdapter>();
    auto active = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    adapter->OnRead = [=](const DeviceTarget& target, auto&&...) {
        const int now = active->fetch_add(1) + 1;
        // A compare-exchange loop raises most to the current count, so most ends as the peak
        // number of reads inside at once.
        for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(20ms);
        active->fetch_sub(1);
        return Online(target);
    };
    // The poller's registry and the diagnostic report's registry share the receiver locks.
    AdapterRegistry poller({adapter});
    AdapterRegistry report({adapter});
    auto transport = Transport();
    std::vector<std::future<BatteryReading>> reads;
    const char* ids[] = {"RX", "rx", "Rx", "rX"};
    for (int i = 0; i < 4; ++i) {
        // The reads alternate between registries and case spellings, and all four name one
        // receiver. A peak of 1 shows the lock is shared across registries and ignores case.
        const auto& registry = i % 2 ? report : poller;
        reads.push_back(std::async(std::launch::async, [&, i] {
            return registry.Read(Detected(adapter, ids[i]), transport, {}, {});
        }));
    }
    for (auto& r : reads) EXPECT_EQ(r.get().Link, LinkState::Online);
    EXPECT_EQ(*most, 1);

    // The lock entries go when their last reader leaves (abandoned work of other tests may still be
    // finishing, so allow it a moment).
    for (int i = 0; i < 500 && ReceiverLocks::Shared().EntryCount() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ReceiverLocks::Shared().EntryCount(), 0u);
}

TEST(AdapterRegistry, AbandonedWorkOutlivesTheRegistryAndTransport) {
    // Run under the sanitizer build: the late work touches the adapter, transport, target and
    // trace after everyone else let go of them.
    auto release = std::make_shared<Blocker>();
    // The late work reports through this promise: the device id on success, or the exception it
    // hit.
    auto finished = std::make_shared<std::promise<std::string>>();
    auto done = finished->get_future();
    auto traced = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<Testing::SimulatedTransport> transportWatch;
    std::weak_ptr<IDeviceAdapter> adapterWatch;
    {
        auto transport = Transport();
        transportWatch = transport;
        auto& device = transport->AddHid(AcmeCollection());
        device.OnOutput("51 01", {"51 01 40"});
        auto adapter = std::make_shared<FakeAdapter>();
        // The fake's read waits for release, then opens the collection through the transport it
        // was given, writes one 51 01 frame, and traces it.
        adapter->OnRead = [release, finished](const DeviceTarget& target, const TransportPtr& lateTransport,
                                              const FrameTrace& trace, std::stop_token) {
            release->Wait();
            try {
                const auto& endpoint = std::get<HidInterface>(target.Endpoint);
                auto session = lateTransport->OpenHid(endpoint, {});
                std::vector<std::uint8_t> frame(20, 0);
                frame[0] = 0x51;
                frame[1] = 0x01;
                session->WriteOutput(frame, {});
                trace(FrameDirection::Sent, frame);
                finished->set_value(target.Device.Id);
            } catch (...) {
                finished->set_exception(std::current_exception());
            }
            return Online(target);
        };
        adapterWatch = adapter;
        AdapterRegistry registry({adapter});
        DetectedDevice device0{adapter, TestTarget(AcmeCollection())};
        // The work lambda captures the adapter, transport, target and trace by value. That is what
        // keeps them alive after this block ends.
        const auto reading = registry.ReadWithDeadline(
            device0,
            [adapter, transport, target = device0.Target,
             trace = FrameTrace([traced](FrameDirection, std::span<const std::uint8_t>) { ++*traced; })](
                std::stop_token stop) {
                return std::vector<BatteryReading>{adapter->Read(target, transport, trace, stop)};
            },
            {}, 50ms);
        // The Timeout comes back while the work is still parked on release.
        EXPECT_EQ(reading[0].Issue, ReadIssue::Timeout);
    }
    // Only the abandoned work holds them now.
    EXPECT_FALSE(transportWatch.expired());
    EXPECT_FALSE(adapterWatch.expired());
    // Releasing lets the work write through a transport that only the work still holds.
    release->Open();
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    // TestTarget ids are test: followed by the receiver id. The single trace call shows the trace
    // was also still alive.
    EXPECT_EQ(done.get(), "test:acme-rx");
    EXPECT_EQ(*traced, 1);
    // Ownership ends only when the finished work's lambda is destroyed, which may come a little
    // after the promise is set. Hence the polling, for up to 30 s.
    for (int i = 0; i < 3000 && !(transportWatch.expired() && adapterWatch.expired()); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(transportWatch.expired());
    EXPECT_TRUE(adapterWatch.expired());
}

TEST(AdapterRegistry, ProbesOnlyHeartbeatAdapters) {
    auto transport = Transport();
    // Push-listener and full-poll-only adapters are never probed: the registry returns nothing
    // without calling the probe.
    for (auto kind : {PresenceProbeKind::PushListener, PresenceProbeKind::FullPollOnly}) {
        auto adapter = std::make_shared<FakePresenceAdapter>(kind);
        AdapterRegistry registry({adapter});
        EXPECT_EQ(registry.CheckPresence(Detected(adapter, "rx"), transport, {}), std::nullopt);
        EXPECT_EQ(adapter->ProbeCalls, 0);
    }
    // A plain adapter with no presence support also gives nothing.
    auto plain = std::make_shared<FakeAdapter>();
    EXPECT_EQ(AdapterRegistry({plain}).CheckPresence(Detected(plain, "rx"), transport, {}), std::nullopt);

    auto heartbeat = std::make_shared<FakePresenceAdapter>(PresenceProbeKind::Heartbeat);
    const PresenceUpdate online{.ReceiverId = "rx", .DeviceId = "test:rx", .Link = LinkState::Online};
    heartbeat->OnProbe = [&](auto&&...) { return online; };
    // For a heartbeat adapter, the probe's update comes back unchanged.
    EXPECT_EQ(AdapterRegistry({heartbeat}).CheckPresence(Detected(heartbeat, "rx"), transport, {}), online);
}

TEST(AdapterRegistry, ProbeFailuresBecomeUpdatesOrNothing) {
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        std::optional<std::pair<LinkState, ReadIssue>> Expected;
    };
    // A transport timeout, the adapter's own deadline and a cancellation raised inside all read as
    // Asleep with Timeout. Other transport issues map the way reads map them. Any other exception
    // gives no update at all.
    const Case cases[] = {
        {"timeout", [] { throw TransportException(ReadIssue::Timeout, "超时"); },
         std::pair{LinkState::Asleep, ReadIssue::Timeout}},
        {"denied", [] { throw TransportException(ReadIssue::AccessDenied, "拒绝"); },
         std::pair{LinkState::Unknown, ReadIssue::AccessDenied}},
        {"busy", [] { throw TransportException(ReadIssue::Busy, "忙"); }, std::pair{LinkState::Busy, ReadIssue::Busy}},
        {"gone", [] { throw TransportException(ReadIssue::Disconnected, "断开"); },
         std::pair{LinkState::Offline, ReadIssue::Disconnected}},
        {"io", [] { throw TransportException(ReadIssue::IoError, "错误"); },
         std::pair{LinkState::Unknown, ReadIssue::IoError}},
        {"own deadline", [] { throw DeadlineExceededError(); }, std::pair{LinkState::Asleep, ReadIssue::Timeout}},
        {"other", [] { throw std::logic_error("bug"); }, std::nullopt},
        {"cancelled inside", [] { throw OperationCanceledError(); }, std::pair{LinkState::Asleep, ReadIssue::Timeout}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto adapter = std::make_shared<FakePresenceAdapter>(PresenceProbeKind::Heartbeat);
        adapter->OnProbe = [&](auto&&...) -> std::optional<PresenceUpdate> {
            c.Throw();
            return std::nullopt;
        };
        const auto update = AdapterRegistry({adapter}).CheckPresence(Detected(adapter, "rx"), Transport(), {});
        if (!c.Expected) {
            EXPECT_EQ(update, std::nullopt);
            continue;
        }
        // The expected update carries the receiver id and the test: device id, with the case's
        // link and issue.
        const PresenceUpdate expected{.ReceiverId = "rx", .DeviceId = "test:rx", .Link = c.Expected->first,
                                      .Issue = c.Expected->second};
        EXPECT_EQ(update, expected);
    }
}

TEST(AdapterRegistry, AProbeWaitsForTheReceiverInsideItsBudget) {
    auto adapter = std::make_shared<FakePresenceAdapter>(PresenceProbeKind::Heartbeat);
    AdapterRegistry registry({adapter});
    const auto device = Detected(adapter, "rx");
    // The held read owns rx's lock, so the probe has to wait for it.
    HeldReceiver held(registry, device);

    const auto update = registry.CheckPresence(device, Transport(), {});  // the 3 s probe budget
    held.Release();
    // The budget runs out while waiting. The update is Asleep with Timeout, and the probe itself
    // was never called.
    EXPECT_EQ(update, (PresenceUpdate{.ReceiverId = "rx", .DeviceId = "test:rx", .Link = LinkState::Asleep,
                                      .Issue = ReadIssue::Timeout}));
    EXPECT_EQ(adapter->ProbeCalls, 0);

    std::stop_source cancelled;
    cancelled.request_stop();
    // With the stop already requested, the call throws instead of returning an update.
    EXPECT_THROW(registry.CheckPresence(device, Transport(), cancelled.get_token()), OperationCanceledError);
}

TEST(AdapterRegistry, PushListenersTakeNoReceiverLock) {
    auto adapter = std::make_shared<FakePushAdapter>();
    adapter->OnListen = [](const DeviceTarget& target, const TransportPtr&, PresenceCallback callback,
                           std::stop_token) {
        callback(PresenceUpdate{.ReceiverId = "rx", .DeviceId = target.Device.Id, .Link = LinkState::Asleep});
        callback(PresenceUpdate{.ReceiverId = "rx", .DeviceId = target.Device.Id, .Link = LinkState::Online});
    };
    AdapterRegistry registry({adapter});
    const auto device = Detected(adapter, "rx");
    HeldReceiver held(registry, device);

    std::vector<LinkState> links;
    // The listener runs and delivers both updates while the lock is held, in the order sent, so
    // push listening takes no receiver lock.
    registry.ListenPush(device, Transport(), [&](const PresenceUpdate& u) { links.push_back(u.Link); }, {});
    held.Release();
    EXPECT_EQ(links, (std::vector<LinkState>{LinkState::Asleep, LinkState::Online}));

    auto plain = std::make_shared<FakeAdapter>();
    bool called = false;
    // A plain adapter has no listener, so the callback never fires.
    AdapterRegistry({plain}).ListenPush(Detected(plain, "rx"), Transport(), [&](const PresenceUpdate&) { called = true; },
                                        {});
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
