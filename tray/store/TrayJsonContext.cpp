/*
 * Converts the tray's settings and state records to JSON text through JsonWriter, and rebuilds
 * them from the JsonValue tree that ParseJson returns. Each writer emits its members in a fixed
 * order. Each reader walks an object's members in file order through ForEachMember and picks a
 * field by exact name, so names it does not know are passed over. Read helpers take the member's
 * key so that Refuse can name it in the JsonParseError it throws. Timestamps go through
 * ParseTimestamp, with a ReadContext carrying the zone that offsetless text is read in.
 */
#include "tray/store/TrayJsonContext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tray/base/UnicodeText.h"
#include "tray/base/Utf8.h"

namespace Tovra::Tray::TrayJsonContext {
namespace {

using Kind = JsonValue::Kind;
using Core::DateTimeOffset;

// ---- writing ------------------------------------------------------------------------------------

template <typename E>
void WriteTrayEnum(JsonWriter& w, E value) {
    // ToString gives an empty name for a value that has no member, which can happen after
    // ReadTrayEnum took a bare integer. Such a value is written as that integer, so the numeric
    // path of ReadTrayEnum reads it back unchanged. For example, 7 in a three-member enum is
    // written as 7.
    const std::string_view name = ToString(value);
    if (name.empty()) w.Int(static_cast<std::int32_t>(value));
    else w.String(name);
}

// The optional writers put none out as JSON null. The matching Read* helpers turn null back into
// none, so a round trip keeps "not set" apart from false, "" or zero.
void WriteOptionalBool(JsonWriter& w, const std::optional<bool>& value) {
    if (value) w.Bool(*value);
    else w.Null();
}

void WriteOptionalText(JsonWriter& w, const std::optional<std::string>& value) {
    if (value) w.String(*value);
    else w.Null();
}

void WriteOptionalTimestamp(JsonWriter& w, const std::optional<DateTimeOffset>& value) {
    if (value) w.Timestamp(*value);
    else w.Null();
}

void WriteOptionalInt(JsonWriter& w, const std::optional<std::int32_t>& value) {
    if (value) w.Int(*value);
    else w.Null();
}

void WriteTexts(JsonWriter& w, const std::vector<std::string>& list) {
    w.BeginArray();
    for (const auto& text : list) w.String(text);
    w.EndArray();
}

// An absent list is written as null and an empty one as []. ReadReals keeps the two apart on the
// way back in.
void WriteReals(JsonWriter& w, const std::optional<std::vector<double>>& list) {
    if (!list) {
        w.Null();
        return;
    }
    w.BeginArray();
    for (double value : *list) w.Real(value);
    w.EndArray();
}

// Keys come out in the map's own iteration order. writeValue must write exactly one JSON value for
// each key, or the object gets out of step.
template <typename V, typename F>
void WriteMap(JsonWriter& w, const StringMap<V>& map, F writeValue) {
    w.BeginObject();
    for (const auto& [key, value] : map) {
        w.Key(key);
        writeValue(value);
    }
    w.EndObject();
}

void WriteIdentity(JsonWriter& w, const Core::DeviceIdentity& d) {
    w.BeginObject();
    // Each comma expression writes a key and then its value. The device enums are written as plain
    // integers, and ReadDeviceEnum casts them back without checking them.
    w.Key("id"), w.String(d.Id);
    w.Key("name"), w.String(d.Name);
    w.Key("kind"), w.Int(static_cast<std::int32_t>(d.Kind));
    w.Key("source"), w.Int(static_cast<std::int32_t>(d.Source));
    w.Key("verification"), w.Int(static_cast<std::int32_t>(d.Verification));
    w.Key("connection"), w.Int(static_cast<std::int32_t>(d.Connection));
    w.Key("usesPassiveBatteryReports"), w.Bool(d.UsesPassiveBatteryReports);
    w.Key("nameFromHidpp"), w.Bool(d.NameFromHidpp);
    w.Key("bluetoothContainerKey"), WriteOptionalText(w, d.BluetoothContainerKey);
    w.Key("sourceLabel"), WriteOptionalText(w, d.SourceLabel);
    w.EndObject();
}

void WriteBattery(JsonWriter& w, const SavedBattery& b) {
    w.BeginObject();
    w.Key("device");
    if (b.Device) WriteIdentity(w, *b.Device);
    else w.Null();
    w.Key("percentage"), w.Int(b.Percentage);
    w.Key("isEstimated"), w.Bool(b.IsEstimated);
    w.Key("readAt"), w.Timestamp(b.ReadAt);
    // This member is written only when the flag is set. When it is absent, ReadBattery leaves the
    // field at the value SavedBattery's initialiser gives it.
    if (b.WasChargingOrFull) w.Key("wasChargingOrFull"), w.Bool(true);
    w.EndObject();
}

void WriteHistory(JsonWriter& w, const SavedDeviceHistory& h) {
    w.BeginObject();
    w.Key("firstSeen"), w.Timestamp(h.FirstSeen);
    w.Key("lastOnline"), WriteOptionalTimestamp(w, h.LastOnline);
    w.Key("recentReadings");
    w.BeginArray();
    for (const auto& s : h.RecentReadings) {
        w.BeginObject();
        w.Key("at"), w.Timestamp(s.At);
        w.Key("percentage"), w.Int(s.Percentage);
        w.Key("isEstimated"), w.Bool(s.IsEstimated);
        w.Key("charging"), w.Int(static_cast<std::int32_t>(s.Charging));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The six members a charge segment shares with a discharge segment.
template <typename Segment>
void WriteSegmentStart(JsonWriter& w, const Segment& s) {
    // ReadSegmentStart reads these same six names for both segment types, so a name changed here
    // must be changed there too.
    w.Key("level"), w.Int(s.Level);
    w.Key("edgePercent"), WriteOptionalInt(w, s.EdgePercent);
    w.Key("edgeHours"), w.Real(s.EdgeHours);
    w.Key("hours"), w.Real(s.Hours);
    w.Key("lastOnlineAt"), WriteOptionalTimestamp(w, s.LastOnlineAt);
    w.Key("paused"), w.Bool(s.Paused);
}

void WriteEstimate(JsonWriter& w, const SavedRuntimeEstimate& e) {
    w.BeginObject();
    w.Key("learnedPercent"), w.Real(e.LearnedPercent);
    w.Key("learnedHours"), w.Real(e.LearnedHours);
    w.Key("shiftDirection"), w.Int(e.ShiftDirection);
    w.Key("shiftPercent"), w.Real(e.ShiftPercent);
    w.Key("shiftHours"), w.Real(e.ShiftHours);
    w.Key("minStep"), w.Int(e.MinStep);
    w.Key("learnedAt"), WriteOptionalTimestamp(w, e.LearnedAt);
    w.Key("segment");
    // A missing segment is written as null. ReadEstimate resets the optional when it sees null, so
    // the segment stays none.
    if (e.Segment) {
        const SavedRuntimeSegment& s = *e.Segment;
        w.BeginObject();
        WriteSegmentStart(w, s);
        w.Key("longGap"), w.Bool(s.LongGap);
        w.Key("pendingRise"), w.Bool(s.PendingRise);
        w.Key("connection"), w.Int(static_cast<std::int32_t>(s.Connection));
        w.Key("estimated"), w.Bool(s.Estimated);
        w.Key("settleUntil"), WriteOptionalTimestamp(w, s.SettleUntil);
        w.Key("chunkPercent"), w.Real(s.ChunkPercent);
        w.Key("chunkHours"), w.Real(s.ChunkHours);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("usageDay"), WriteOptionalText(w, e.UsageDay);
    w.Key("usageTodayHours"), w.Real(e.UsageTodayHours);
    w.Key("usageDailyHours"), w.Real(e.UsageDailyHours);
    w.Key("usageDays"), w.Int(e.UsageDays);
    w.Key("lastChargeAt"), WriteOptionalTimestamp(w, e.LastChargeAt);
    w.Key("chargePercent"), WriteReals(w, e.ChargePercent);
    w.Key("chargeHours"), WriteReals(w, e.ChargeHours);
    w.Key("chargeLearnedAt"), WriteOptionalTimestamp(w, e.ChargeLearnedAt);
    w.Key("chargeSegment");
    if (e.ChargeSegment) {
        w.BeginObject();
        WriteSegmentStart(w, *e.ChargeSegment);
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
}

// ---- reading ------------------------------------------------------------------------------------

[[noreturn]] void Refuse(std::string_view key, std::string_view what) {
    // The message has the form "key": reason. For example, Refuse("percentage", "expected a whole
    // number") throws the text "percentage": expected a whole number, with percentage in double
    // quotes.
    throw JsonParseError("\"" + std::string(key) + "\": " + std::string(what));
}

// Whether a number is whole is decided from its text, not its value. So 5.0 or 1e2 is refused for
// an integer field even though each equals a whole number.
bool IsIntegerText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// The text is parsed into 64 bits so that a value such as 3000000000 is caught and refused instead
// of wrapping around. A leading '+' is removed first because from_chars does not accept one. The
// whole text must be used up, so "12x", "-" and "" each give none.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    std::int64_t value = 0;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The checks run in order: the JSON kind, then the text form, then the int32 range. Each failure
// gives its own message.
std::int32_t ReadInt(const JsonValue& v, std::string_view key) {
    if (v.Type != Kind::Number) Refuse(key, "expected a whole number");
    if (!IsIntegerText(v.Text)) Refuse(key, "a whole number has no fraction or exponent");
    const auto value = ParseInt32(v.Text);
    if (!value) Refuse(key, "whole number out of range");
    return *value;
}

std::optional<std::int32_t> ReadOptionalInt(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::Null) return std::nullopt;
    return ReadInt(v, key);
}

// A fraction and an exponent are allowed here. Any text left over after the number is refused as a
// bad number.
double ReadReal(const JsonValue& v, std::string_view key) {
    if (v.Type != Kind::Number) Refuse(key, "expected a number");
    double value = 0;
    const char* begin = v.Text.data();
    const char* end = begin + v.Text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: an infinity of its sign; too close to zero: zero. The
        // estimators drop what they cannot use; the rest of the file stays readable.
        value = std::strtod(v.Text.c_str(), nullptr);
    } else if (ec != std::errc() || ptr != end) {
        Refuse(key, "bad number");
    }
    return value;
}

// Only the JSON literals true and false are accepted. 0, 1 and the string "true" are each refused.
bool ReadBool(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::True) return true;
    if (v.Type == Kind::False) return false;
    Refuse(key, "expected true or false");
}

std::optional<bool> ReadOptionalBool(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::Null) return std::nullopt;
    return ReadBool(v, key);
}

std::optional<std::string> ReadOptionalText(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::Null) return std::nullopt;
    if (v.Type != Kind::String) Refuse(key, "expected a string");
    return v.Text;
}

// Null reads as the empty string. Any value that is neither a string nor null is still refused,
// through ReadOptionalText.
std::string ReadText(const JsonValue& v, std::string_view key) { return ReadOptionalText(v, key).value_or(""); }

// Passes the time zone down to the timestamp readers. It holds only a reference, so it must not
// outlive the zone that ReadState was given.
struct ReadContext {
    const ILocalTimeZone& Zone;
};

// ParseTimestamp returns none both for malformed text and for instants outside years 1 to 9999.
// Both cases are refused with the same message.
DateTimeOffset ReadTimestamp(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    if (v.Type != Kind::String) Refuse(key, "expected a timestamp string");
    const auto value = ParseTimestamp(v.Text, ctx.Zone);
    if (!value) Refuse(key, "not an ISO 8601 timestamp");
    return *value;
}

std::optional<DateTimeOffset> ReadOptionalTimestamp(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    if (v.Type == Kind::Null) return std::nullopt;
    return ReadTimestamp(v, key, ctx);
}

// Any int32 is cast to the enum without a check that it names a member.
template <typename E>
E ReadDeviceEnum(const JsonValue& v, std::string_view key) {
    return static_cast<E>(ReadInt(v, key));
}

// Walks the text one code point at a time. Utf8::Next moves pos past each one, and only white
// space as UnicodeText classes it is skipped. start marks where the first code point that is not
// space begins, and end marks where the last one ends. For example, "  Dark\t" gives "Dark". Text
// made only of spaces leaves start and end at 0, which gives "".
std::string_view TrimWhiteSpace(std::string_view text) {
    std::size_t start = 0, end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        if (!UnicodeText::IsWhiteSpace(Utf8::Next(text, pos))) {
            if (end == 0) start = at;
            end = pos;
        }
    }
    return text.substr(start, end - start);
}

