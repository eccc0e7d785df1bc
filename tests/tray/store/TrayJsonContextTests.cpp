/*
 * Tests that TrayJsonContext writes tray settings and state as exact JSON text and reads that text
 * back into equal records. SmallState is the shared fixture: its written form must match a golden
 * file byte for byte, and that file must read back to the same record. The round-trip tests write,
 * read and rewrite records full of edge values, and require identical bytes the second time. The
 * table-driven tests cover real formatting, ISO 8601 timestamp parsing and formatting, and the
 * malformed inputs that must throw JsonParseError. kBeijing supplies the zone for timestamps that
 * carry no offset.
 */
#include "tray/store/TrayJsonContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/tray/store/GoldenFiles.h"

using namespace Tovra::Tray;
using namespace std::chrono;
using Tovra::Core::DateTimeOffset;
using Tovra::Core::Ticks;

namespace {

// Zone 480 minutes east of UTC; a timestamp without an offset is read as local time here, so
// "2026-03-01T16:30:00" becomes 08:30 UTC with offset 480.
const FixedTimeZone kBeijing(8 * 60);

// Extra ticks add sub-second precision: one tick prints as ".0000001", so 5'000'000 ticks is the
// half second in "08:30:00.5".
DateTimeOffset Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ticks = 0) {
    return DateTimeOffset::FromUtc(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) +
                                   Ticks(ticks));
}

// Removes every carriage return and leaves all other whitespace, turning CRLF line ends into LF.
std::string Lf(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Fills each of the six state members with non-ASCII names, an escaped quote, a backslash in a
// receiver signature and reals that print in exponent form (0.00001 as "1E-05", 1.5e20 as
// "1.5E+20"), so the golden file exercises most writer paths.
TrayState SmallState() {
    const DateTimeOffset readAt = Utc(2026, 3, 1, 8, 30, 0, 5'000'000);
    Tovra::Core::DeviceIdentity device{.Id = "mouse:R1", .Name = "鼠标 \"Pro\"", .Kind = Tovra::Core::DeviceKind::Mouse,
                                       .Verification = Tovra::Core::VerificationTier::FamilyInferred,
                                       .SourceLabel = "2.4G 接收器"};
    TrayState state;
    state.Readings.Set("mouse:R1", SavedBattery{device, 80, false, readAt, true});
    // A default reminder and one with a due time must both survive as separate entries.
    state.Reminders.Set("mouse:R1", SavedReminder{});
    state.Reminders.Set("predict|mouse:R1", SavedReminder{Utc(2026, 3, 1, 9, 30, 0)});
    state.RemovedOfflineDevices = {"ext:old"};
    state.History.Set("mouse:R1", SavedDeviceHistory{Utc(2026, 2, 1, 0, 0, 0), readAt,
                                                     {{readAt, 80, false, Tovra::Core::ChargingState::Charging}}});
    state.BlockedReceivers = {{"HID\\VID_1234&PID_5678", "两个候选集合"}};
    state.Runtime.Set("mouse:R1", SavedRuntimeEstimate{
                                      .LearnedPercent = 12.0, .LearnedHours = 0.1, .ShiftDirection = -1,
                                      .ShiftPercent = 0.00001, .ShiftHours = 1.5e20, .MinStep = 5,
                                      .Segment = SavedRuntimeSegment{.Level = 80, .Hours = 2.25, .LastOnlineAt = readAt,
                                                                     .Paused = true},
                                      .UsageDay = "2026-03-01", .UsageTodayHours = 1.5, .UsageDailyHours = 3,
                                      .UsageDays = 7, .ChargePercent = std::vector<double>{10, 20, 30, 40}});
    return state;
}

}  // namespace

