#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The release record both update sources publish (the code host's "latest release" answer and the
// mirror's latest.json): its fields, and its JSON form read and written through the data folder's
// strict reader and exact writer.
namespace Tovra::Tray {

struct ReleaseAsset {
    std::optional<std::string> Name{};
    std::int64_t Size = 0;
    std::optional<std::string> DownloadUrl{};
    bool operator==(const ReleaseAsset&) const = default;
};

struct ReleaseResponse {
    std::optional<std::string> Tag{};
    std::optional<std::string> Body{};
    bool Draft = false;
    bool Prerelease = false;
    std::optional<std::vector<ReleaseAsset>> Assets{};
    bool operator==(const ReleaseResponse&) const = default;
};

namespace ReleaseJson {

// A release record larger than this is refused: real ones are a few KiB, and the reader holds
// the whole text while it parses.
inline constexpr std::size_t MaxRecordBytes = 2 * 1024 * 1024;

// Keys are matched exactly; unknown keys are skipped; a missing key, or null for one of the text
// or list fields, reads as absent. Throws UpdateJsonError for text that is not JSON, nesting
// deeper than the reader allows, a value of the wrong type, or more than MaxRecordBytes. A
// leading byte-order mark is skipped. none: the text is the literal null.
std::optional<ReleaseResponse> Read(std::string_view utf8);
// One object, keys in the order tag_name, body, draft, prerelease, assets; absent as null.
std::string Write(const ReleaseResponse& release);

}  // namespace ReleaseJson
}  // namespace Tovra::Tray