// A member name in any letter case (an exact match first), or a decimal integer, as a string; or
// a JSON integer. An integer is taken as the member's number even when no member has it.
template <typename E, int Count>
E ReadTrayEnum(const JsonValue& v, std::string_view key) {
    // A JSON number goes through ReadInt, so 1.5 is refused here and not rounded.
    if (v.Type == Kind::Number) return static_cast<E>(ReadInt(v, key));
    if (v.Type != Kind::String) Refuse(key, "expected a member name");
    const std::string_view text = TrimWhiteSpace(v.Text);
    // The exact-match pass comes first, so that if two member names differed only in letter case,
    // the one spelled exactly would win.
    for (int i = 0; i < Count; ++i)
        if (ToString(static_cast<E>(i)) == text) return static_cast<E>(i);
    for (int i = 0; i < Count; ++i)
        if (Core::EqualsIgnoreCase(ToString(static_cast<E>(i)), text)) return static_cast<E>(i);
    // A string that is not a name but holds an integer is cast as it stands. For example, " 2 "
    // trims to "2" and gives member 2, and "+2" gives the same.
    if (const auto number = ParseInt32(text)) return static_cast<E>(*number);
    Refuse(key, "not a member name");
}

void RequireObject(const JsonValue& v, std::string_view key) {
    if (v.Type != Kind::Object) Refuse(key, "expected an object");
}