// The empty-state text pins the format: CRLF line ends, two-space indent, six members in a fixed
// order, empty maps as {} and the list as [], and no trailing newline.
TEST(TrayJsonContext, WritesTheGoldenFiles) {
    EXPECT_EQ(TrayJsonContext::WriteSettings(TraySettings{}), ReadGoldenFile("default-config.json"));
    EXPECT_EQ(TrayJsonContext::WriteState(SmallState()), ReadGoldenFile("small-state.json"));
    EXPECT_EQ(TrayJsonContext::WriteState(TrayState{}),
              "{\r\n  \"readings\": {},\r\n  \"reminders\": {},\r\n  \"removedOfflineDevices\": [],\r\n"
              "  \"history\": {},\r\n  \"blockedReceivers\": {},\r\n  \"runtime\": {}\r\n}");
}

// Reading is the inverse of writing for this record, given the same zone.
TEST(TrayJsonContext, GoldenStateReadsBackAsTheRecord) {
    EXPECT_EQ(TrayJsonContext::ReadState(ReadGoldenFile("small-state.json"), kBeijing), SmallState());
    // The same content with LF line ends and no indentation is the same record.
    EXPECT_EQ(TrayJsonContext::ReadState(Lf(ReadGoldenFile("small-state.json")), kBeijing), SmallState());
}

TEST(TrayJsonContext, RoundTripsEveryRecordWithHardValues) {
    TrayState state = SmallState();
    // Identity carrying control characters, quote, backslash, slash, HTML-sensitive characters, a
    // line separator and a kind given as the raw integer 7.
    Tovra::Core::DeviceIdentity odd{.Id = "ext:\xF0\x9F\x98\x80", .Name = "控制\x01\t\"\\/&'+<>`\u2028 😀",
                                    .Kind = static_cast<Tovra::Core::DeviceKind>(7),
                                    .Connection = Tovra::Core::DeviceConnection::Bluetooth,
                                    .UsesPassiveBatteryReports = true, .NameFromHidpp = true,
                                    .BluetoothContainerKey = "bluetooth:{ABC}"};
    // Keys differing only in case ("EXT:" and "ext:") must stay two entries; this one has the
    // earliest date at offset 0 and percentage -1.
    state.Readings.Set("EXT:😀", SavedBattery{odd, -1, true, DateTimeOffset{Utc(1, 1, 1, 0, 0, 0).Utc, 0}});
    // No device, 101 percent and the last tick of year 9999 must all round-trip unchanged.
    state.Readings.Set("ext:😀", SavedBattery{std::nullopt, 101, false, Utc(9999, 12, 31, 23, 59, 59, 9'999'999)});
    state.Reminders.Set("full|ext:😀", SavedReminder{DateTimeOffset{Utc(2026, 6, 1, 12, 0, 0).Utc, -(9 * 60 + 30)}});
    state.History.Set("ext:😀", SavedDeviceHistory{DateTimeOffset{Utc(2026, 1, 1, 0, 0, 0).Utc, 14 * 60}, std::nullopt,
                                                  {}});
    const double extremes[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::min(), 123456789012345.0, 1e15, 0.1 + 0.2, -0.0};
    // INT32_MIN and INT32_MAX test the integer limits, while an empty string and an empty vector
    // must read back as present but empty.
    SavedRuntimeEstimate e{.LearnedPercent = extremes[0], .LearnedHours = extremes[1], .ShiftDirection = INT32_MIN,
                           .ShiftPercent = extremes[2], .ShiftHours = extremes[3], .MinStep = INT32_MAX,
                           .LearnedAt = Utc(2000, 2, 29, 1, 2, 3, 1),
                           .Segment = SavedRuntimeSegment{.Level = 3, .EdgePercent = -7, .EdgeHours = extremes[4],
                                                          .Hours = extremes[5], .Paused = true, .LongGap = true,
                                                          .PendingRise = true, .Estimated = true,
                                                          .SettleUntil = Utc(2026, 1, 2, 3, 4, 5), .ChunkPercent = extremes[6],
                                                          .ChunkHours = 1e-300},
                           .UsageDay = "", .ChargeHours = std::vector<double>{}, .ChargeLearnedAt = Utc(2026, 1, 1, 0, 0, 0),
                           .ChargeSegment = SavedChargeSegment{.Level = 1, .EdgePercent = 2, .EdgeHours = 3, .Hours = 4,
                                                               .Paused = true}};
    state.Runtime.Set("ext:😀", e);
    // A receiver signature containing a newline, paired with an empty reason.
    state.BlockedReceivers.emplace_back("sig\n2", "");

    const std::string bytes = TrayJsonContext::WriteState(state);
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << "written files are pure ASCII";
    const auto read = TrayJsonContext::ReadState(bytes, kBeijing);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, state);
    EXPECT_EQ(read->Reminders.Find("full|ext:😀")->Due->OffsetMinutes, -(9 * 60 + 30));
    EXPECT_TRUE(std::signbit(read->Runtime.Find("ext:😀")->Segment->ChunkPercent));
    // Writing is deterministic: the read-back record produces exactly the same bytes.
    EXPECT_EQ(TrayJsonContext::WriteState(*read), bytes) << "equal content gives identical bytes";

    TraySettings settings;
    settings.TaskbarColor = static_cast<TaskbarStripColorScheme>(42);
    settings.Theme = ThemeMode::Dark;
    settings.AutoCheckUpdates = false;
    settings.WelcomeShown = true;
    settings.DeviceAliases.Set("mouse:1", "我的 😀 \"鼠标\"");
    settings.DeviceThresholds.Set("mouse:1", 20);
    settings.GameProcessNames = {"游戏", "a+b"};
    settings.HiddenDeviceIds = {"x"};
    settings.TrayExcludedDeviceIds = {"y", "z"};
    const std::string settingsBytes = TrayJsonContext::WriteSettings(settings);
    EXPECT_NE(settingsBytes.find("\"taskbarColor\": 42,"), std::string::npos);
    auto settingsRead = TrayJsonContext::ReadSettings(settingsBytes);
    ASSERT_TRUE(settingsRead.has_value());
    EXPECT_EQ(*settingsRead, settings);
    EXPECT_EQ(TrayJsonContext::WriteSettings(*settingsRead), settingsBytes);
}

