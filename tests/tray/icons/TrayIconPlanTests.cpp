/*
 * Tests the tray icon plan, which turns device keys into icon ids and device inputs into icon
 * slots. StableId hashes a key case-insensitively through UpperInvariant. ReserveId resolves hash
 * collisions against a shared ReservedIconIds set. Build produces one slot per device or a single
 * combined slot. The id tests and the reservation test share the key "k88766", whose hash is the
 * top id 65001, so the wraparound check below starts from a known place.
 */
#include <gtest/gtest.h>

#include "tests/tray/TrayPrinters.h"
#include "tray/base/InvariantCase.h"
#include "tray/drawing/Graphics.h"
#include "tray/icons/TrayIconPlan.h"

using namespace Tovra::Tray;
using Tovra::Core::DeviceKind;

// Every key hashes into 2..65001, and case never changes the id. "__single__" is the one key that
// gets id 1, which lies outside the hashed range. Even the empty key has a hashed id.
TEST(TrayIconPlan, StableIds) {
    struct Case { const char* Key; std::uint32_t Id; };
    // FNV-1a over the upper-cased UTF-16 units, mod 65000, + 2.
    const Case cases[] = {
        { "__single__", 1 },
        { "__SINGLE__", 1 },
        { "__Single__", 1 },
        { "logitech:hidpp:1:4082", 50332 },
        { "LOGITECH:HIDPP:1:4082", 50332 },
        { "Razer:DeathAdder V3", 30364 },
        { "sony:054C:0E53", 1257 },
        { "", 11263 },
        { "äbç-mouse", 2560 },  // Latin-1 letters upper-case too
        { "ÄBÇ-MOUSE", 2560 },
        { "мышь", 12398 },      // and Cyrillic
        { "k88766", 65001 },    // the largest id a device can get
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(TrayIconPlan::StableId(c.Key), c.Id);
    }
}

// Only single UTF-16 units are mapped here. Digits, already-upper letters, the division sign and
// CJK stay as they are. Several mappings leave the source block: ÿ becomes Ÿ at U+0178, dotless ı
// becomes plain I, final sigma becomes Σ, and the micro sign becomes Greek capital Mu.
TEST(TrayIconPlan, UpperCasingTable) {
    struct Case { char16_t Lower, Upper; };
    const Case cases[] = {
        { u'a', u'A' }, { u'z', u'Z' }, { u'A', u'A' }, { u'5', u'5' }, { u'\u00E9', u'\u00C9' },
        { u'\u00FF', u'\u0178' }, { u'\u00F7', u'\u00F7' }, { u'\u0101', u'\u0100' }, { u'\u0100', u'\u0100' },
        { u'\u0131', u'I' }, { u'\u03C2', u'\u03A3' }, { u'\u03C9', u'\u03A9' }, { u'\u0451', u'\u0401' },
        { u'\uFF41', u'\uFF21' }, { u'\u4E2D', u'\u4E2D' }, { u'\u00B5', u'\u039C' },
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(UpperInvariant(c.Lower)), static_cast<int>(c.Upper));
}

// "dev-0" and "dev-220" share a hash, so whichever is reserved second moves to the next free id.
// Asking again for a key already held returns that key's id rather than probing on.
TEST(TrayIconPlan, ReservedIdsCollideForwardAndStay) {
    ReservedIconIds reserved;
    ASSERT_EQ(TrayIconPlan::StableId("dev-0"), TrayIconPlan::StableId("dev-220"));
    EXPECT_EQ(TrayIconPlan::ReserveId("dev-0", reserved), 691u);
    EXPECT_EQ(TrayIconPlan::ReserveId("dev-220", reserved), 692u);
    EXPECT_EQ(TrayIconPlan::ReserveId("DEV-0", reserved), 691u);  // case-insensitive key
    EXPECT_EQ(TrayIconPlan::ReserveId("dev-220", reserved), 692u);

    // From 0xFFFF the search wraps to 2.
    for (std::uint32_t id = 65001; id <= 0xFFFF; ++id) reserved.Held.insert(id);
    // With 65001..0xFFFF all held, the probe from 65001 runs off the top and wraps to 2, never to
    // 1.
    EXPECT_EQ(TrayIconPlan::ReserveId("k88766", reserved), 2u);
    // Id 1 is not taken by the wrapped search above, so "__single__" still receives it.
    EXPECT_EQ(TrayIconPlan::ReserveId("__single__", reserved), 1u);

    ReservedIconIds full;
    for (std::uint32_t id = 1; id <= 0xFFFF; ++id) full.Held.insert(id);
    // Once every id from 1 to 0xFFFF is held, a new key has nowhere to go and ReserveId throws.
    EXPECT_THROW(TrayIconPlan::ReserveId("one more", full), InvalidOperationError);
}