// Calls read(name, value) for every member, in file order, so a repeated name ends with its last value.
template <typename F>
void ForEachMember(const JsonValue& object, F read) {
    // Names and Items are read as parallel arrays, so entry i of each belongs to the same member.
    for (std::size_t i = 0; i < object.Items.size(); ++i) read(object.Names[i], object.Items[i]);
}

// A null list reads as empty, not as an error. A null item inside the list reads as "" through
// ReadText.
std::vector<std::string> ReadTexts(const JsonValue& v, std::string_view key) {
    std::vector<std::string> out;
    if (v.Type == Kind::Null) return out;
    if (v.Type != Kind::Array) Refuse(key, "expected an array");
    for (const auto& item : v.Items) out.push_back(ReadText(item, key));
    return out;
}

// Null reads as none and [] reads as an empty vector, which mirrors WriteReals.
std::optional<std::vector<double>> ReadReals(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::Null) return std::nullopt;
    if (v.Type != Kind::Array) Refuse(key, "expected an array");
    std::vector<double> out;
    for (const auto& item : v.Items) out.push_back(ReadReal(item, key));
    return out;
}

// A map of records: a null value gives no entry.
template <typename V, typename F>
StringMap<V> ReadRecordMap(const JsonValue& v, std::string_view key, F readValue) {
    StringMap<V> out;
    if (v.Type == Kind::Null) return out;
    RequireObject(v, key);
    // A null value removes whatever an earlier member of the same name stored. For example,
    // {"a":{…},"a":null} ends with no "a". A repeated name that is not null replaces the earlier
    // value through Set. The entry name is passed as the key, so errors name the device.
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (item.Type == Kind::Null) out.Remove(name);
        else out.Set(name, readValue(item, name));
    });
    return out;
}