TEST(TrayJsonContext, BrokenUtf8AndUnpairedSurrogatesAreWrittenAsReplacementCharacters) {
    TraySettings settings;
    settings.DeviceAliases.Set("k\xED\xA0\x80", "a\xED\xB0\x80" "b\xC3");  // surrogates as Windows names carry them
    const std::string bytes = TrayJsonContext::WriteSettings(settings);
    EXPECT_NE(bytes.find("\"k\\uFFFD\": \"a\\uFFFDb\\uFFFD\""), std::string::npos) << bytes;
    const auto read = TrayJsonContext::ReadSettings(bytes);
    ASSERT_TRUE(read.has_value());
    // The escapes read back as U+FFFD in UTF-8, in both key and value.
    EXPECT_EQ(*read->DeviceAliases.Find("k\uFFFD"), "a\uFFFDb\uFFFD");
    // A lone surrogate escape from another writer reads as U+FFFD; a proper pair as its character.
    const auto pair = TrayJsonContext::ReadSettings(R"({"deviceAliases": {"a": "\ud83d\ude00\ud800x\udc00"}})");
    // The escaped pair joins into one character, while the lone high escape before x and the lone
    // low escape after it each become U+FFFD.
    EXPECT_EQ(*pair->DeviceAliases.Find("a"), "😀\uFFFDx\uFFFD");
}

struct RealCase {
    double Value;
    const char* Text;
};

