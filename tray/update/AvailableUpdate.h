#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/update/ReleaseRecord.h"
#include "tray/update/ReleaseVersion.h"

// The update sources, and the rule that turns one source's release record into an offered update.
namespace Tovra::Tray {

// One place that publishes the latest release record. Every asset of its releases must lie at
// exactly AssetBasePrefix + tag + "/" + name; redirects may lead only to AllowedHosts.
struct UpdateSource {
    std::string Name{};
    std::string LatestUri{};
    std::string AssetBasePrefix{};
    std::vector<std::string> AllowedHosts{};  // compared ignoring case
    bool operator==(const UpdateSource&) const = default;

    static const UpdateSource& Mirror();
    static const UpdateSource& CodeHost();
    // Mirror, then CodeHost: the order in which they are asked.
    static std::vector<UpdateSource> BuiltIn();
};

namespace UpdateHosts {
// Configuration: the maker's mirror and the code-hosting service's hosts.
inline constexpr std::string_view Mirror = "dl.tovra-battery.cn";
inline constexpr std::string_view ReleaseApi = "api.github.com";
inline constexpr std::string_view CodeHost = "github.com";
inline constexpr std::string_view AssetDownload = "objects.githubusercontent.com";
inline constexpr std::string_view ReleaseAssets = "release-assets.githubusercontent.com";
inline constexpr std::string_view Repository = "pellovard/tovra-battery";
}  // namespace UpdateHosts

struct AvailableUpdate {
    static constexpr std::int64_t InstallerSizeLimit = 536'870'912;  // 512 MiB
    static constexpr std::int64_t ChecksumsSizeLimit = 65'536;       // 64 KiB
    static constexpr int NotesLimit = 1600;
    static constexpr std::string_view ChecksumsName = "SHA256SUMS.txt";
    static constexpr std::string_view NoNotesText = "此版本未附更新说明。";

    VersionNumber Version{};
    std::string Notes{};
    std::string Page{};
    ReleaseAsset Installer{};
    ReleaseAsset Checksums{};
    std::optional<UpdateSource> Source{};
    // The same release at the code host, for a mirror release.
    std::shared_ptr<const AvailableUpdate> Fallback{};

    const UpdateSource& EffectiveSource() const { return Source ? *Source : UpdateSource::CodeHost(); }
    bool operator==(const AvailableUpdate& other) const;

    // none: nothing newer at this source. Throws UpdateInvalidDataError, with the text the user
    // reads, for a record that offers no usable final release or whose assets are not as required.
    // force offers the current version again (a pre-release build gets its final release).
    static std::optional<AvailableUpdate> Select(const std::optional<ReleaseResponse>& release,
                                                 const VersionNumber& current, const UpdateSource& source, bool force);
    // At most max UTF-16 units, cut at a line break in the second half when there is one.
    static std::string ShortenNotes(std::string_view text, int max);
    static std::string InstallerName(const VersionNumber& version);
    static std::string ReleasePage(std::string_view tag);
};

}  // namespace Tovra::Tray