Core::DeviceIdentity ReadIdentity(const JsonValue& v, std::string_view key) {
    RequireObject(v, key);
    // What an identity object without members reads as: Mouse, Catalog, DocsOnly, Receiver.
    Core::DeviceIdentity d{.Kind = Core::DeviceKind::Mouse, .Verification = Core::VerificationTier::DocsOnly};
    // A name this loop does not know is ignored. Enum members are cast without a range check.
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (name == "id") d.Id = ReadText(item, name);
        else if (name == "name") d.Name = ReadText(item, name);
        else if (name == "kind") d.Kind = ReadDeviceEnum<Core::DeviceKind>(item, name);
        else if (name == "source") d.Source = ReadDeviceEnum<Core::AdaptationSource>(item, name);
        else if (name == "verification") d.Verification = ReadDeviceEnum<Core::VerificationTier>(item, name);
        else if (name == "connection") d.Connection = ReadDeviceEnum<Core::DeviceConnection>(item, name);
        else if (name == "usesPassiveBatteryReports") d.UsesPassiveBatteryReports = ReadBool(item, name);
        else if (name == "nameFromHidpp") d.NameFromHidpp = ReadBool(item, name);
        else if (name == "bluetoothContainerKey") d.BluetoothContainerKey = ReadOptionalText(item, name);
        else if (name == "sourceLabel") d.SourceLabel = ReadOptionalText(item, name);
    });
    return d;
}

SavedBattery ReadBattery(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    // ReadAt starts at ZeroTimestamp, so a battery with no "readAt" reads as midnight of year 1
    // and not as whatever DateTimeOffset holds by default.
    SavedBattery b{.ReadAt = ZeroTimestamp()};
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        // A null device clears any identity read earlier under the same name.
        if (name == "device") {
            if (item.Type == Kind::Null) b.Device.reset();
            else b.Device = ReadIdentity(item, name);
        } else if (name == "percentage") {
            b.Percentage = ReadInt(item, name);
        } else if (name == "isEstimated") {
            b.IsEstimated = ReadBool(item, name);
        } else if (name == "readAt") {
            b.ReadAt = ReadTimestamp(item, name, ctx);
        } else if (name == "wasChargingOrFull") {
            b.WasChargingOrFull = ReadBool(item, name);
        }
    });
    return b;
}

SavedReminder ReadReminder(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedReminder r;
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        // "due" is the only member read. Any other name in a reminder is skipped.
        if (name == "due") r.Due = ReadOptionalTimestamp(item, name, ctx);
    });
    return r;
}

SavedHistorySample ReadSample(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedHistorySample s{.At = ZeroTimestamp()};
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (name == "at") s.At = ReadTimestamp(item, name, ctx);
        else if (name == "percentage") s.Percentage = ReadInt(item, name);
        else if (name == "isEstimated") s.IsEstimated = ReadBool(item, name);
        else if (name == "charging") s.Charging = ReadDeviceEnum<Core::ChargingState>(item, name);
    });
    return s;
}