TEST(TrayJsonContext, WritesRealsInTheirShortestForm) {
    // Shortest round-trip digits are used, in decimal form for decimal exponents from -4 to 14.
    // Outside that range an uppercase E, an explicit sign and at least two exponent digits are
    // used: 0.0001 stays decimal but 0.00001 is "1E-05", and 1e14 stays decimal but 1e15 is
    // "1E+15".
    const RealCase cases[] = {{12.0, "12"},       {0.1, "0.1"},          {0.00001, "1E-05"},   {0.0001, "0.0001"},
                              {1e15, "1E+15"},     {1e14, "100000000000000"}, {1.5e20, "1.5E+20"}, {-2.5, "-2.5"},
                              {0.0, "0"},          {-0.0, "-0"},          {1e-300, "1E-300"},   {5e-324, "5E-324"},
                              {0.1 + 0.2, "0.30000000000000004"}, {123456.789, "123456.789"},
                              {1.7976931348623157e308, "1.7976931348623157E+308"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FormatReal(c.Value), c.Text);
    }
    // Non-finite values have no JSON form, so formatting throws JsonWriteError instead of
    // producing text.
    EXPECT_THROW(FormatReal(std::numeric_limits<double>::infinity()), JsonWriteError);
    EXPECT_THROW(FormatReal(std::nan("")), JsonWriteError);
}

// One non-finite real anywhere, whether in a scalar member or inside a vector, makes the whole
// write throw.
TEST(TrayJsonContext, AStateWithANonFiniteRealCannotBeWritten) {
    TrayState state;
    state.Runtime.Set("a", SavedRuntimeEstimate{.LearnedHours = std::numeric_limits<double>::infinity()});
    EXPECT_THROW(TrayJsonContext::WriteState(state), JsonWriteError);
    state.Runtime.Set("a", SavedRuntimeEstimate{.ChargePercent = std::vector<double>{1, std::nan("")}});
    EXPECT_THROW(TrayJsonContext::WriteState(state), JsonWriteError);
}

struct TimestampCase {
    const char* Text;
    std::optional<DateTimeOffset> Expected;
};