namespace {
IconAppearance Appearance(int percentage, DeviceKind kind) {
    return IconAppearance{ .Percentage = percentage, .FillInk = { 0xFFFFFF, 255 }, .Kind = kind, .DimInk = { 0xFFFFFF, 71 } };
}
// This is the appearance of the placeholder slot shown when there are no devices.
const IconAppearance Empty{ .Tone = BatteryTone::Idle, .FillInk = { 0xF3F3F3, 140 }, .DimInk = { 0xFFFFFF, 71 } };

// The mouse sits at 20 % and the keyboard at 90 %, so in lowest-battery mode the mouse must win.
TrayIconInputs TwoDevices(bool lowest) {
    return TrayIconInputs{
        .Devices = { { "mouse-1", Appearance(20, DeviceKind::Mouse), "鼠标 20%" },
                     { "kbd-1", Appearance(90, DeviceKind::Keyboard), "键盘 90%" } },
        .LowestBattery = lowest,
        .CombinedTooltip = "鼠标 20% · 键盘 90%",
        .EmptyAppearance = Empty,
    };
}
}  // namespace

TEST(TrayIconPlan, SlotsPerModeAndDevices) {
    const auto perDevice = TrayIconPlan::Build(TwoDevices(false), false, true);
    ASSERT_EQ(perDevice.size(), 2u);
    // In per-device mode a slot's key and device id are both the device key, and it keeps that
    // device's own tooltip.
    EXPECT_EQ(perDevice[0], (TrayIconSlot{ "mouse-1", "mouse-1", Appearance(20, DeviceKind::Mouse), "鼠标 20%" }));
    EXPECT_EQ(perDevice[1].Key, "kbd-1");

    const auto lowest = TrayIconPlan::Build(TwoDevices(true), false, true);
    ASSERT_EQ(lowest.size(), 1u);
    // Lowest-battery mode collapses to one "__single__" slot that shows the lowest device but uses
    // the combined tooltip.
    EXPECT_EQ(lowest[0], (TrayIconSlot{ "__single__", "mouse-1", Appearance(20, DeviceKind::Mouse), "鼠标 20% · 键盘 90%" }));

    for (bool mode : { false, true }) {
        // With no devices, both modes yield one placeholder slot with no device and a fixed
        // tooltip; CombinedTooltip is ignored.
        TrayIconInputs none{ .LowestBattery = mode, .CombinedTooltip = "unused", .EmptyAppearance = Empty };
        const auto slots = TrayIconPlan::Build(none, false, true);
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(slots[0], (TrayIconSlot{ "__single__", std::nullopt, Empty, "Tovra · 点击打开面板" }));
    }

    // When the second argument is true, tooltips come out empty, even for the placeholder.
    const auto quiet = TrayIconPlan::Build(TwoDevices(false), true, true);
    EXPECT_EQ(quiet[0].Tooltip, "");
    EXPECT_EQ(TrayIconPlan::Build(TrayIconInputs{}, true, true)[0].Tooltip, "");
    // When the third argument is false, no slots are produced at all.
    EXPECT_TRUE(TrayIconPlan::Build(TwoDevices(false), false, false).empty());
}
