/*
 * Checks the static tables behind DeviceCatalog, which are looked up by a vendor and product id
 * pair. The tests cover catalogued rows and never-query rows, the order of rows and which row wins
 * when a key repeats, how HID and serial endpoints are judged by their ids, and how VID_/PID_ text
 * is parsed. They also cover the verification tier shown for a device identity and its label, how
 * the two per-vendor lookup tables agree with the catalogued rows, and the printed text forms.
 * Every lookup is a static call on DeviceCatalog, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/DeviceCatalog.h"
#include "tests/support/Printers.h"

namespace Tovra::Core {
namespace {

// Gives a typed empty id, so a missing vendor or product id can be passed to the lookups that take
// optional ids.
std::optional<std::uint16_t> None() { return std::nullopt; }

// Each written row must be found by its exact pair and carry the expected model, family, kind,
// tier and adapter prefix.
TEST(DeviceCatalog, FindsWrittenRowsOfEveryTable) {
    struct Case {
        std::uint16_t Vid, Pid;
        const char* Model;
        const char* Family;
        DeviceKind Kind;
        VerificationTier Tier;
        const char* Prefix;
    };
    const Case cases[] = {
        {0x054C, 0x0E53, "Sony INZONE H9（一代接收器）", "Sony INZONE 串口", DeviceKind::Headset,
         VerificationTier::HardwareVerified, "inzone-h9:"},
        {0x33E4, 0x6817, "G-Wolves HSK Pro 2.0 8K", "XVI-NEW", DeviceKind::Mouse, VerificationTier::FamilyInferred,
         "mouse:"},
        {0x373B, 0x11DB, "ATK A9 Pro Max 2.0 NK（另一候选）", "BitMouse", DeviceKind::Mouse, VerificationTier::DocsOnly,
         "mouse:"},
        {0x33E4, 0x3917, "G-Wolves VUK", "XVI-OLD", DeviceKind::Mouse, VerificationTier::DocsOnly, "mouse:"},
        {0x33E4, 0x5903, "G-Wolves HSK Plus ACE", "XVI-OLD", DeviceKind::Mouse, VerificationTier::DocsOnly, "mouse:"},
        {0x046D, 0xC54D, "Logitech LIGHTSPEED 接收器", "Logitech HID++ 2.0", DeviceKind::Other,
         VerificationTier::DocsOnly, "logitech-hidpp:"},
        {0x046D, 0xC548, "Logitech Logi Bolt 接收器", "Logitech HID++ 2.0", DeviceKind::Other,
         VerificationTier::DocsOnly, "logitech-hidpp:"},
        {0x046D, 0xC537, "Logitech Nano 接收器", "Logitech HID++ 1.0 / 2.0", DeviceKind::Other,
         VerificationTier::DocsOnly, "logitech-hidpp:"},
        {0x046D, 0x0B1F, "Logitech G733", "Logitech HID++ 耳机", DeviceKind::Headset, VerificationTier::DocsOnly,
         "logitech-hidpp-direct:"},
        {0x046D, 0x0B1C, "ASTRO A50 Gen 5", "ASTRO Gen 5", DeviceKind::Headset, VerificationTier::DocsOnly,
         "logitech-headset:"},
        {0x1532, 0x0528, "Razer BlackShark V2 Pro (2020)", "Razer BlackShark 64B Feature", DeviceKind::Headset,
         VerificationTier::DocsOnly, "razer-headset:"},
        {0x1532, 0x0577, "Razer BlackShark V3 Pro", "Razer BlackShark V3 64B", DeviceKind::Headset,
         VerificationTier::HardwareVerified, "razer-headset:"},
        {0x41E4, 0x2001, "MCHOSE K87", "MCHOSE 20B", DeviceKind::Keyboard, VerificationTier::DocsOnly, "mchose-kb:"},
        {0x0B05, 0x1ACE, "ASUS ROG OMNI 接收器", "ASUS ROG OMNI", DeviceKind::Other, VerificationTier::DocsOnly,
         "asus-omni:"},
    };
    for (const auto& c : cases) {
        // Names the model in any failure message, so a mismatch shows which case it came from.
        SCOPED_TRACE(c.Model);
        const auto* entry = DeviceCatalog::FindEntry(c.Vid, c.Pid);
        // An ASSERT inside the loop returns from the whole test, so one missing row hides the
        // checks on every later case.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Model, c.Model);
        EXPECT_EQ(entry->ProtocolFamily, c.Family);
        EXPECT_EQ(entry->Kind, c.Kind);
        EXPECT_EQ(entry->Verification, c.Tier);
        EXPECT_EQ(entry->AdapterPrefix, c.Prefix);
    }
    // VidPid prints both ids as four upper-case hex digits joined by a colon, so 0x054C and 0x0E53
    // print as "054C:0E53".
    const auto* sony = DeviceCatalog::FindEntry(0x054C, 0x0E53);
    EXPECT_EQ(sony->VidPid(), "054C:0E53");
    EXPECT_EQ(sony->VerifiedNote, "Windows 11 实机读到 50%（2026-11-19）");
    EXPECT_EQ(DeviceCatalog::FindEntry(0x1532, 0x0577)->VerifiedNote, "Windows 11 实机读到 96%（2026-11-20）");
    // A row with no hardware note holds an empty optional rather than an empty string.
    EXPECT_EQ(DeviceCatalog::FindEntry(0x046D, 0xC548)->VerifiedNote, std::nullopt);
}

// A lookup hits only when both ids are present and each one is in its own position.
TEST(DeviceCatalog, LookupsNeedBothIds) {
    EXPECT_EQ(DeviceCatalog::FindEntry(0x054C, None()), nullptr);
    EXPECT_EQ(DeviceCatalog::FindEntry(None(), 0x0E53), nullptr);
    EXPECT_EQ(DeviceCatalog::FindEntry(0x0E53, 0x054C), nullptr);  // the pair is not symmetric
    // Never-query rows live apart from catalogue rows: the pair 1532:0528 is catalogued (see the
    // test below), yet it is not found among the disabled paths.
    EXPECT_EQ(DeviceCatalog::FindDisabledPath(None(), 0x052E), nullptr);
    EXPECT_EQ(DeviceCatalog::FindDisabledPath(0x1532, 0x0528), nullptr);
}

TEST(DeviceCatalog, WrittenRowsKeepTheirOrder) {
    // Rows projected from the adapters' tables go between written rows, never before the first fifteen.
    const auto& entries = DeviceCatalog::Entries();
    // Checks only a lower bound on the row count, since projected rows may add to the total.
    ASSERT_GE(entries.size(), 83u);
    EXPECT_EQ(entries.front().VidPid(), "054C:0E53");
    EXPECT_EQ(entries[14].VidPid(), "373B:11DB");
    // Collects, in catalogue order, the pairs of every row under four adapter prefixes, whether
    // the row was written or projected.
    std::vector<std::string> written;
    for (const auto& e : entries)
        if (e.AdapterPrefix == "logitech-hidpp-direct:" || e.AdapterPrefix == "asus-omni:" ||
            e.AdapterPrefix == "mchose-kb:" || e.AdapterPrefix == "razer-headset:")
            written.push_back(e.VidPid());
    const std::vector<std::string> expectedTail{"1532:0528", "1532:0565", "1532:057A", "1532:0577", "41E4:2001",
                                                "0B05:1ACE"};
    ASSERT_GE(written.size(), expectedTail.size());
    // The last six such rows must be exactly the written ones, in their written order.
    EXPECT_EQ(std::vector<std::string>(written.end() - 6, written.end()), expectedTail);
    // 046D:0A66 is not among the written cases, yet it comes before the written 046D:0B1F that
    // shares its prefix, so rows under these prefixes do not all follow the written ones.
    EXPECT_EQ(written.front(), "046D:0A66");
}

TEST(DeviceCatalog, DuplicatedKeysResolveToTheFirstRow) {
    // try_emplace leaves an existing key untouched, so the map keeps a pointer to the first row
    // with each pair.
    std::map<std::uint32_t, const DeviceCatalogEntry*> first;
    for (const auto& e : DeviceCatalog::Entries())
        first.try_emplace((static_cast<std::uint32_t>(e.ProductId) << 16) | e.VendorId, &e);
    for (const auto& [key, entry] : first) {
        SCOPED_TRACE(entry->VidPid());
        // Compares pointers, not values: the lookup must return that very first row, not a later
        // duplicate.
        EXPECT_EQ(DeviceCatalog::FindEntry(entry->VendorId, entry->ProductId), entry);
    }
}

TEST(DeviceCatalog, NeverQueryListSitsBesideCataloguedSiblings) {
    const auto& disabled = DeviceCatalog::DisabledPaths();
    // The never-query list has a fixed size and fixed first and last rows, so any addition or
    // reordering fails this test.
    ASSERT_EQ(disabled.size(), 22u);
    EXPECT_EQ(disabled.front().VidPid(), "3554:F524");
    EXPECT_EQ(disabled.back().VidPid(), "3367:1970");

    // The cable's pair is disabled, while the wireless pair named in its reason stays a normal
    // catalogue row.
    const auto* cable = DeviceCatalog::FindDisabledPath(0x1532, 0x052E);
    ASSERT_NE(cable, nullptr);
    EXPECT_EQ(cable->Reason, "充电线不提供独立电量读取，请保持无线接收器 1532:0528 插入");
    EXPECT_EQ(DeviceCatalog::FindEntry(0x1532, 0x0528)->Model, "Razer BlackShark V2 Pro (2020)");

    const auto* pa = DeviceCatalog::FindDisabledPath(0x1532, 0x0556);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->Reason, "PA 查询序列涉及 0xE1 切换远程模式且 SKU 待核实");
    EXPECT_EQ(DeviceCatalog::FindDisabledPath(0x046D, 0x0B45)->Reason, "当前版本未启用此路径，等待单独实机核对");
}

TEST(DeviceCatalog, JudgesEndpointsByTheirIds) {
    const DisabledDevicePath* row = nullptr;
    // A HID endpoint is judged only by its two numeric ids; the receiver id and the path play no
    // part.
    HidInterface hid{.ReceiverId = "r", .Path = "p", .VendorId = 0x3554, .ProductId = 0xF524};
    EXPECT_TRUE(DeviceCatalog::IsDisabledPath(ReceiverEndpoint(hid), &row));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Reason, "电量应答存在未核实分支");
    // With one id gone the endpoint is not disabled, and the out row is reset to null rather than
    // left holding the earlier match.
    hid.VendorId.reset();
    EXPECT_FALSE(DeviceCatalog::IsDisabledPath(ReceiverEndpoint(hid), &row));
    EXPECT_EQ(row, nullptr);

    struct Case {
        const char* Name;
        std::vector<std::string> HardwareIds;
        const char* DisabledVidPid;  // nullptr: not disabled
    };
    // A serial port is judged by its hardware-id strings, taken in order. An id that cannot be
    // parsed is skipped, and so is an id that parses to a pair not on the list. The first id that
    // parses to a listed pair decides the match, even when a later id is also listed.
    const Case cases[] = {
        {"second id decides", {"FTDIBUS\\COMPORT&VID_0403&PID_6001", "USB\\VID_3554&PID_F524"}, "3554:F524"},
        {"lower case", {"usb\\vid_3554&pid_f524"}, "3554:F524"},
        {"unreadable ids passed over", {"USB\\VID_12", "USB\\VID_ZZZZ&PID_0001", "USB\\VID_1532&PID_052E"}, "1532:052E"},
        {"first listed id wins", {"USB\\VID_1532&PID_0555", "USB\\VID_3554&PID_F524"}, "1532:0555"},
        {"nothing listed", {"USB\\VID_054C&PID_0E53&REV_0100"}, nullptr},
        {"no ids", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        UsbSerialPort port{.ReceiverId = "r", .Path = "\\\\.\\COM3", .HardwareIds = c.HardwareIds};
        // Starts each case from a non-null row, so the check proves the out row is written on both
        // a hit and a miss.
        static const DisabledDevicePath stale{};
        row = &stale;  // must be overwritten
        EXPECT_EQ(DeviceCatalog::IsDisabledPath(ReceiverEndpoint(port), &row), c.DisabledVidPid != nullptr);
        if (c.DisabledVidPid) {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->VidPid(), c.DisabledVidPid);
        } else {
            EXPECT_EQ(row, nullptr);
        }
    }
}

TEST(DeviceCatalog, ParsesUsbVidPid) {
    struct Case {
        const char* Text;
        bool Ok;
        std::uint16_t Vid, Pid;
    };
    // The VID_ and PID_ markers are matched in either case and in either order, and each is
    // followed by exactly four characters. Spaces among those four still parse, so " 54C" reads as
    // 0x054C. Three characters at the end of the text, four spaces, a sign or a non-hex digit all
    // fail.
    const Case cases[] = {
        {"USB\\VID_054C&PID_0E53&REV_0100", true, 0x054C, 0x0E53},
        {"usb\\vid_054c&pid_0e53", true, 0x054C, 0x0E53},
        {"PID_0E53 then VID_054C", true, 0x054C, 0x0E53},
        {"USB\\VID_ 54C&PID_0E5 ", true, 0x054C, 0x0E5},
        {"USB\\VID_054C&PID_0E5", false, 0, 0},
        {"USB\\VID_054C", false, 0, 0},
        {"USB\\VID_ZZZZ&PID_0001", false, 0, 0},
        {"USB\\VID_    &PID_0001", false, 0, 0},
        {"USB\\VID_-54C&PID_0001", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The sentinel 7 shows that both outputs are set on every call: to the parsed ids on
        // success and to zero on failure.
        std::uint16_t vid = 7, pid = 7;
        EXPECT_EQ(DeviceCatalog::TryParseUsbVidPid(c.Text, vid, pid), c.Ok);
        EXPECT_EQ(vid, c.Vid);
        EXPECT_EQ(pid, c.Pid);
    }
}

TEST(DeviceCatalog, VerificationShownForADevice) {
    // Builds an identity from the four fields the tier decision reads.
    auto device = [](std::string id, std::string name, AdaptationSource source, VerificationTier tier) {
        return DeviceIdentity{.Id = std::move(id), .Name = std::move(name), .Source = source, .Verification = tier};
    };
    using enum VerificationTier;
    struct Case {
        const char* Name;
        DeviceIdentity Device;
        VerificationTier Expected;
    };
    // A generic identity keeps DocsOnly even when its model matches a verified row. A tier already
    // above DocsOnly is kept as it is. A catalogue identity at DocsOnly is raised to a row's tier
    // only when the row's adapter prefix starts its id and the row's model equals its name, with
    // case ignored in both comparisons. A matching model under another prefix, or no row at all,
    // leaves DocsOnly.
    const Case cases[] = {
        {"generic stays docs-only", device("inzone-h9:r", "Sony INZONE H9（一代接收器）", AdaptationSource::Generic, DocsOnly),
         DocsOnly},
        {"own tier kept", device("mouse:r", "Unknown", AdaptationSource::Catalog, FamilyInferred), FamilyInferred},
        {"catalog row by prefix and model", device("inzone-h9:r", "Sony INZONE H9（一代接收器）", AdaptationSource::Catalog, DocsOnly),
         HardwareVerified},
        {"ignoring case", device("MOUSE:abc", "g-wolves htx ultra 8k", AdaptationSource::Catalog, DocsOnly),
         HardwareVerified},
        {"model of another adapter", device("ulx:r", "G-Wolves HTX Ultra 8K", AdaptationSource::Catalog, DocsOnly),
         DocsOnly},
        {"no row", device("mouse:r", "Unknown", AdaptationSource::Catalog, DocsOnly), DocsOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DeviceCatalog::GetVerification(c.Device), c.Expected);
    }
}

TEST(DeviceCatalog, TierLabels) {
    EXPECT_EQ(DeviceCatalog::TierLabel(VerificationTier::HardwareVerified), "已实机验证");
    EXPECT_EQ(DeviceCatalog::TierLabel(VerificationTier::FamilyInferred), "同家族推定");
    EXPECT_EQ(DeviceCatalog::TierLabel(VerificationTier::DocsOnly), "仅按资料");
    // An enum value outside the three named tiers falls back to the DocsOnly label.
    EXPECT_EQ(DeviceCatalog::TierLabel(static_cast<VerificationTier>(9)), "仅按资料");
}

TEST(DeviceCatalog, LogitechTablesAgreeWithTheWrittenRows) {
    EXPECT_EQ(DeviceCatalog::LogitechReceiverFamily(0xC545), "LIGHTSPEED");
    EXPECT_EQ(DeviceCatalog::LogitechReceiverFamily(0xC546), std::nullopt);
    EXPECT_EQ(DeviceCatalog::LogitechReceiverFamily(None()), std::nullopt);
    EXPECT_EQ(DeviceCatalog::LogitechHidppHeadset(0x0AF7), std::nullopt);  // a Centurion headset
    EXPECT_EQ(DeviceCatalog::LogitechHidppHeadset(None()), std::nullopt);

    // Every catalogue row with vendor 0x046D and one of these two prefixes must agree with its
    // lookup table.
    int receivers = 0, headsets = 0;
    for (const auto& e : DeviceCatalog::Entries()) {
        if (e.VendorId != 0x046D) continue;
        SCOPED_TRACE(e.VidPid());
        if (e.AdapterPrefix == "logitech-hidpp:") {
            ++receivers;
            const auto family = DeviceCatalog::LogitechReceiverFamily(e.ProductId);
            ASSERT_TRUE(family.has_value());
            // The family name must appear inside the model, except that one family is searched for
            // under a longer spelling.
            EXPECT_NE(e.Model.find(*family == "Bolt" ? "Logi Bolt" : std::string(*family)), std::string::npos);
        } else if (e.AdapterPrefix == "logitech-hidpp-direct:") {
            ++headsets;
            EXPECT_EQ(DeviceCatalog::LogitechHidppHeadset(e.ProductId), e.Model);
        }
    }
    // Fixes how many rows each table yields, so a row added or lost in either table fails here.
    EXPECT_EQ(receivers, 23);
    EXPECT_EQ(headsets, 14);
}

TEST(DeviceCatalog, TextForms) {
    // Prints the fields in declaration order with the ids in decimal (0x41E4 is 16868, 0x2001 is
    // 8193), prints an empty note as nothing after "=", and adds VidPid at the end.
    EXPECT_EQ(ToString(*DeviceCatalog::FindEntry(0x41E4, 0x2001)),
              "DeviceCatalogEntry { VendorId = 16868, ProductId = 8193, Model = MCHOSE K87, ProtocolFamily = MCHOSE 20B, "
              "Kind = Keyboard, Verification = DocsOnly, AdapterPrefix = mchose-kb:, "
              "Source = HaloBattery mchose_kb.py（MIT）, VerifiedNote = , VidPid = 41E4:2001 }");
    EXPECT_EQ(ToString(*DeviceCatalog::FindDisabledPath(0x3554, 0xFB26)),
              "DisabledDevicePath { VendorId = 13652, ProductId = 64294, Model = Delux 鼠标, ProtocolFamily = Compx-OUT, "
              "Reason = 电量应答分支未核实, Source = Control HUB, VidPid = 3554:FB26 }");
}

}  // namespace
}  // namespace Tovra::Core