TEST(TrayJsonContext, ReadsIso8601Timestamps) {
    const TimestampCase cases[] = {
        {"2026-03-01T08:30:00.5+00:00", Utc(2026, 3, 1, 8, 30, 0, 5'000'000)},
        {"2026-03-01T08:30:00Z", Utc(2026, 3, 1, 8, 30, 0)},
        {"2026-03-01T16:30:00+08:00", Utc(2026, 3, 1, 8, 30, 0)},
        {"2026-03-01T08:30+00:00", Utc(2026, 3, 1, 8, 30, 0)},
        {"2026-03-01T08:30:00.123456789Z", Utc(2026, 3, 1, 8, 30, 0, 1'234'567)},
        {"2026-03-01T16:30:00", Utc(2026, 3, 1, 8, 30, 0)},  // local time of the zone (UTC+8)
        {"2026-03-01", Utc(2026, 2, 28, 16, 0, 0)},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T08:30:00+15:00", std::nullopt},
        {"2026-03-01T08:30:00.Z", std::nullopt},
        {"2026-03-01 08:30:00Z", std::nullopt},
        {"0001-01-01T00:00:00+01:00", std::nullopt},  // before the year 1 in UTC
        {"9999-12-31T23:59:59-01:00", std::nullopt},
        {"26-03-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TrayJsonContext::ParseTimestamp(c.Text, kBeijing), c.Expected);
    }
    // The zone's offset is kept on the result, not just used to convert.
    EXPECT_EQ(TrayJsonContext::ParseTimestamp("2026-03-01T16:30:00", kBeijing)->OffsetMinutes, 480);
    // The local clock for the offset is printed: 08:30 UTC at -300 minutes is 03:30-05:00.
    EXPECT_EQ(FormatTimestamp(DateTimeOffset{Utc(2026, 3, 1, 8, 30, 0).Utc, -300}), "2026-03-01T03:30:00-05:00");
    EXPECT_EQ(FormatTimestamp(Utc(2026, 3, 1, 8, 30, 0, 1)), "2026-03-01T08:30:00.0000001+00:00");
    // With no sub-second ticks the fraction is left out entirely.
    EXPECT_EQ(FormatTimestamp(TrayJsonContext::ZeroTimestamp()), "0001-01-01T00:00:00+00:00");
}

// A timestamp is a string like any other in the file: its offset's plus sign is escaped.
TEST(TrayJsonContext, WritesTimestampsEscapedAsEveryString) {
    JsonWriter writer;
    writer.BeginArray();
    writer.Timestamp(DateTimeOffset{Utc(2026, 3, 1, 8, 30, 0).Utc, 8 * 60});
    writer.Timestamp(DateTimeOffset{Utc(2026, 3, 1, 8, 30, 0).Utc, -300});
    writer.EndArray();
    EXPECT_EQ(writer.Take(), "[\r\n  \"2026-03-01T16:30:00\\u002B08:00\",\r\n  \"2026-03-01T03:30:00-05:00\"\r\n]");
}

TEST(TrayJsonContext, SettingsMembersReadAsTheFileSays) {
    // Members absent from "{}" take zero, false or empty values, but AutoCheckUpdates stays unset,
    // so its absence can be told apart.
    const auto empty = TrayJsonContext::ReadSettings("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->PollSeconds, 0);
    EXPECT_EQ(empty->LowBatteryThreshold, 0);
    EXPECT_FALSE(empty->ShowBluetoothDevices);
    EXPECT_FALSE(empty->GameSilent);
    EXPECT_FALSE(empty->AutoCheckUpdates.has_value());
    EXPECT_TRUE(empty->DeviceAliases.empty());
    // A null root, even with surrounding whitespace, gives nullopt rather than an exception.
    EXPECT_EQ(TrayJsonContext::ReadSettings("null"), std::nullopt);
    EXPECT_EQ(TrayJsonContext::ReadSettings(" \r\n null \t"), std::nullopt);

    // Theme is accepted as a case-insensitive trimmed name, as a numeric string or as a bare
    // number, and with duplicate members the last one wins.
    const char* darkThemes[] = {R"({"theme": "dark"})", R"({"theme": "  Dark\t"})", R"({"theme": "2"})",
                                R"({"theme": 2})", R"({"theme": "Light", "theme": "Dark"})"};
    for (const char* text : darkThemes) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TrayJsonContext::ReadSettings(text)->Theme, ThemeMode::Dark);
    }
    // A number with no named value is kept as it is, unlike an unknown name, which throws.
    EXPECT_EQ(TrayJsonContext::ReadSettings(R"({"theme": 9})")->Theme, static_cast<ThemeMode>(9));
    // Member names are case-sensitive: "DisplayLocation" and "autoUpdateEnabled" set nothing, and
    // unknown members are skipped whatever their value, including nested arrays.
    const auto skipped = TrayJsonContext::ReadSettings(
        R"({"DisplayLocation": "TrayIcons", "autoUpdateEnabled": false, "gameEntryReminderEnabled": [1, {"x": null}]})");
    EXPECT_EQ(skipped->DisplayLocation, TrayDisplayLocation::Taskbar);
    EXPECT_FALSE(skipped->AutoCheckUpdates.has_value());
    // Alias keys are case-sensitive; a repeated "A" replaces its earlier value, and a null alias
    // reads as an empty string, leaving three entries.
    const auto maps = TrayJsonContext::ReadSettings(
        R"({"deviceAliases": {"A": "x", "a": "y", "A": "z", "n": null}, "deviceThresholds": {"A": 10, "a": 20}})");
    ASSERT_EQ(maps->DeviceAliases.size(), 3u);
    EXPECT_EQ(*maps->DeviceAliases.Find("A"), "z");
    EXPECT_EQ(*maps->DeviceAliases.Find("a"), "y");
    EXPECT_EQ(*maps->DeviceAliases.Find("n"), "");
    EXPECT_EQ(maps->DeviceThresholds.size(), 2u);
    EXPECT_TRUE(TrayJsonContext::ReadSettings("\xEF\xBB\xBF{\"pollSeconds\": 30}").has_value());
    const std::string written = TrayJsonContext::WriteSettings(TraySettings{});
    // Default settings contain no member name with "Enabled", so none of the skipped names above
    // are ever written.
    EXPECT_EQ(written.find("Enabled"), std::string::npos);
}