SavedDeviceHistory ReadHistory(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedDeviceHistory h{.FirstSeen = ZeroTimestamp()};
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (name == "firstSeen") {
            h.FirstSeen = ReadTimestamp(item, name, ctx);
        } else if (name == "lastOnline") {
            h.LastOnline = ReadOptionalTimestamp(item, name, ctx);
        } else if (name == "recentReadings") {
            // The list is cleared first so that a repeated "recentReadings" replaces the earlier
            // list instead of adding to it. The return on null leaves only this lambda call. The
            // loop below skips null samples without raising an error.
            h.RecentReadings.clear();
            if (item.Type == Kind::Null) return;
            if (item.Type != Kind::Array) Refuse(name, "expected an array");
            for (const auto& sample : item.Items)
                if (sample.Type != Kind::Null) h.RecentReadings.push_back(ReadSample(sample, name, ctx));
        }
    });
    return h;
}

// Reads one of the six members both segment kinds share; false when the name is not one.
template <typename Segment>
bool ReadSegmentStart(Segment& s, const std::string& name, const JsonValue& item, const ReadContext& ctx) {
    // Returns true when it handled the name. ReadSegment relies on this to test its own members
    // only for the names left over.
    if (name == "level") s.Level = ReadInt(item, name);
    else if (name == "edgePercent") s.EdgePercent = ReadOptionalInt(item, name);
    else if (name == "edgeHours") s.EdgeHours = ReadReal(item, name);
    else if (name == "hours") s.Hours = ReadReal(item, name);
    else if (name == "lastOnlineAt") s.LastOnlineAt = ReadOptionalTimestamp(item, name, ctx);
    else if (name == "paused") s.Paused = ReadBool(item, name);
    else return false;
    return true;
}

SavedRuntimeSegment ReadSegment(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedRuntimeSegment s;
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (ReadSegmentStart(s, name, item, ctx)) return;
        if (name == "longGap") s.LongGap = ReadBool(item, name);
        else if (name == "pendingRise") s.PendingRise = ReadBool(item, name);
        else if (name == "connection") s.Connection = ReadDeviceEnum<Core::DeviceConnection>(item, name);
        else if (name == "estimated") s.Estimated = ReadBool(item, name);
        else if (name == "settleUntil") s.SettleUntil = ReadOptionalTimestamp(item, name, ctx);
        else if (name == "chunkPercent") s.ChunkPercent = ReadReal(item, name);
        else if (name == "chunkHours") s.ChunkHours = ReadReal(item, name);
    });
    return s;
}

SavedChargeSegment ReadChargeSegment(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedChargeSegment s;
    // A charge segment reads only the six shared members. The run-segment names such as "longGap"
    // are ignored here.
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) { ReadSegmentStart(s, name, item, ctx); });
    return s;
}

SavedRuntimeEstimate ReadEstimate(const JsonValue& v, std::string_view key, const ReadContext& ctx) {
    RequireObject(v, key);
    SavedRuntimeEstimate e;
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        if (name == "learnedPercent") e.LearnedPercent = ReadReal(item, name);
        else if (name == "learnedHours") e.LearnedHours = ReadReal(item, name);
        else if (name == "shiftDirection") e.ShiftDirection = ReadInt(item, name);
        else if (name == "shiftPercent") e.ShiftPercent = ReadReal(item, name);
        else if (name == "shiftHours") e.ShiftHours = ReadReal(item, name);
        else if (name == "minStep") e.MinStep = ReadInt(item, name);
        else if (name == "learnedAt") e.LearnedAt = ReadOptionalTimestamp(item, name, ctx);
        else if (name == "segment") {
            // Null resets the segment, the same way a null "chargeSegment" resets its optional
            // below.
            if (item.Type == Kind::Null) e.Segment.reset();
            else e.Segment = ReadSegment(item, name, ctx);
        } else if (name == "usageDay") e.UsageDay = ReadOptionalText(item, name);
        else if (name == "usageTodayHours") e.UsageTodayHours = ReadReal(item, name);
        else if (name == "usageDailyHours") e.UsageDailyHours = ReadReal(item, name);
        else if (name == "usageDays") e.UsageDays = ReadInt(item, name);
        else if (name == "lastChargeAt") e.LastChargeAt = ReadOptionalTimestamp(item, name, ctx);
        else if (name == "chargePercent") e.ChargePercent = ReadReals(item, name);
        else if (name == "chargeHours") e.ChargeHours = ReadReals(item, name);
        else if (name == "chargeLearnedAt") e.ChargeLearnedAt = ReadOptionalTimestamp(item, name, ctx);
        else if (name == "chargeSegment") {
            if (item.Type == Kind::Null) e.ChargeSegment.reset();
            else e.ChargeSegment = ReadChargeSegment(item, name, ctx);
        }
    });
    return e;
}

