/*
 * Defines the two built-in update sources and turns one source's release record into an offered
 * update. Select throws UpdateInvalidDataError for drafts, pre-releases and badly formed tags,
 * returns none when the release is not newer, then checks both assets with FindAsset and shortens
 * the notes. A release from the mirror gets a Fallback with the same version, notes and page whose
 * asset URLs point at the code host.
 */
#include "tray/update/AvailableUpdate.h"

#include "core/Utf16Text.h"
#include "tray/text/Presentation.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateText.h"

namespace Tovra::Tray {
namespace {

using UpdateText::Trim;

std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out(a);
    out += b;
    out += c;
    return out;
}

// Requires exactly one asset with this name, a size in 1..limit, and a download URL equal to the
// source's prefix + tag + "/" + name; any other case throws with the asset name in the text. Tag
// is dereferenced without a check because Select has already required it.
ReleaseAsset FindAsset(const ReleaseResponse& release, const UpdateSource& source, std::string_view name,
                       std::int64_t limit) {
    const auto fail = [&] { throw UpdateInvalidDataError("发行版缺少有效的 " + std::string(name) + "。"); };
    if (!release.Assets) fail();
    const ReleaseAsset* found = nullptr;
    for (const auto& asset : *release.Assets) {
        if (asset.Name != name) continue;
        if (found) fail();
        found = &asset;
    }
    if (!found || found->Size <= 0 || found->Size > limit) fail();
    if (found->DownloadUrl != source.AssetBasePrefix + *release.Tag + "/" + std::string(name)) fail();
    return *found;
}

// Only DownloadUrl changes; size and name stay as they were checked at the mirror.
ReleaseAsset AtCodeHost(ReleaseAsset asset, std::string_view tag) {
    asset.DownloadUrl = UpdateSource::CodeHost().AssetBasePrefix + std::string(tag) + "/" + asset.Name.value_or("");
    return asset;
}

}  // namespace

const UpdateSource& UpdateSource::Mirror() {
    // Built once on first use and returned by reference, so every call yields the same values.
    static const UpdateSource source{
        .Name = "国内镜像",
        .LatestUri = Join("https://", UpdateHosts::Mirror, "/tovra-battery/latest.json"),
        .AssetBasePrefix = Join("https://", UpdateHosts::Mirror, "/tovra-battery/releases/"),
        .AllowedHosts = {std::string(UpdateHosts::Mirror)}};
    return source;
}

const UpdateSource& UpdateSource::CodeHost() {
    static const UpdateSource source{
        .Name = "GitHub",
        .LatestUri = Join("https://", UpdateHosts::ReleaseApi,
                          Join("/repos/", UpdateHosts::Repository, "/releases/latest")),
        .AssetBasePrefix = Join("https://", UpdateHosts::CodeHost, Join("/", UpdateHosts::Repository, "/releases/download/")),
        .AllowedHosts = {std::string(UpdateHosts::ReleaseApi), std::string(UpdateHosts::CodeHost),
                         std::string(UpdateHosts::AssetDownload), std::string(UpdateHosts::ReleaseAssets)}};
    return source;
}

std::vector<UpdateSource> UpdateSource::BuiltIn() { return {Mirror(), CodeHost()}; }

bool AvailableUpdate::operator==(const AvailableUpdate& other) const {
    if (!(Version == other.Version && Notes == other.Notes && Page == other.Page && Installer == other.Installer &&
          Checksums == other.Checksums && Source == other.Source)) {
        return false;
    }
    // Fallbacks compare by what they point to: both empty are equal, one empty is not.
    if (!Fallback || !other.Fallback) return !Fallback && !other.Fallback;
    return *Fallback == *other.Fallback;
}

std::string AvailableUpdate::InstallerName(const VersionNumber& version) {
    return "Tovra-Setup-" + version.ToString() + "-x64.exe";
}

std::string AvailableUpdate::ReleasePage(std::string_view tag) {
    return Join("https://", UpdateHosts::CodeHost, Join("/", UpdateHosts::Repository, "/releases/tag/")) + std::string(tag);
}

std::optional<AvailableUpdate> AvailableUpdate::Select(const std::optional<ReleaseResponse>& release,
                                                       const VersionNumber& current, const UpdateSource& source,
                                                       bool force) {
    const auto unusable = [&] { throw UpdateInvalidDataError(source.Name + " 没有返回有效的正式版本。"); };
    if (!release || release->Draft || release->Prerelease || !release->Tag) unusable();
    const std::string& tag = *release->Tag;
    // The tag must be 'v' and at least one more character; the rest, e.g. "1.4.0" from "v1.4.0",
    // is parsed as the version.
    if (tag.size() < 2 || tag.front() != 'v') unusable();
    const auto version = ReleaseVersion::TryParse(std::string_view(tag).substr(1));
    if (!version) unusable();
    // An older release gives none, and so does the same version unless force is set.
    if (*version < current || (*version == current && !force)) return std::nullopt;

    // The installer first: its failure is the one reported when both assets are missing.
    AvailableUpdate update{.Version = *version};
    update.Installer = FindAsset(*release, source, InstallerName(*version), InstallerSizeLimit);
    update.Checksums = FindAsset(*release, source, ChecksumsName, ChecksumsSizeLimit);
    const std::string bodyText = release->Body.value_or("");
    const auto body = Trim(bodyText);
    // A missing or blank body gets NoNotesText instead of empty notes.
    update.Notes = body.empty() ? std::string(NoNotesText) : ShortenNotes(body, NotesLimit);
    update.Page = ReleasePage(tag);
    update.Source = source;
    // Sources compare by value, so a copy of the mirror matches as well.
    if (source == UpdateSource::Mirror()) {
        update.Fallback = std::make_shared<const AvailableUpdate>(AvailableUpdate{
            .Version = update.Version,
            .Notes = update.Notes,
            .Page = update.Page,
            .Installer = AtCodeHost(update.Installer, tag),
            .Checksums = AtCodeHost(update.Checksums, tag),
            .Source = UpdateSource::CodeHost(),
            .Fallback = nullptr});
    }
    return update;
}

std::string AvailableUpdate::ShortenNotes(std::string_view text, int max) {
    const auto units = Core::Utf8ToUtf16(text);
    // A negative max counts as 0.
    const auto limit = static_cast<std::size_t>(std::max(max, 0));
    if (units.size() <= limit) return std::string(text);
    // The cut keeps c units and adds "\n…" (two more): the line break must lie at m - 2 or
    // earlier, or the result would be one unit over the limit.
    const std::size_t searchFrom = limit >= 2 ? limit - 2 : 0;
    const auto c = limit >= 2 ? units.rfind(u'\n', searchFrom) : std::u16string::npos;
    // Example: limit 1600 and a newline at 1200: 1200 > 800, so the text before it, passed through
    // TrimEnd, plus "\n…" is returned, at most 1598 + 2 units. A newline at 500, or none, falls
    // back to Presentation::Shorten.
    if (c != std::u16string::npos && c > limit / 2) {
        const auto head = Core::Utf16ToUtf8(std::u16string_view(units).substr(0, c));
        return std::string(UpdateText::TrimEnd(head)) + "\n…";
    }
    return Presentation::Shorten(text, max);
}

}  // namespace Tovra::Tray