TEST(TrayJsonContext, StateMembersReadAsTheFileSays) {
    // An empty object reads as the default state.
    const auto empty = TrayJsonContext::ReadState("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TrayState{});
    // Null for a whole map gives it empty, and a null reminder entry is dropped. A null list
    // element reads as "". A repeated receiver key keeps its first position but takes the last
    // value, so "s" comes first with "2".
    const auto nulls = TrayJsonContext::ReadState(
        R"({"readings": null, "reminders": {"a": null}, "removedOfflineDevices": [null, "x"], "history": null,
            "blockedReceivers": {"s": null, "t": "1", "s": "2"}, "runtime": null})");
    ASSERT_TRUE(nulls);
    EXPECT_TRUE(nulls->Reminders.empty());
    EXPECT_EQ(nulls->RemovedOfflineDevices, (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(nulls->BlockedReceivers, (BlockedReceiverList{{"s", "2"}, {"t", "1"}}));

    // An empty device object takes defaults (Mouse, DocsOnly, zero read time, not charging), while
    // a null device leaves Device unset.
    const auto reading = TrayJsonContext::ReadState(R"({"readings": {"a": {"device": {}}, "A": {"device": null}}})");
    ASSERT_EQ(reading->Readings.size(), 2u);
    const SavedBattery& a = *reading->Readings.Find("a");
    EXPECT_EQ(a.Device->Kind, Tovra::Core::DeviceKind::Mouse);
    EXPECT_EQ(a.Device->Verification, Tovra::Core::VerificationTier::DocsOnly);
    EXPECT_EQ(a.ReadAt, TrayJsonContext::ZeroTimestamp());
    EXPECT_FALSE(a.WasChargingOrFull);
    EXPECT_FALSE(reading->Readings.Find("A")->Device.has_value());

    const auto kind = TrayJsonContext::ReadState(R"({"readings": {"a": {"device": {"kind": 7}}}})");
    EXPECT_EQ(kind->Readings.Find("a")->Device->Kind, static_cast<Tovra::Core::DeviceKind>(7));
    // Reals beyond double range read as plus or minus infinity and underflow reads as 0, instead
    // of failing.
    const auto huge = TrayJsonContext::ReadState(
        R"({"runtime": {"a": {"learnedHours": 5, "learnedPercent": 1e400, "shiftPercent": -1e400, "shiftHours": 1e-400}}})");
    const SavedRuntimeEstimate& e = *huge->Runtime.Find("a");
    EXPECT_EQ(e.LearnedHours, 5.0);
    EXPECT_EQ(e.LearnedPercent, std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.ShiftPercent, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(e.ShiftHours, 0.0);

    TrayState four;
    four.Readings.Set("a", SavedBattery{.Device = Tovra::Core::DeviceIdentity{}, .WasChargingOrFull = false});
    // WasChargingOrFull is left out of the output when false.
    EXPECT_EQ(TrayJsonContext::WriteState(four).find("wasChargingOrFull"), std::string::npos);
}

struct BrokenCase {
    const char* Name;
    std::string Text;
};

// Builds levels nested empty arrays, e.g. Nested(2) is "[[]]".
std::string Nested(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// Every case must throw JsonParseError rather than return nullopt or a partial record.
TEST(TrayJsonContext, RefusesBrokenSettingsFiles) {
    const BrokenCase cases[] = {
        {"Empty", ""},
        {"WhiteSpace", " \r\n\t "},
        {"Truncated", R"({"pollSeconds": 30, "theme": "Da)"},
        {"TruncatedAfterComma", R"({"pollSeconds": 30,)"},
        {"Comment", "{/* x */}"},
        {"LineComment", "{} // x"},
        {"TrailingComma", R"({"pollSeconds": 30,})"},
        {"TrailingCommaInArray", R"({"hiddenDeviceIds": ["a",]})"},
        {"SingleQuotes", "{'pollSeconds': 30}"},
        {"UnquotedName", "{pollSeconds: 30}"},
        {"ContentAfterRoot", "{} {}"},
        {"RootArray", "[]"},
        {"RootString", "\"x\""},
        {"WrongTypeBool", R"({"gameSilent": 1})"},
        {"WrongTypeInt", R"({"pollSeconds": "30"})"},
        {"Fraction", R"({"pollSeconds": 30.0})"},
        {"Exponent", R"({"pollSeconds": 3e1})"},
        {"HugeInteger", R"({"pollSeconds": 2147483648})"},
        {"HugeNegative", R"({"lowBatteryThreshold": -2147483649})"},
        {"NullForNumber", R"({"pollSeconds": null})"},
        {"NullForBool", R"({"gameSilent": null})"},
        {"NullForEnum", R"({"theme": null})"},
        {"NullInThresholds", R"({"deviceThresholds": {"a": null}})"},
        {"UnknownEnumName", R"({"theme": "Purple"})"},
        {"ListIsObject", R"({"hiddenDeviceIds": {}})"},
        {"ListOfNumbers", R"({"hiddenDeviceIds": [1]})"},
        {"LeadingZero", R"({"pollSeconds": 030})"},
        {"BadEscape", R"({"deviceAliases": {"a": "\x"}})"},
        {"ControlCharacter", "{\"deviceAliases\": {\"a\": \"\x01\"}}"},
        {"InvalidUtf8", "{\"deviceAliases\": {\"a\": \"\xC3\x28\"}}"},
        {"Depth65", "{\"x\": " + Nested(64) + "}"},
        {"NaNLiteral", R"({"pollSeconds": NaN})"},
        {"TwoBoms", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(TrayJsonContext::ReadSettings(c.Text), JsonParseError);
    }
    EXPECT_NO_THROW(TrayJsonContext::ReadSettings("{\"x\": " + Nested(63) + "}")) << "64 levels are allowed";
}

// State files are stricter than settings: a BOM is refused, the kind must be a number, and
// timestamps and reals must be valid values, never null or strings.
TEST(TrayJsonContext, RefusesBrokenStateFiles) {
    const BrokenCase cases[] = {
        {"Empty", ""},
        {"Bom", "\xEF\xBB\xBF{}"},
        {"Truncated", R"({"readings": {"a": {"percentage": 5)"},
        {"Comment", "{\"readings\": {} # x\n}"},
        {"TrailingComma", R"({"removedOfflineDevices": ["a"],})"},
        {"Depth65", Nested(65)},
        {"DeviceKindAsString", R"({"readings": {"a": {"device": {"kind": "Mouse"}}}})"},
        {"PercentageFraction", R"({"readings": {"a": {"percentage": 80.0}}})"},
        {"PercentageHuge", R"({"readings": {"a": {"percentage": 99999999999999999999}}})"},
        {"BadTimestamp", R"({"readings": {"a": {"readAt": "yesterday"}}})"},
        {"NullTimestamp", R"({"readings": {"a": {"readAt": null}}})"},
        {"NullReal", R"({"runtime": {"a": {"learnedHours": null}}})"},
        {"RealAsString", R"({"runtime": {"a": {"learnedHours": "1"}}})"},
        {"NullInReals", R"({"runtime": {"a": {"chargeHours": [1, null]}}})"},
        {"SampleNotObject", R"({"history": {"a": {"recentReadings": [1]}}})"},
        {"ReadingsIsArray", R"({"readings": []})"},
        {"BlockedReasonNumber", R"({"blockedReceivers": {"s": 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(TrayJsonContext::ReadState(c.Text), JsonParseError);
    }
}
