/*
 * Converts the release record between JSON text and ReleaseResponse. Read parses the whole text
 * with ParseJson, then walks the root object's parallel Names and Items arrays and hands each
 * known key to a typed reader. Each reader throws UpdateJsonError through Fail when a value has
 * the wrong type. Write emits the same keys through JsonWriter and writes null for absent
 * optionals, which Read takes back as absent.
 */
#include "tray/update/ReleaseRecord.h"

#include <charconv>

#include "tray/store/JsonDocument.h"
#include "tray/store/JsonWriter.h"
#include "tray/update/UpdateErrors.h"

namespace Tovra::Tray::ReleaseJson {
namespace {

using Kind = JsonValue::Kind;

// The message names the key and the expected kind. Because of [[noreturn]], the readers below can
// go on to use the value right after calling it.
[[noreturn]] void Fail(std::string_view key, std::string_view wanted) {
    throw UpdateJsonError("发行记录字段 " + std::string(key) + " 不是" + std::string(wanted));
}

// A release without a description has "body": null, and our own writer writes absent lists as
// null: both read as absent rather than failing the whole record.
std::optional<std::string> ReadText(const JsonValue& v, std::string_view key) {
    if (v.Type == Kind::Null) return std::nullopt;
    if (v.Type != Kind::String) Fail(key, "文本");
    return v.Text;
}

// Only the literals true and false pass. Null, 0 or "true" throw, so unlike the text fields a flag
// can't be left absent with null.
bool ReadBool(const JsonValue& v, std::string_view key) {
    if (v.Type != Kind::True && v.Type != Kind::False) Fail(key, "布尔值");
    return v.Type == Kind::True;
}

// The number's text is parsed as a decimal integer. The end check rejects leftovers: "1.5" and
// "1e3" stop after the "1" and so fail. A value outside the int64 range sets an error and also
// fails.
std::int64_t ReadInt64(const JsonValue& v, std::string_view key) {
    std::int64_t value = 0;
    if (v.Type != Kind::Number) Fail(key, "整数");
    const auto& text = v.Text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) Fail(key, "整数");
    return value;
}

void RequireObject(const JsonValue& v, std::string_view what) {
    if (v.Type != Kind::Object) Fail(what, "对象");
}

// Only name, size and browser_download_url are read, and other keys are skipped. A missing size
// stays 0, and a null size throws. If Names holds a key twice, the later value overwrites the
// earlier one.
ReleaseAsset ReadAsset(const JsonValue& v) {
    RequireObject(v, "assets[]");
    ReleaseAsset asset;
    for (std::size_t i = 0; i < v.Names.size(); ++i) {
        const auto& name = v.Names[i];
        const auto& value = v.Items[i];
        if (name == "name") asset.Name = ReadText(value, name);
        else if (name == "size") asset.Size = ReadInt64(value, name);
        else if (name == "browser_download_url") asset.DownloadUrl = ReadText(value, name);
    }
    return asset;
}

// Null gives no list, which differs from an empty array: that gives an empty vector. Any element
// that is not an object fails the whole record.
std::optional<std::vector<ReleaseAsset>> ReadAssets(const JsonValue& v) {
    if (v.Type == Kind::Null) return std::nullopt;
    if (v.Type != Kind::Array) Fail("assets", "数组");
    std::vector<ReleaseAsset> assets;
    assets.reserve(v.Items.size());
    for (const auto& item : v.Items) assets.push_back(ReadAsset(item));
    return assets;
}

// The counterpart of ReadText: an absent value becomes null, so Read restores it as none.
void WriteText(JsonWriter& w, const std::optional<std::string>& text) {
    if (text) w.String(*text);
    else w.Null();
}

}  // namespace

// The size check runs on the raw text before the byte-order mark is removed, so the mark counts
// toward MaxRecordBytes.
std::optional<ReleaseResponse> Read(std::string_view utf8) {
    if (utf8.size() > MaxRecordBytes) throw UpdateJsonError("发行记录过大");
    // Only one leading mark is removed.
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    JsonValue root;
    try {
        root = ParseJson(utf8);
    } catch (const JsonParseError& error) {
        // Parser failures are rethrown as UpdateJsonError, so callers deal with one error type for
        // any bad record.
        throw UpdateJsonError(error.what());
    }
    // A document that is just null means no release and returns none. Any other root that is not
    // an object throws.
    if (root.Type == Kind::Null) return std::nullopt;
    RequireObject(root, "发行记录");
    ReleaseResponse release;
    // Same dispatch as ReadAsset: unknown keys are skipped, and missing ones keep the defaults
    // (none, false, false, none).
    for (std::size_t i = 0; i < root.Names.size(); ++i) {
        const auto& name = root.Names[i];
        const auto& value = root.Items[i];
        if (name == "tag_name") release.Tag = ReadText(value, name);
        else if (name == "body") release.Body = ReadText(value, name);
        else if (name == "draft") release.Draft = ReadBool(value, name);
        else if (name == "prerelease") release.Prerelease = ReadBool(value, name);
        else if (name == "assets") release.Assets = ReadAssets(value);
    }
    return release;
}

// Keys are written in a fixed order whatever order they were read in, and unknown keys from a read
// record are not carried over.
std::string Write(const ReleaseResponse& release) {
    JsonWriter w;
    w.BeginObject();
    w.Key("tag_name"), WriteText(w, release.Tag);
    w.Key("body"), WriteText(w, release.Body);
    w.Key("draft"), w.Bool(release.Draft);
    w.Key("prerelease"), w.Bool(release.Prerelease);
    // Absent assets are written as null, not as an empty array, so the two cases stay apart when
    // read back.
    w.Key("assets");
    if (!release.Assets) {
        w.Null();
    } else {
        w.BeginArray();
        for (const auto& asset : *release.Assets) {
            w.BeginObject();
            w.Key("name"), WriteText(w, asset.Name);
            w.Key("size"), w.Int(asset.Size);
            w.Key("browser_download_url"), WriteText(w, asset.DownloadUrl);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
    return w.Take();
}

}  // namespace Tovra::Tray::ReleaseJson