// A repeated signature keeps its first place in the list but takes the last reason. For example,
// {"a":"x","b":"y","a":"z"} gives (a,z),(b,y). A null reason reads as "". The search for a name
// already seen is linear, so the cost grows with the square of the member count.
BlockedReceiverList ReadBlocked(const JsonValue& v, std::string_view key) {
    BlockedReceiverList out;
    if (v.Type == Kind::Null) return out;
    RequireObject(v, key);
    ForEachMember(v, [&](const std::string& name, const JsonValue& item) {
        std::string reason = ReadText(item, name);
        for (auto& entry : out) {
            if (entry.first == name) {
                entry.second = std::move(reason);
                return;
            }
        }
        out.emplace_back(name, std::move(reason));
    });
    return out;
}

// Parses the root; none for a null root.
std::optional<JsonValue> ParseRoot(std::string_view bytes) {
    // Syntax errors thrown by ParseJson go straight up to the caller. Only a literal null root
    // becomes none.
    JsonValue root = ParseJson(bytes);
    if (root.Type == Kind::Null) return std::nullopt;
    if (root.Type != Kind::Object) throw JsonParseError("the root is not an object");
    return root;
}

// The UTF-8 byte-order mark, compared with the first three bytes of the input.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

// Midnight of 1 January in year 1, UTC, offset zero. This is also the earliest instant
// ParseTimestamp accepts, so a value defaulted to it can be written and read again.
DateTimeOffset ZeroTimestamp() {
    using namespace std::chrono;
    return DateTimeOffset::FromUtc(sys_days(year(1) / January / 1));
}

// Every member is written, and optional flags that are none are written as null. ReadSettings
// therefore gets none back instead of the zero it gives to absent members.
std::string WriteSettings(const TraySettings& s) {
    JsonWriter w;
    w.BeginObject();
    w.Key("displayLocation"), WriteTrayEnum(w, s.DisplayLocation);
    w.Key("taskbarStyle"), WriteTrayEnum(w, s.TaskbarStyle);
    w.Key("taskbarColor"), WriteTrayEnum(w, s.TaskbarColor);
    w.Key("theme"), WriteTrayEnum(w, s.Theme);
    w.Key("trayMode"), WriteTrayEnum(w, s.TrayMode);
    w.Key("lowBatteryThreshold"), w.Int(s.LowBatteryThreshold);
    w.Key("pollSeconds"), w.Int(s.PollSeconds);
    w.Key("gamePollSeconds"), w.Int(s.GamePollSeconds);
    w.Key("gameSilent"), w.Bool(s.GameSilent);
    w.Key("showBluetoothDevices"), w.Bool(s.ShowBluetoothDevices);
    w.Key("startWithWindows"), w.Bool(s.StartWithWindows);
    w.Key("autoCheckUpdates"), WriteOptionalBool(w, s.AutoCheckUpdates);
    w.Key("welcomeShown"), WriteOptionalBool(w, s.WelcomeShown);
    w.Key("showRuntimeEstimate"), w.Bool(s.ShowRuntimeEstimate);
    w.Key("fullChargeReminder"), w.Bool(s.FullChargeReminder);
    w.Key("gameEntryReminder"), WriteOptionalBool(w, s.GameEntryReminder);
    // The lambdas capture w by reference and write one value for each map entry, as WriteMap
    // requires.
    w.Key("deviceThresholds"), WriteMap(w, s.DeviceThresholds, [&](std::int32_t v) { w.Int(v); });
    w.Key("gameProcessNames"), WriteTexts(w, s.GameProcessNames);
    w.Key("deviceAliases"), WriteMap(w, s.DeviceAliases, [&](const std::string& v) { w.String(v); });
    w.Key("hiddenDeviceIds"), WriteTexts(w, s.HiddenDeviceIds);
    w.Key("trayExcludedDeviceIds"), WriteTexts(w, s.TrayExcludedDeviceIds);
    w.EndObject();
    return w.Take();
}

