/*
 * Checks TrayEventTracker, which writes diagnostic lines through a LogSink callback. The cases
 * cover link changes under a masked device label, receiver inserts and removals, once-only logging
 * of unknown receivers and safety-gate rejections, read-failure summaries at most hourly,
 * game-mode entry and exit, masked update-check texts, and consistency when many threads log at
 * once. Each fixture test gets a fresh tracker whose sink appends to log_, so expectations compare
 * the whole list of written lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tray/text/TrayEventTracker.h"

namespace Tovra::Tray {
namespace {

using Core::DeviceIdentity;
using Core::DeviceKind;
using Core::LinkState;
using Core::ReadIssue;
using Core::Adapters::ReceiverChange;
using Core::Adapters::SafetyGateRejection;
using Core::Adapters::UnknownReceiverInfo;

// Collects what the tracker writes; safe for the threaded test.
struct LogLines {
    std::mutex Lock;
    std::vector<std::string> Lines;
    // The lambda captures this, so the LogLines must outlive any tracker holding the sink.
    TrayEventTracker::LogSink Sink() {
        return [this](const std::string& line) {
            std::lock_guard guard(Lock);
            Lines.push_back(line);
        };
    }
};

class TrayEventTrackerTest : public testing::Test {
protected:
    LogLines log_;
    // Declared after log_, so the sink's target is constructed first and destroyed last.
    TrayEventTracker tracker_{log_.Sink()};
};

// The id looks like a raw HID path and the name is user-chosen; the log must show neither, only
// the generic label for a wireless mouse.
const DeviceIdentity UserNamedMouse{.Id = "mouse:\\\\?\\hid#vid_3554&pid_f58a#7&2b", .Name = "张三的鼠标",
                                    .Kind = DeviceKind::Mouse};
// Both this and CatalogModel expect their names to appear in the log unchanged.
const DeviceIdentity PublicModel{.Id = "ext:1", .Name = "ATK X1 Ultra", .Kind = DeviceKind::Mouse};
const DeviceIdentity CatalogModel{.Id = "mchose-kb:x", .Name = "MCHOSE K87", .Kind = DeviceKind::Keyboard};

// Only moves to Online, Asleep or Offline are logged. Coming online with no previous state, or
// from Unknown, uses the short form without the old state. Other real changes name both states,
// while repeats and moves to Busy or Unknown write nothing.
TEST_F(TrayEventTrackerTest, LogsLinkChangesByTheirSafeLabel) {
    const struct {
        const char* Name;
        DeviceIdentity Device;
        std::optional<LinkState> Previous;
        LinkState Current;
        std::vector<std::string> Expected;
    } cases[] = {
        {"FirstSeenOnline", PublicModel, std::nullopt, LinkState::Online, {"设备状态：ATK X1 Ultra → 在线"}},
        {"UnknownToOnlineShortForm", PublicModel, LinkState::Unknown, LinkState::Online,
         {"设备状态：ATK X1 Ultra → 在线"}},
        {"BusyToOnlineLongForm", PublicModel, LinkState::Busy, LinkState::Online,
         {"设备状态变化：ATK X1 Ultra：被占用 → 在线"}},
        {"UserNameMasked", UserNamedMouse, LinkState::Online, LinkState::Asleep, {"设备状态变化：无线鼠标：在线 → 休眠"}},
        {"CatalogModelName", CatalogModel, LinkState::Offline, LinkState::Online,
         {"设备状态变化：MCHOSE K87：离线 → 在线"}},
        {"ToOffline", UserNamedMouse, LinkState::Asleep, LinkState::Offline, {"设备状态变化：无线鼠标：休眠 → 离线"}},
        {"OnlineToOnline", PublicModel, LinkState::Online, LinkState::Online, {}},
        {"ToBusy", PublicModel, LinkState::Online, LinkState::Busy, {}},
        {"ToUnknown", PublicModel, LinkState::Online, LinkState::Unknown, {}},
        {"NoPreviousToUnknown", PublicModel, std::nullopt, LinkState::Unknown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture's one tracker serves every row, so clearing here lets each row check only
        // its own output.
        log_.Lines.clear();
        tracker_.LogDeviceLinkChange(c.Device, c.Previous, c.Current);
        EXPECT_EQ(log_.Lines, c.Expected);
    }
}

// An empty list writes nothing. Ids print as four upper-case hex digits, zero-padded (0x46D gives
// 046D), a missing id prints as ----, and each change gives one line in list order.
TEST_F(TrayEventTrackerTest, LogsReceiverChangesInListOrder) {
    tracker_.LogReceiverChanges({});
    const std::vector<ReceiverChange> changes{
        {.Inserted = true, .VendorId = 0x1234, .ProductId = 0xABCD, .CollectionCount = 3},
        {.Inserted = false, .VendorId = 0x46D, .ProductId = std::nullopt, .CollectionCount = 1},
        {.Inserted = true, .CollectionCount = 0},
    };
    tracker_.LogReceiverChanges(changes);
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"接收器插入 1234:ABCD（接口 3）", "接收器拔出 046D:----（接口 1）",
                                                    "接收器插入 ----:----（接口 0）"}));
}

// Unknown receivers are deduplicated by signature regardless of letter case, so only the first two
// distinct receivers are ever written. Missing ids show as dashes, and the lengths print as
// in/out/feat.
TEST_F(TrayEventTrackerTest, LogsEachUnknownReceiverOncePerRun) {
    const UnknownReceiverInfo receiver{.Signature = "3554:F58A:FF02:0002:33:33:0",
                                       .VendorId = 0x3554,
                                       .ProductId = 0xF58A,
                                       .UsagePage = 0xFF02,
                                       .Usage = 2,
                                       .InputLength = 33,
                                       .OutputLength = 33,
                                       .FeatureLength = 0};
    auto sameInOtherCase = receiver;
    sameInOtherCase.Signature = "3554:f58a:ff02:0002:33:33:0";
    const UnknownReceiverInfo bare{.Signature = "::::0:0:65", .FeatureLength = 65};
    tracker_.LogUnknownReceivers({});
    tracker_.LogUnknownReceivers(std::vector{receiver, bare});
    tracker_.LogUnknownReceivers(std::vector{receiver});
    tracker_.LogUnknownReceivers(std::vector{sameInOtherCase});
    tracker_.ResetSafetyGateLog();  // re-detection does not forget unknown receivers
    tracker_.LogUnknownReceivers(std::vector{receiver});
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"未识别设备 3554:F58A FF02:0002 in=33/out=33/feat=0",
                                                    "未识别设备 ----:---- ----:---- in=0/out=0/feat=65"}));
}

// Rejections are keyed by gate number together with the signature, which is compared regardless of
// case. A repeat and a lower-case variant of gate 1 are dropped, while gate 3 is new. After
// ResetSafetyGateLog the first rejection is written again, giving three lines.
TEST_F(TrayEventTrackerTest, LogsEachRejectionOnceUntilReset) {
    const SafetyGateRejection rejection{.Signature = "3554:F58A:FF02:0002:33:33:0", .Gate = 1, .Reason = "多个候选接口"};
    tracker_.LogSafetyGateRejection(rejection);
    tracker_.LogSafetyGateRejection(rejection);
    auto lowerCase = rejection;
    lowerCase.Signature = "3554:f58a:ff02:0002:33:33:0";  // the same signature in other letters
    tracker_.LogSafetyGateRejection(lowerCase);
    auto otherGate = rejection;
    otherGate.Gate = 3;
    tracker_.LogSafetyGateRejection(otherGate);
    ASSERT_EQ(log_.Lines, (std::vector<std::string>{"安全门 1 拦截 3554:F58A:FF02:0002:33:33:0：多个候选接口",
                                                    "安全门 3 拦截 3554:F58A:FF02:0002:33:33:0：多个候选接口"}));

    tracker_.ResetSafetyGateLog();
    tracker_.LogSafetyGateRejection(rejection);
    EXPECT_EQ(log_.Lines.size(), 3u);
}

// A reason holding a device path is replaced entirely by the mask marker, and other reasons are
// cut to 64 characters. In the signature, | becomes a full-width bar and the newline a space, so
// one rejection stays one log line.
TEST_F(TrayEventTrackerTest, MasksRejectionReasonsThatCarryPaths) {
    tracker_.LogSafetyGateRejection({.Signature = "046D:C547:FF00:0002:20:20:0",
                                     .Gate = 3,
                                     .Reason = "首个回复格式错误 \\\\?\\hid#vid_046d&pid_c547"});
    tracker_.LogSafetyGateRejection({.Signature = "a|b\nc", .Gate = 1, .Reason = std::string(100, 'r')});
    ASSERT_EQ(log_.Lines.size(), 2u);
    EXPECT_EQ(log_.Lines[0], "安全门 3 拦截 046D:C547:FF00:0002:20:20:0：[已遮蔽]");
    EXPECT_EQ(log_.Lines[1], "安全门 1 拦截 a｜b c：" + std::string(64, 'r'));
}

// Times are in milliseconds. None is not counted, the first real failure is written at once and
// starts the window at 1000, and later failures only accumulate until the window ends. The summary
// in this case lists Timeout=3 before IoError=1. A forced flush writes pending counts at once.
TEST_F(TrayEventTrackerTest, SummarisesReadFailuresAtMostHourly) {
    constexpr std::int64_t hour = 3'600'000;
    tracker_.FlushReadFailuresIfDue(0, true);  // nothing counted: nothing written, no summary time
    tracker_.RecordReadFailure(ReadIssue::None, 10);
    EXPECT_TRUE(log_.Lines.empty());

    tracker_.RecordReadFailure(ReadIssue::IoError, 1'000);  // the first failure of a run: at once
    ASSERT_EQ(log_.Lines, std::vector<std::string>{"读取失败汇总（近一小时）：IoError=1"});

    tracker_.RecordReadFailure(ReadIssue::IoError, 2'000);
    tracker_.RecordReadFailure(ReadIssue::Timeout, 3'000);
    tracker_.RecordReadFailure(ReadIssue::Timeout, 4'000);
    tracker_.RecordReadFailure(ReadIssue::Timeout, 1'000 + hour - 1);
    tracker_.FlushReadFailuresIfDue(1'000 + hour - 1, false);
    EXPECT_EQ(log_.Lines.size(), 1u);

    // Exactly one hour after the first write, the four counted failures are written.
    tracker_.FlushReadFailuresIfDue(1'000 + hour, false);
    ASSERT_EQ(log_.Lines.size(), 2u);
    EXPECT_EQ(log_.Lines[1], "读取失败汇总（近一小时）：Timeout=3，IoError=1");

    tracker_.RecordReadFailure(ReadIssue::AccessDenied, 1'000 + hour + 5);
    EXPECT_EQ(log_.Lines.size(), 2u);
    tracker_.FlushReadFailuresIfDue(1'000 + hour + 6, true);
    ASSERT_EQ(log_.Lines.size(), 3u);
    EXPECT_EQ(log_.Lines[2], "读取失败汇总（近一小时）：AccessDenied=1");

    // An empty forced flush keeps the last summary time: a failure right after still waits.
    tracker_.FlushReadFailuresIfDue(1'000 + 2 * hour + 10, true);
    // The last summary was at 1000 + hour + 6, so this failure is still 1 ms short of the next
    // hourly write.
    tracker_.RecordReadFailure(ReadIssue::Busy, 1'000 + 2 * hour + 5);
    EXPECT_EQ(log_.Lines.size(), 3u);
}

// The cases treat 0 as off and 1 and 3 as on. Only a switch between off and on is logged, with the
// entry line giving the number and the reason's label; repeats and a change of reason alone write
// nothing.
TEST_F(TrayEventTrackerTest, LogsEnteringAndLeavingGameMode) {
    const DiagnosticGameState off{0, GameDetectionReason::None};
    const DiagnosticGameState on{3, GameDetectionReason::ProcessName};
    const DiagnosticGameState onOther{2, GameDetectionReason::D3dFullscreen};
    tracker_.LogGameMode(off);
    tracker_.LogGameMode(off);
    EXPECT_TRUE(log_.Lines.empty());
    tracker_.LogGameMode(on);
    tracker_.LogGameMode(onOther);  // still active: the reason alone is no change
    tracker_.LogGameMode(off);
    tracker_.LogGameMode(off);
    EXPECT_EQ(log_.Lines, (std::vector<std::string>{"进入游戏模式（通知状态=3，依据=进程名）", "退出游戏模式"}));
}

// A fresh tracker has no earlier state, so an active first state is logged as an entry, while an
// inactive first state is not.
TEST_F(TrayEventTrackerTest, FirstGameModeStateActiveIsLogged) {
    tracker_.LogGameMode({1, GameDetectionReason::Presentation});
    EXPECT_EQ(log_.Lines, std::vector<std::string>{"进入游戏模式（通知状态=1，依据=演示模式）"});
}

// Plain text passes unchanged, a text holding a URL is fully masked, and long text is cut to 80
// characters.
TEST_F(TrayEventTrackerTest, UpdateCheckTextsAreMasked) {
    tracker_.LogUpdateCheck("国内镜像 发现新版本 0.2.29");
    tracker_.LogUpdateCheck("下载失败 https://example.com/setup.exe");
    tracker_.LogUpdateCheck(std::string(100, 'x'));
    ASSERT_EQ(log_.Lines.size(), 3u);
    EXPECT_EQ(log_.Lines[0], "检查更新：国内镜像 发现新版本 0.2.29");
    EXPECT_EQ(log_.Lines[1], "检查更新：[已遮蔽]");
    EXPECT_EQ(log_.Lines[2], "检查更新：" + std::string(80, 'x'));
}

// Eight threads each log 50 rejections spread over ten signatures and record 50 Timeout failures.
// Exactly ten rejection lines show that each signature is logged once even under contention.
TEST(TrayEventTracker, RejectionsFromManyThreadsAreLoggedOnce) {
    LogLines log;
    TrayEventTracker tracker(log.Sink());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&tracker, t] {
            for (int i = 0; i < 50; ++i) {
                tracker.LogSafetyGateRejection({.Signature = "SIG" + std::to_string(i % 10), .Gate = 1, .Reason = "r"});
                // All times stay below 800 ms, inside the first hour, so apart from the immediate
                // first line everything waits for the forced flush.
                tracker.RecordReadFailure(ReadIssue::Timeout, t * 100 + i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::size_t rejectionLines = 0;
    for (const auto& line : log.Lines) rejectionLines += line.starts_with("安全门") ? 1 : 0;
    EXPECT_EQ(rejectionLines, 10u);
    tracker.FlushReadFailuresIfDue(0, true);
    int summarised = 0;
    for (const auto& line : log.Lines) {
        // std::stoi reads the digits after Timeout= and stops at the next separator. The immediate
        // line and the flushed summary must add up to 8 × 50 = 400, so no failure is lost or
        // counted twice.
        if (const auto at = line.find("Timeout="); at != std::string::npos) summarised += std::stoi(line.substr(at + 8));
    }
    EXPECT_EQ(summarised, 400);
}

}  // namespace
}  // namespace Tovra::Tray
