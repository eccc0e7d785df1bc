/*
 * Covers the release side of updating: ReleaseVersion parses and displays version text,
 * ReleaseJson reads and writes the release record, and AvailableUpdate::Select turns a
 * ReleaseResponse into an offer or an UpdateInvalidDataError. Release builds a record Select
 * accepts, so each test changes one field and checks the exact error text.
 */
#include <gtest/gtest.h>

#include "tray/update/AvailableUpdate.h"
#include "tray/update/ReleaseRecord.h"
#include "tray/update/ReleaseVersion.h"
#include "tray/update/UpdateErrors.h"

using namespace Tovra::Tray;

namespace {

// Installed version for every Select call here; a v0.2.29 release is one patch step newer.
const VersionNumber Current{0, 2, 28};

std::string AssetUrl(const UpdateSource& source, const std::string& tag, const std::string& name) {
    return source.AssetBasePrefix + tag + "/" + name;
}

// Builds a final release with the two assets Select expects, each URL under the source's
// AssetBasePrefix; substr(1) drops the leading v, so v0.2.29 yields the installer name for 0.2.29.
ReleaseResponse Release(const std::string& tag, const UpdateSource& source = UpdateSource::CodeHost()) {
    const std::string version = tag.substr(1);
    const std::string installer = "Tovra-Setup-" + version + "-x64.exe";
    return ReleaseResponse{.Tag = tag,
                           .Body = "## 新功能\n- 修复",
                           .Draft = false,
                           .Prerelease = false,
                           .Assets = std::vector<ReleaseAsset>{
                               {installer, 1000, AssetUrl(source, tag, installer)},
                               {"SHA256SUMS.txt", 200, AssetUrl(source, tag, "SHA256SUMS.txt")}}};
}

// Returns the UpdateInvalidDataError message, or (none) when Select returns without throwing,
// whether or not it offered an update.
std::string SelectError(const ReleaseResponse& release, const UpdateSource& source = UpdateSource::CodeHost()) {
    try {
        (void)AvailableUpdate::Select(release, Current, source, false);
    } catch (const UpdateInvalidDataError& error) {
        return error.what();
    }
    return "(none)";
}

}  // namespace