// The zone is not named because settings hold no timestamps. It exists only so the signature
// matches ReadState.
std::optional<TraySettings> ReadSettings(std::string_view bytes, const ILocalTimeZone&) {
    // substr clamps to the input length, so input shorter than three bytes is compared safely and
    // simply does not match.
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    const auto root = ParseRoot(bytes);
    if (!root) return std::nullopt;
    // Absent members read as the zero of their type, not as a new record's defaults:
    // normalisation repairs them.
    TraySettings s{.LowBatteryThreshold = 0, .PollSeconds = 0, .GamePollSeconds = 0, .GameSilent = false,
                   .ShowBluetoothDevices = false, .StartWithWindows = false,
                   .DeviceThresholds = StringMap<std::int32_t>(KeyComparison::Exact),
                   .DeviceAliases = StringMap<std::string>(KeyComparison::Exact)};
    ForEachMember(*root, [&](const std::string& name, const JsonValue& v) {
        // Count is how many indices from 0 the name search tries. A name belonging to an index at
        // Count or above can only be read back as an integer.
        if (name == "displayLocation") s.DisplayLocation = ReadTrayEnum<TrayDisplayLocation, 2>(v, name);
        else if (name == "taskbarStyle") s.TaskbarStyle = ReadTrayEnum<TaskbarStripStyle, 5>(v, name);
        else if (name == "taskbarColor") s.TaskbarColor = ReadTrayEnum<TaskbarStripColorScheme, 9>(v, name);
        else if (name == "theme") s.Theme = ReadTrayEnum<ThemeMode, 3>(v, name);
        else if (name == "trayMode") s.TrayMode = ReadTrayEnum<TrayDisplayMode, 3>(v, name);
        else if (name == "lowBatteryThreshold") s.LowBatteryThreshold = ReadInt(v, name);
        else if (name == "pollSeconds") s.PollSeconds = ReadInt(v, name);
        else if (name == "gamePollSeconds") s.GamePollSeconds = ReadInt(v, name);
        else if (name == "gameSilent") s.GameSilent = ReadBool(v, name);
        else if (name == "showBluetoothDevices") s.ShowBluetoothDevices = ReadBool(v, name);
        else if (name == "startWithWindows") s.StartWithWindows = ReadBool(v, name);
        else if (name == "autoCheckUpdates") s.AutoCheckUpdates = ReadOptionalBool(v, name);
        else if (name == "welcomeShown") s.WelcomeShown = ReadOptionalBool(v, name);
        else if (name == "showRuntimeEstimate") s.ShowRuntimeEstimate = ReadBool(v, name);
        else if (name == "fullChargeReminder") s.FullChargeReminder = ReadBool(v, name);
        else if (name == "gameEntryReminder") s.GameEntryReminder = ReadOptionalBool(v, name);
        else if (name == "deviceThresholds") {
            // The map is replaced, not merged, so a repeated "deviceThresholds" keeps only its
            // last object. A null value leaves it empty, and the return leaves only this member's
            // lambda.
            s.DeviceThresholds = StringMap<std::int32_t>(KeyComparison::Exact);
            if (v.Type == Kind::Null) return;
            RequireObject(v, name);
            // A repeated device id keeps its last threshold. Errors are reported under the id, not
            // under "deviceThresholds".
            ForEachMember(v, [&](const std::string& id, const JsonValue& t) { s.DeviceThresholds.Set(id, ReadInt(t, id)); });
        } else if (name == "gameProcessNames") s.GameProcessNames = ReadTexts(v, name);
        else if (name == "deviceAliases") {
            s.DeviceAliases = StringMap<std::string>(KeyComparison::Exact);
            if (v.Type == Kind::Null) return;
            RequireObject(v, name);
            ForEachMember(v, [&](const std::string& id, const JsonValue& a) { s.DeviceAliases.Set(id, ReadText(a, id)); });
        } else if (name == "hiddenDeviceIds") s.HiddenDeviceIds = ReadTexts(v, name);
        else if (name == "trayExcludedDeviceIds") s.TrayExcludedDeviceIds = ReadTexts(v, name);
    });
    return s;
}

std::string WriteState(const TrayState& state) {
    JsonWriter w;
    w.BeginObject();
    w.Key("readings"), WriteMap(w, state.Readings, [&](const SavedBattery& b) { WriteBattery(w, b); });
    w.Key("reminders"), WriteMap(w, state.Reminders, [&](const SavedReminder& r) {
        w.BeginObject();
        w.Key("due"), WriteOptionalTimestamp(w, r.Due);
        w.EndObject();
    });
    w.Key("removedOfflineDevices"), WriteTexts(w, state.RemovedOfflineDevices);
    w.Key("history"), WriteMap(w, state.History, [&](const SavedDeviceHistory& h) { WriteHistory(w, h); });
    w.Key("blockedReceivers");
    w.BeginObject();
    // Receivers are written as object members in list order, and ReadBlocked restores that same
    // order.
    for (const auto& [signature, reason] : state.BlockedReceivers) w.Key(signature), w.String(reason);
    w.EndObject();
    w.Key("runtime"), WriteMap(w, state.Runtime, [&](const SavedRuntimeEstimate& e) { WriteEstimate(w, e); });
    w.EndObject();
    return w.Take();
}

