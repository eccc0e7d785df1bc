/*
 * Exercises SafetyGateStore: the seven-field signature built from an HidInterface, Block with its
 * rejection record and handlers, Load's filtering of saved entries, the 64-entry cap on snapshots,
 * the 128-entry list of recent rejections, Clear, and handlers that throw or re-enter the store.
 * Version moves only when the blocked set changes, which several tests check after operations that
 * should leave it alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/adapters/SafetyGateStore.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {
namespace {

// Every field but the product id is fixed, so these signatures differ only in their second field;
// FeatureLength is left unset and prints as 0.
HidInterface Collection(std::uint16_t productId = 0xC547) {
    return HidInterface{.ReceiverId = "r", .Path = "p", .VendorId = 0x046D, .ProductId = productId,
                        .UsagePage = 0xFF00, .Usage = 0x0002, .InputLength = 20, .OutputLength = 20};
}

// "r7": built through a stream, as mingw's g++ 12 sees a false overlap in "r" + std::to_string(i).
std::string Reason(unsigned i) {
    std::ostringstream text;
    text << 'r' << i;
    return text.str();
}

TEST(SafetyGateStore, SignatureFormatsAbsentFields) {
    // Vendor, product, usage page and usage print as four upper-case hex digits, and the three
    // lengths as decimal.
    EXPECT_EQ(SafetyGateStore::Signature(Collection()), "046D:C547:FF00:0002:20:20:0");
    auto c = Collection();
    c.VendorId.reset();
    c.Usage.reset();
    c.FeatureLength = 7;
    // A missing optional keeps its place as an empty field, so the signature still has seven
    // fields.
    EXPECT_EQ(SafetyGateStore::Signature(c), ":C547:FF00::20:20:7");
    EXPECT_EQ(SafetyGateStore::Signature(HidInterface{}), "::::0:0:0");
}

TEST(SafetyGateStore, BlocksOnceAndRecordsTheRejection) {
    SafetyGateStore gate;
    std::vector<SafetyGateRejection> raised;
    gate.AddRejectedHandler([&](const SafetyGateRejection& r) { raised.push_back(r); });

    EXPECT_TRUE(gate.Block(Collection(), "首个应答格式错误"));
    // Blocking an already blocked collection returns false, keeps the first reason and raises no
    // second rejection, as the single entry in raised shows.
    EXPECT_FALSE(gate.Block(Collection(), "再次"));
    EXPECT_EQ(gate.Version(), 1u);
    EXPECT_EQ(gate.BlockedCount(), 1);
    // Lookup accepts lower-case hex and returns the stored reason.
    EXPECT_EQ(gate.IsBlocked("046d:c547:ff00:0002:20:20:0"), "首个应答格式错误");
    EXPECT_EQ(gate.IsBlocked("046D:C548:FF00:0002:20:20:0"), std::nullopt);

    // Block records its rejection with Gate 3; RecordRejection takes the gate number from its
    // caller.
    const SafetyGateRejection expected{.Signature = "046D:C547:FF00:0002:20:20:0", .VendorId = 0x046D,
                                       .ProductId = 0xC547, .UsagePage = 0xFF00, .Usage = 0x0002, .Gate = 3,
                                       .Reason = "首个应答格式错误"};
    EXPECT_EQ(gate.RecentRejections(), std::vector<SafetyGateRejection>{expected});
    EXPECT_EQ(raised, std::vector<SafetyGateRejection>{expected});
}

TEST(SafetyGateStore, LoadKeepsOnlyUsableEntries) {
    // Each entry tests one load rule: keys and reasons are trimmed; entries with a blank reason,
    // no vendor, six fields, an over-long length field or an empty key are dropped; the lower-case
    // key and the later upper-case one name the same collection, and the later one wins.
    SafetyGateSnapshot saved{
        {"046d:c547:ff00:0002:20:20:0", "小写键"},
        {"  046D:C548:FF00:0002:20:20:0 ", " 带空白 "},
        {"046D:C549:FF00:0002:20:20:0", "   "},
        {":C547:FF00:0002:20:20:0", "无厂商"},
        {"046D:C547:FF00:0002:20:20", "字段不足"},
        {"046D:C54A:FF00:0002:20:123456:0", "长度过长"},
        {"", "空键"},
        {"046D:C547:FF00:0002:20:20:0", "后者覆盖前者"},
    };
    SafetyGateStore gate(saved);
    // The replacing duplicate counts as loaded last.
    EXPECT_EQ(gate.Snapshot(), (SafetyGateSnapshot{{"046D:C548:FF00:0002:20:20:0", "带空白"},
                                                   {"046D:C547:FF00:0002:20:20:0", "后者覆盖前者"}}));
    // Loading is not a change, so Version stays 0.
    EXPECT_EQ(gate.Version(), 0u);

    SafetyGateSnapshot many;
    // Seventy distinct product ids, 0000 through 0045 in hex.
    for (int i = 0; i < 70; ++i) many.push_back({"1234:" + Hex4(static_cast<unsigned>(i)) + ":FF00:0001:8:8:0", "r"});
    // Load replaces the earlier contents and keeps the first 64 in input order, so 0000 to 003F
    // survive and the last six are dropped.
    gate.Load(many);
    EXPECT_EQ(gate.BlockedCount(), 64);
    EXPECT_EQ(gate.Snapshot().back().first, "1234:003F:FF00:0001:8:8:0");
}

TEST(SafetyGateStore, ACollectionWithoutVendorIdDoesNotSurviveARestart) {
    SafetyGateStore gate;
    auto c = Collection();
    c.VendorId.reset();
    // In memory the collection is blocked even without a vendor id; only Load refuses its saved
    // key, so the block is lost across a restart.
    EXPECT_TRUE(gate.Block(c, "原因"));
    EXPECT_TRUE(gate.IsBlocked(SafetyGateStore::Signature(c)).has_value());
    SafetyGateStore restarted(gate.Snapshot());
    EXPECT_EQ(restarted.BlockedCount(), 0);
}

TEST(SafetyGateStore, SnapshotKeepsTheMostRecentlyBlockedOrSeen) {
    SafetyGateStore gate;
    // Blocks product ids 0 to 69 with reasons r0 to r69, in that order.
    for (unsigned i = 0; i < 70; ++i) gate.Block(Collection(static_cast<std::uint16_t>(i)), Reason(i));
    EXPECT_EQ(gate.BlockedCount(), 70);  // the running store keeps them all
    // Seeing the oldest entry again keeps it among those saved.
    ASSERT_TRUE(gate.IsBlocked(SafetyGateStore::Signature(Collection(0))).has_value());

    // A lookup that finds an entry counts as seeing it. The snapshot keeps the 64 newest by last
    // block or sighting: the order is 1..69 then 0, and its last 64 are 7..69 followed by 0.
    const auto snapshot = gate.Snapshot();
    ASSERT_EQ(snapshot.size(), 64u);
    EXPECT_EQ(snapshot.front().second, "r7");  // 0..6 dropped, then 0 seen again
    EXPECT_EQ(snapshot[snapshot.size() - 2].second, "r69");
    EXPECT_EQ(snapshot.back().second, "r0");  // most recently seen, last
}

TEST(SafetyGateStore, KeepsTheLast128Rejections) {
    SafetyGateStore gate;
    // 129 rejections of one collection: the oldest, r0, falls out and 128 remain; recording
    // rejections alone leaves Version at 0.
    for (unsigned i = 0; i < 129; ++i) gate.RecordRejection(Collection(), 1, Reason(i));
    const auto recent = gate.RecentRejections();
    ASSERT_EQ(recent.size(), 128u);
    EXPECT_EQ(recent.front().Reason, "r1");
    EXPECT_EQ(recent.back().Reason, "r128");
    EXPECT_EQ(gate.Version(), 0u);
}

TEST(SafetyGateStore, ClearReportsWhetherAnythingWasThere) {
    SafetyGateStore gate;
    // Clear on an empty store returns false and leaves Version alone.
    EXPECT_FALSE(gate.Clear());
    EXPECT_EQ(gate.Version(), 0u);

    gate.RecordRejection(Collection(), 1, "歧义");
    // Rejections alone make Clear return true and are emptied, yet Version stays because no block
    // was removed.
    EXPECT_TRUE(gate.Clear());
    EXPECT_EQ(gate.Version(), 0u);
    EXPECT_TRUE(gate.RecentRejections().empty());

    gate.Block(Collection(), "坏应答");
    EXPECT_TRUE(gate.Clear());
    // The block took Version to 1 and Clear, by removing it, to 2.
    EXPECT_EQ(gate.Version(), 2u);
    EXPECT_EQ(gate.BlockedCount(), 0);
    // The sequence counter carries on: a new block is still the most recent.
    gate.Block(Collection(1), "a");
    // New blocks still get sequence numbers above the cleared ones, so the later block is last in
    // the snapshot.
    gate.Block(Collection(2), "b");
    EXPECT_EQ(gate.Snapshot().back().second, "b");
}

TEST(SafetyGateStore, AThrowingHandlerIsContainedAndLogged) {
    std::vector<std::string> log;
    SafetyGateStore gate([&](std::string_view line) { log.emplace_back(line); });
    int later = 0;
    gate.AddRejectedHandler([](const SafetyGateRejection&) { throw std::runtime_error("托盘已关闭"); });
    gate.AddRejectedHandler([&](const SafetyGateRejection&) { ++later; });

    // The first handler throws on both calls; the store catches it, writes one log line per throw
    // and still runs the next handler, so later reaches 2 and the block stands.
    EXPECT_NO_THROW(EXPECT_TRUE(gate.Block(Collection(), "坏应答")));
    EXPECT_NO_THROW(gate.RecordRejection(Collection(), 1, "歧义"));
    EXPECT_EQ(later, 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("托盘已关闭"), std::string::npos);
    EXPECT_EQ(gate.BlockedCount(), 1);
}

TEST(SafetyGateStore, HandlersMayCallBackIntoTheStore) {
    SafetyGateStore gate;
    std::optional<std::string> seen;
    int count = -1;
    gate.AddRejectedHandler([&](const SafetyGateRejection& r) {
        // A handler that calls back in sees the finished change: the block is already visible and
        // the rejection already listed when handlers run.
        seen = gate.IsBlocked(r.Signature);
        count = static_cast<int>(gate.RecentRejections().size());
    });
    gate.Block(Collection(), "坏应答");
    EXPECT_EQ(seen, "坏应答");
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