TEST(ReleaseVersion, ParsesOnlyCanonicalThreePartVersions) {
    // Leading zeros, padding, signs, empty parts and a wrong part count are refused; 2147483648 is
    // one past the largest 32-bit signed value and is refused too.
    const struct { const char* Text; bool Ok; } cases[] = {
        {"1.2.3", true}, {"0.0.0", true}, {"1.2", false}, {"1.2.3.4", false}, {"01.2.3", false},
        {"1.2.3 ", false}, {"+1.2.3", false}, {"1..3", false}, {"", false}, {"2147483648.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ReleaseVersion::TryParse(std::string_view(c.Text)).has_value(), c.Ok);
    }
    // An absent version is refused rather than read as 0.0.0.
    EXPECT_FALSE(ReleaseVersion::TryParse(std::nullopt));
}

TEST(ReleaseVersion, FormatsInstalledVersionsForDisplay) {
    // A ci pre-release shows its commit id lowercased and cut to seven hex digits, other
    // pre-release tags show only the label, text after + is dropped even when the rest does not
    // parse, and a bare trailing dash stays.
    const struct { std::optional<std::string_view> Text; const char* Shown; } cases[] = {
        {"0.2.28", "0.2.28"},
        {"0.2.29-ci.A1B2C3D4", "0.2.29 测试版（a1b2c3d）"},
        {"0.2.29-rc.1", "0.2.29 测试版"},
        {"0.2.29-beta+build.7", "0.2.29 测试版"},
        {"1.2.3-", "1.2.3-"},
        {"garbage+meta", "garbage"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(ReleaseVersion::FormatDisplay(c.Text), c.Shown);
    }
    EXPECT_EQ(ReleaseVersion::ExtractCommitId("ci.abcdef"), std::nullopt);  // six digits
    EXPECT_EQ(ReleaseVersion::ExtractCommitId("ci.abcdefg1"), std::nullopt);  // not hexadecimal
}

TEST(ReleaseVersion, CurrentComesFromTheBuild) {
    // The first text keeps its pre-release tag but loses build metadata after +; without it, a
    // four-part second text loses its last part, and with neither the result is 0.0.0.
    EXPECT_EQ(ReleaseVersion::CurrentFrom("0.2.29-beta.1+abc", std::nullopt), "0.2.29-beta.1");
    EXPECT_EQ(ReleaseVersion::CurrentFrom(std::nullopt, "1.4.2.0"), "1.4.2");
    EXPECT_EQ(ReleaseVersion::CurrentFrom(std::nullopt, std::nullopt), "0.0.0");
    // The build's own version is one the update client can compare with releases.
    EXPECT_TRUE(ReleaseVersion::TryParseInstalled(std::string_view(ReleaseVersion::Current())));
}

// Nulls in known fields read as absent, and unknown keys such as x and other are ignored rather
// than refused.
TEST(ReleaseJson, ReadsNullsAsAbsentAndRoundTrips) {
    const auto read = ReleaseJson::Read(
        R"({"tag_name":"v0.2.29","body":null,"draft":false,"prerelease":false,"assets":[{"name":null,"size":5,"browser_download_url":null,"x":1}],"other":{}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Tag, "v0.2.29");
    EXPECT_EQ(read->Body, std::nullopt);
    ASSERT_TRUE(read->Assets);
    EXPECT_EQ((*read->Assets)[0], (ReleaseAsset{std::nullopt, 5, std::nullopt}));

    const ReleaseResponse sample{.Tag = "v0.2.19", .Body = "ok", .Draft = false, .Prerelease = false, .Assets = std::nullopt};
    EXPECT_EQ(ReleaseJson::Read(ReleaseJson::Write(sample)), sample);
    const auto full = Release("v0.2.29");
    EXPECT_EQ(ReleaseJson::Read(ReleaseJson::Write(full)), full);
    // A JSON null document means no record, not an error.
    EXPECT_EQ(ReleaseJson::Read("null"), std::nullopt);
}

// Each text has a known key with the wrong JSON type, a non-object top level or no JSON at all; a
// null draft is refused though a null body is accepted.
TEST(ReleaseJson, RefusesWrongTypesAndOversizedRecords) {
    for (const char* text : {R"({"draft":"no"})", R"({"tag_name":5})", R"({"assets":{}})", R"({"assets":[{"size":1.5}]})",
                             R"([1])", "not json", R"({"draft":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReleaseJson::Read(text), UpdateJsonError);
    }
    // Short, valid JSON nested 100 arrays deep is still refused.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_THROW(ReleaseJson::Read(deep), UpdateJsonError);
    EXPECT_THROW(ReleaseJson::Read(std::string(ReleaseJson::MaxRecordBytes + 1, ' ')), UpdateJsonError);
}

TEST(AvailableUpdateSelect, OffersNewerFinalReleasesOnly) {
    const auto update = AvailableUpdate::Select(Release("v0.2.29"), Current, UpdateSource::CodeHost(), false);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Version, (VersionNumber{0, 2, 29}));
    EXPECT_EQ(update->Page, "https://github.com/pellovard/tovra-battery/releases/tag/v0.2.29");
    EXPECT_EQ(update->Notes, "## 新功能\n- 修复");
    // Only a mirror record carries a Fallback; one from the code host itself does not.
    EXPECT_EQ(update->Fallback, nullptr);

    EXPECT_FALSE(AvailableUpdate::Select(Release("v0.2.28"), Current, UpdateSource::CodeHost(), false));
    // With the last argument true, a release equal to Current is offered again.
    EXPECT_TRUE(AvailableUpdate::Select(Release("v0.2.28"), Current, UpdateSource::CodeHost(), true));
    // Rollback to an older version is never offered, not even when forced.
    EXPECT_FALSE(AvailableUpdate::Select(Release("v0.2.27"), Current, UpdateSource::CodeHost(), true));
}

TEST(AvailableUpdateSelect, RefusesUnusableRecords) {
    const std::string unusable = "GitHub 没有返回有效的正式版本。";
    // The tag must be a lowercase v followed directly by a canonical three-part version; drafts
    // and pre-releases below get the same unusable text.
    for (const char* tag : {"V0.2.29", "0.2.29", "v0.2", "v0.2.29.0", "v 0.2.29", "v"}) {
        SCOPED_TRACE(tag);
        auto release = Release("v0.2.29");
        release.Tag = tag;
        EXPECT_EQ(SelectError(release), unusable);
    }
    auto draft = Release("v0.2.29");
    draft.Draft = true;
    EXPECT_EQ(SelectError(draft), unusable);
    auto pre = Release("v0.2.29");
    pre.Prerelease = true;
    EXPECT_EQ(SelectError(pre), unusable);
    EXPECT_THROW(AvailableUpdate::Select(std::nullopt, Current, UpdateSource::CodeHost(), false), UpdateInvalidDataError);
}

TEST(AvailableUpdateSelect, ChecksEveryAsset) {
    const std::string installerMissing = "发行版缺少有效的 Tovra-Setup-0.2.29-x64.exe。";
    const std::string sumsMissing = "发行版缺少有效的 SHA256SUMS.txt。";
    // Each case breaks one field. The installer must be 1 to 536,870,912 bytes (512 MiB), the
    // checksum list at most 65,536 bytes and present once under its exact name, and each URL must
    // equal the expected asset URL character for character. With both assets gone, the installer
    // error is raised.
    const struct { const char* Name; std::function<void(ReleaseResponse&)> Change; std::string Expected; } cases[] = {
        {"NoAssets", [](ReleaseResponse& r) { r.Assets.reset(); }, installerMissing},
        {"BothMissing", [](ReleaseResponse& r) { r.Assets->clear(); }, installerMissing},
        {"EmptyInstaller", [](ReleaseResponse& r) { (*r.Assets)[0].Size = 0; }, installerMissing},
        {"InstallerTooBig", [](ReleaseResponse& r) { (*r.Assets)[0].Size = 536'870'913; }, installerMissing},
        {"SumsTooBig", [](ReleaseResponse& r) { (*r.Assets)[1].Size = 65'537; }, sumsMissing},
        {"TwoSums", [](ReleaseResponse& r) { r.Assets->push_back((*r.Assets)[1]); }, sumsMissing},
        {"SumsOtherCase", [](ReleaseResponse& r) { (*r.Assets)[1].Name = "sha256sums.txt"; }, sumsMissing},
        {"OtherHost", [](ReleaseResponse& r) { (*r.Assets)[0].DownloadUrl = "https://evil.example/x"; }, installerMissing},
        {"TrailingSlash", [](ReleaseResponse& r) { *(*r.Assets)[0].DownloadUrl += "/"; }, installerMissing},
        {"UpperCaseHost", [](ReleaseResponse& r) { (*r.Assets)[1].DownloadUrl = "https://GITHUB.com/pellovard/tovra-battery/releases/download/v0.2.29/SHA256SUMS.txt"; }, sumsMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto release = Release("v0.2.29");
        c.Change(release);
        EXPECT_EQ(SelectError(release), c.Expected);
    }
    // The installer limit is inclusive: exactly 512 MiB passes.
    auto largest = Release("v0.2.29");
    (*largest.Assets)[0].Size = 536'870'912;
    EXPECT_EQ(SelectError(largest), "(none)");
}

// A mirror record gets a Fallback for the same tag on the code host, its installer URL rebuilt
// from the code host prefix; that Fallback has none of its own.
TEST(AvailableUpdateSelect, MirrorReleasesFallBackToTheCodeHost) {
    const auto update = AvailableUpdate::Select(Release("v0.2.29", UpdateSource::Mirror()), Current, UpdateSource::Mirror(), false);
    ASSERT_TRUE(update && update->Fallback);
    EXPECT_EQ(update->EffectiveSource().Name, "国内镜像");
    EXPECT_EQ(update->Fallback->Source, UpdateSource::CodeHost());
    EXPECT_EQ(update->Fallback->Installer.DownloadUrl,
              AssetUrl(UpdateSource::CodeHost(), "v0.2.29", "Tovra-Setup-0.2.29-x64.exe"));
    EXPECT_EQ(update->Fallback->Fallback, nullptr);
}

// The limit counts the ellipsis as one character. A cut ends after the line break at 1000, but the
// break at 700 is passed over for 1599 characters plus the ellipsis.
TEST(AvailableUpdateNotes, ShortenStaysWithinTheLimit) {
    std::string breakAt1000 = std::string(1000, 'a') + "\n" + std::string(600, 'b');
    EXPECT_EQ(AvailableUpdate::ShortenNotes(breakAt1000, 1600), std::string(1000, 'a') + "\n…");
    std::string breakAt700 = std::string(700, 'a') + "\n" + std::string(900, 'b');
    EXPECT_EQ(AvailableUpdate::ShortenNotes(breakAt700, 1600), breakAt700.substr(0, 1599) + "…");
    // A line break at index 1599 would keep 1599 characters plus "\n…": one over the limit.
    std::string breakAt1599 = std::string(1599, 'a') + "\n" + std::string(10, 'b');
    const auto cut = AvailableUpdate::ShortenNotes(breakAt1599, 1600);
    EXPECT_EQ(cut.size() - std::string("…").size() + 1, 1600u);
    std::string breakAt1598 = std::string(1598, 'a') + "\n" + std::string(10, 'b');
    EXPECT_EQ(AvailableUpdate::ShortenNotes(breakAt1598, 1600), std::string(1598, 'a') + "\n…");
    // Notes within the limit come back unchanged, without an ellipsis.
    EXPECT_EQ(AvailableUpdate::ShortenNotes("短", 1600), "短");
}