std::optional<TrayState> ReadState(std::string_view bytes, const ILocalTimeZone& zone) {
    // Unlike ReadSettings, a leading byte-order mark is refused here before parsing starts.
    if (bytes.substr(0, kBom.size()) == kBom) throw JsonParseError("a byte-order mark is not allowed here");
    const auto root = ParseRoot(bytes);
    if (!root) return std::nullopt;
    // ctx keeps a reference to zone. It outlives every lambda below because they all run inside
    // ForEachMember.
    const ReadContext ctx{zone};
    TrayState state;
    ForEachMember(*root, [&](const std::string& name, const JsonValue& v) {
        // Each record map goes through ReadRecordMap, so null entries drop out and errors name the
        // entry's own key.
        if (name == "readings")
            state.Readings = ReadRecordMap<SavedBattery>(v, name, [&](const JsonValue& i, std::string_view k) { return ReadBattery(i, k, ctx); });
        else if (name == "reminders")
            state.Reminders = ReadRecordMap<SavedReminder>(v, name, [&](const JsonValue& i, std::string_view k) { return ReadReminder(i, k, ctx); });
        else if (name == "removedOfflineDevices")
            state.RemovedOfflineDevices = ReadTexts(v, name);
        else if (name == "history")
            state.History = ReadRecordMap<SavedDeviceHistory>(v, name, [&](const JsonValue& i, std::string_view k) { return ReadHistory(i, k, ctx); });
        else if (name == "blockedReceivers")
            state.BlockedReceivers = ReadBlocked(v, name);
        else if (name == "runtime")
            state.Runtime = ReadRecordMap<SavedRuntimeEstimate>(v, name, [&](const JsonValue& i, std::string_view k) { return ReadEstimate(i, k, ctx); });
    });
    return state;
}

std::optional<DateTimeOffset> ParseTimestamp(std::string_view text, const ILocalTimeZone& zone) {
    using namespace std::chrono;
    std::size_t pos = 0;
    // Reads exactly that many ASCII digits at pos. A sign, a space or a short field fails, and pos
    // moves only on success.
    const auto number = [&](std::size_t digits, int& out) {
        if (pos + digits > text.size()) return false;
        out = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        pos += digits;
        return true;
    };
    const auto literal = [&](char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The year must be exactly four digits, so "10000-01-01" and "99-01-01" both fail here.
    if (!number(4, y) || !literal('-') || !number(2, mo) || !literal('-') || !number(2, d)) return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // y < 1 refuses year 0000. date.ok() refuses a month of 13 or a day that does not exist in
    // that month.
    if (y < 1 || !date.ok()) return std::nullopt;
    Core::Ticks fraction{0};
    // The time part is optional, and a date alone means midnight. The seconds are optional too,
    // and a fraction is allowed only after them.
    if (literal('T')) {
        if (!number(2, h) || !literal(':') || !number(2, mi)) return std::nullopt;
        if (literal(':')) {
            if (!number(2, s)) return std::nullopt;
            // At most seven fraction digits are kept, padded with zeros to seven places. Further
            // digits are read but dropped without rounding, and more than sixteen digits are
            // refused. For example, .5 gives 5000000 ticks and .12345678 gives 1234567.
            if (literal('.')) {
                std::size_t digits = 0;
                std::int64_t ticks = 0;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    if (digits < 7) ticks = ticks * 10 + (text[pos] - '0');
                    ++digits, ++pos;
                }
                if (digits == 0 || digits > 16) return std::nullopt;
                for (std::size_t i = digits; i < 7; ++i) ticks *= 10;
                fraction = Core::Ticks(ticks);
            }
        }
        // 24:00 and a seconds value of 60 are both refused. Without a 'T', h, mi and s stay 0.
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    }
    // The fields are first combined as if they were UTC. The branches below decide what wall clock
    // they actually stand for.
    const Core::UtcTime wallClock = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + fraction;
    std::optional<DateTimeOffset> value;
    if (pos == text.size()) {
        value = FromLocalWallClock(zone, wallClock);
    } else if (literal('Z')) {
        value = DateTimeOffset{wallClock, 0};
    } else {
        // The sign is looked at before literal() consumes it. For example, "+05:30" gives 330
        // minutes, and the UTC instant is the wall clock minus 330 minutes. Offsets above 14:00
        // are refused.
        const bool negative = text[pos] == '-';
        int oh = 0, om = 0;
        if (!(literal('+') || literal('-')) || !number(2, oh) || !literal(':') || !number(2, om)) return std::nullopt;
        const int offset = oh * 60 + om;
        if (om > 59 || offset > 14 * 60) return std::nullopt;
        const std::int32_t signedOffset = negative ? -offset : offset;
        value = DateTimeOffset{wallClock - minutes(signedOffset), signedOffset};
    }
    // This catches text left after a 'Z' or after an offset, such as "…Zx".
    if (pos != text.size()) return std::nullopt;
    // The instant and its local form must both lie in the years 1 to 9999, as every reader of the
    // file (and our own writer) needs.
    const auto min = sys_days(year(1) / January / 1);
    const auto max = sys_days(year(10000) / January / 1);
    // For example, "0001-01-01T00:30+01:00" falls half an hour before year 1 in UTC and is
    // refused, and "9999-12-31T23:00-02:00" falls in year 10000 and is refused too.
    if (value->Utc < min || value->Utc >= max || wallClock >= max) return std::nullopt;
    return value;
}

}  // namespace Tovra::Tray::TrayJsonContext
