/*
 * Drives DeviceTopologyCache with a scripted scanner and a registry holding one adapter that
 * claims vendor 0xACE1. The fixture's scanner counts calls in scans_, throws once when failNext_
 * is set, and otherwise returns whatever Machine() last stored. Each test sets the machine, calls
 * Invalidate when it wants a fresh scan, and reads the snapshot GetOrScan returns. Together they
 * pin when a scan is reused, how receiver changes are measured against the last complete scan, how
 * failures and cancellation leave the cache, which unclaimed collections count as unknown, and
 * that concurrent callers share one scan.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/Errors.h"
#include "core/adapters/DeviceTopologyCache.h"
#include "core/adapters/SafetyGateStore.h"
#include "tests/support/Printers.h"

namespace Tovra::Core::Adapters {
namespace {

// Claims every collection of its vendor, one target per collection.
class ClaimingAdapter final : public IDeviceAdapter {
public:
    explicit ClaimingAdapter(std::uint16_t vendorId) : vendorId_(vendorId) {}
    // Builds one target per matching collection, in inventory order. Each id is claim: plus the
    // receiver id, so two collections of one receiver get equal ids.
    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override {
        std::vector<DeviceTarget> targets;
        for (const auto& collection : inventory.Hid)
            if (collection.VendorId == vendorId_) {
                DeviceTarget target;
                target.Device.Id = "claim:";
                target.Device.Id += collection.ReceiverId;
                target.Endpoint = collection;
                targets.push_back(std::move(target));
            }
        return targets;
    }
    // Returns an empty reading; these tests only exercise detection.
    BatteryReading Read(const DeviceTarget&, const TransportPtr&, const FrameTrace&, std::stop_token) override {
        return {};
    }

private:
    std::uint16_t vendorId_;
};

// Defaults to a vendor page with 20-byte input and output reports on USB. The unknown-signature
// test depends on these values, and page and usage are the knobs that vary a signature.
HidInterface Vendor(std::string receiver, std::string path, std::uint16_t vid, std::uint16_t pid,
                    std::uint16_t page = 0xFF00, std::uint16_t usage = 1) {
    return HidInterface{.ReceiverId = std::move(receiver), .Path = std::move(path), .VendorId = vid, .ProductId = pid,
                        .UsagePage = page, .Usage = usage, .InputLength = 20, .OutputLength = 20, .FeatureLength = 0,
                        .Bus = HidBus::Usb};
}

class TopologyTest : public testing::Test {
protected:
    TopologyTest() {
        registry_ = std::make_shared<AdapterRegistry>(AdapterRegistry::AdapterList{std::make_shared<ClaimingAdapter>(0xACE1)});
        // The lambda reads machine_ and failNext_ when it is called, not when it is built. So a
        // Machine() call after construction takes effect on the next scan.
        cache_ = std::make_unique<DeviceTopologyCache>(registry_, [this](std::stop_token) {
            ++scans_;
            // Clears the flag before throwing, so only one scan fails.
            if (failNext_) {
                failNext_ = false;
                throw DeadlineExceededError();
            }
            return machine_;
        });
    }
    void Machine(std::vector<HidInterface> hid, std::vector<UsbSerialPort> serial = {},
                 std::vector<std::string> warnings = {}) {
        machine_ = DeviceInventory{.Hid = std::move(hid), .Serial = std::move(serial), .Warnings = std::move(warnings)};
    }

    std::shared_ptr<AdapterRegistry> registry_;
    std::unique_ptr<DeviceTopologyCache> cache_;
    DeviceInventory machine_;
    int scans_ = 0;
    bool failNext_ = false;
};

// GetOrScan(false) reuses the stored result. Passing true, or calling Invalidate first, forces a
// scan, which makes three scanner calls in all.
TEST_F(TopologyTest, ReusesTheScanUntilTheGenerationChanges) {
    Machine({Vendor("claimed", "p1", 0xACE1, 1)});
    auto first = cache_->GetOrScan(false, {});
    EXPECT_TRUE(first.Scanned);
    EXPECT_TRUE(first.Changes.empty());  // the first complete scan reports nothing
    ASSERT_EQ(first.Detected.size(), 1u);
    auto second = cache_->GetOrScan(false, {});
    EXPECT_FALSE(second.Scanned);
    EXPECT_EQ(second.Detected, first.Detected);
    EXPECT_EQ(second.Inventory, first.Inventory);
    EXPECT_EQ(scans_, 1);
    EXPECT_TRUE(cache_->GetOrScan(true, {}).Scanned);
    cache_->Invalidate();
    EXPECT_TRUE(cache_->GetOrScan(false, {}).Scanned);
    EXPECT_EQ(scans_, 3);
}

// Each change holds a flag, the vendor and product ids, and a count. A receiver gone from the
// previous complete scan appears with false, and one that comes back appears with true.
TEST_F(TopologyTest, ReportsArrivalsAndRemovals) {
    const auto receiverA = Vendor("A", "a1", 0xACE1, 0x0001);
    auto receiverB = Vendor("B", "b1", 0x1234, 0x0002);
    // This port's hardware id carries a USB vid and pid, so it counts as a receiver. The next
    // port's id has none, so that port never shows in changes.
    const UsbSerialPort sony{.ReceiverId = "S", .Path = "\\\\.\\COM3", .HardwareIds = {"usb\\vid_054c&pid_0e53&rev_0100"}};
    const UsbSerialPort plain{.ReceiverId = "P", .Path = "\\\\.\\COM4", .HardwareIds = {"FTDIBUS\\COMPORT"}};
    Machine({receiverA, receiverB}, {sony, plain});
    cache_->GetOrScan(false, {});

    // B unplugged, the Sony port stays, a collection added to A changes nothing.
    Machine({receiverA, Vendor("a", "a2", 0xACE1, 0x0001, 0xFF01)}, {sony, plain});
    cache_->Invalidate();
    auto snapshot = cache_->GetOrScan(false, {});
    EXPECT_EQ(*snapshot.Changes, (std::vector<ReceiverChange>{{false, 0x1234, 0x0002, 1}}));

    Machine({receiverA, receiverB}, {});
    cache_->Invalidate();
    snapshot = cache_->GetOrScan(false, {});
    // The serial receiver's ids come from its parsed hardware id. In this case the arrival is
    // listed before the removal.
    EXPECT_EQ(*snapshot.Changes, (std::vector<ReceiverChange>{{true, 0x1234, 0x0002, 1}, {false, 0x054C, 0x0E53, 1}}));
}

// A scan with warnings is neither reused nor used as the baseline for changes.
TEST_F(TopologyTest, ScanWithWarningsIsNeverReused) {
    Machine({Vendor("A", "a1", 0xACE1, 1)});
    cache_->GetOrScan(false, {});
    Machine({}, {}, {"枚举 Ports 类失败，访问权限不足（Win32 5）"});
    cache_->Invalidate();
    auto partial = cache_->GetOrScan(false, {});
    EXPECT_TRUE(partial.Scanned);
    EXPECT_TRUE(partial.Changes.empty());  // A is not reported gone on an incomplete scan
    // The warned scan was not stored for reuse, so this call scans again even without Invalidate.
    EXPECT_TRUE(cache_->GetOrScan(false, {}).Scanned);
    Machine({Vendor("A", "a1", 0xACE1, 1)});
    auto complete = cache_->GetOrScan(false, {});
    EXPECT_TRUE(complete.Changes.empty());  // compared with the last complete scan, where A was
    // Once a complete scan is stored, reuse resumes.
    EXPECT_FALSE(cache_->GetOrScan(false, {}).Scanned);
}

TEST_F(TopologyTest, ScannerFailureLeavesTheCacheAsItWas) {
    Machine({Vendor("A", "a1", 0xACE1, 1)});
    cache_->GetOrScan(false, {});
    cache_->Invalidate();
    failNext_ = true;
    // The scanner's own error type reaches the caller, and the cache stays invalidated, so the
    // next call scans again.
    EXPECT_THROW(cache_->GetOrScan(false, {}), DeadlineExceededError);
    EXPECT_TRUE(cache_->GetOrScan(false, {}).Scanned);
    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call ends it with OperationCanceledError.
    EXPECT_THROW(cache_->GetOrScan(false, stop.get_token()), OperationCanceledError);
}

// Only U is an unclaimed USB receiver with a vendor page that is not known to lack a battery, so
// UnknownCount is 1. Its three collections reduce to two distinct signatures. C's foreign
// collection is skipped because C is claimed.
TEST_F(TopologyTest, UnknownVendorCollectionsOfUnclaimedReceivers) {
    auto nonUsb = Vendor("N", "n1", 0x2222, 1);
    nonUsb.Bus = HidBus::NonUsb;
    Machine({
        Vendor("U", "u1", 0x1111, 0x0001),                 // unknown
        Vendor("U", "u2", 0x1111, 0x0001),                 // same signature: one entry
        Vendor("U", "u3", 0x1111, 0x0001, 0xFF01),         // another signature, same receiver
        Vendor("C", "c1", 0xACE1, 0x0001),                 // claimed receiver
        Vendor("C", "c2", 0x9999, 0x0001),                 // on the claimed receiver
        Vendor("D", "d1", 0x3554, 0xF524),                 // never-query pair
        nonUsb,                                            // not an external receiver bus
        Vendor("K", "k1", 0x3333, 0x0001, 0x000C),         // not a vendor page
        Vendor("X", "x1", 0x0B05, 0x1939),                 // known to have no battery
    });
    const auto snapshot = cache_->GetOrScan(false, {});
    EXPECT_EQ(snapshot.UnknownCount, 1);
    ASSERT_EQ(snapshot.Unknowns.size(), 2u);
    // The signature joins vendor, product, page and usage in four-digit hex with the input, output
    // and feature lengths in decimal, here 20, 20 and 0.
    EXPECT_EQ(snapshot.Unknowns[0].Signature, "1111:0001:FF00:0001:20:20:0");
    EXPECT_EQ(snapshot.Unknowns[1].UsagePage, 0xFF01);
    EXPECT_EQ(snapshot.Unknowns[0].InputLength, 20);
    // A reused snapshot carries the same unknowns, in the same order.
    EXPECT_EQ(cache_->GetOrScan(false, {}).Unknowns, snapshot.Unknowns);
}

TEST_F(TopologyTest, ConcurrentCallersShareOneScan) {
    Machine({Vendor("A", "a1", 0xACE1, 1)});
    // Whether the two calls overlap or run one after the other, exactly one runs the scanner and
    // reports Scanned; the other gets the shared result.
    auto first = std::async(std::launch::async, [&] { return cache_->GetOrScan(false, {}); });
    auto second = std::async(std::launch::async, [&] { return cache_->GetOrScan(false, {}); });
    const bool firstScanned = first.get().Scanned;
    const bool secondScanned = second.get().Scanned;
    EXPECT_NE(firstScanned, secondScanned);
    EXPECT_EQ(scans_, 1);
}

TEST(DeviceTopologyCache, KnownBatterylessDevicesAndSerialIds) {
    EXPECT_TRUE(DeviceTopologyCache::IsKnownNonBattery(HidInterface{.VendorId = 0x048D, .ProductId = 0x5702}));
    // A vendor id alone is not enough; the product id must also match.
    EXPECT_FALSE(DeviceTopologyCache::IsKnownNonBattery(HidInterface{.VendorId = 0x048D}));
    using Ids = std::pair<std::uint16_t, std::uint16_t>;
    // ParseSerialVidPid skips entries with no vid and pid and reads the hex ids from the one that
    // has them. A two-digit vendor id yields nullopt.
    EXPECT_EQ(ParseSerialVidPid({"FTDIBUS\\X", "usb\\vid_054c&pid_0e53&rev_0100"}), Ids(0x054C, 0x0E53));
    EXPECT_EQ(ParseSerialVidPid({"USB\\VID_12&PID_0001"}), std::nullopt);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
