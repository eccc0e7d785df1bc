/*
 * Checks InstallerLaunch: QuoteArgument and CommandLine build the text that starts a silent
 * installer run, and Refusal decides whether a VerifiedPackage may be started. A package passes
 * only while it lies inside the UpdateCache folder and its bytes still match the size and SHA-256
 * recorded at verification.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/crypto/Sha256.h"
#include "tests/tray/store/TempFolder.h"
#include "tray/update/InstallerLaunch.h"

using namespace Tovra::Tray;

TEST(InstallerLaunch, QuotesArgumentsAsTheRuntimeReadsThem) {
    EXPECT_EQ(InstallerLaunch::QuoteArgument(R"(C:\Users\a b\Tovra-Setup.exe)"), R"("C:\Users\a b\Tovra-Setup.exe")");
    // Backslashes matter only before a quote: a trailing one is doubled so it cannot escape the
    // closing quote, and one before an inner quote is doubled while the quote itself is escaped.
    EXPECT_EQ(InstallerLaunch::QuoteArgument(R"(C:\dir\)"), R"("C:\dir\\")");
    EXPECT_EQ(InstallerLaunch::QuoteArgument(R"(a"b)"), R"("a\"b")");
    EXPECT_EQ(InstallerLaunch::QuoteArgument(R"(a\"b)"), R"("a\\\"b")");
    std::vector<std::string_view> switches(std::begin(InstallerLaunch::SilentSwitches), std::end(InstallerLaunch::SilentSwitches));
    EXPECT_EQ(InstallerLaunch::CommandLine(R"(C:\x y\s.exe)", switches),
              R"("C:\x y\s.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /TOVRARESTART)");
}

TEST(InstallerLaunch, StartsOnlyAnUnchangedPackageFromTheUpdatesFolder) {
    TempFolder temp;
    const UpdateCache cache(temp.Path() + "/updates");
    const auto path = cache.PreparePackage("Tovra-Setup-0.2.29-x64.exe");
    std::ofstream(std::filesystem::path(path), std::ios::binary) << "test";
    VerifiedPackage package{.Path = path, .Size = 4, .Sha256 = Tovra::Core::Crypto::Sha256("test")};
    EXPECT_EQ(InstallerLaunch::Refusal(package, cache), std::nullopt);

    std::ofstream(std::filesystem::path(path), std::ios::binary) << "evil";  // replaced after verification
    EXPECT_TRUE(InstallerLaunch::Refusal(package, cache));

    // Same bytes and size, but beside the updates folder rather than in it, so the package is
    // refused although its hash matches.
    const auto outside = temp.Path() + "/Tovra-Setup-0.2.29-x64.exe";
    std::ofstream(std::filesystem::path(outside), std::ios::binary) << "test";
    package.Path = outside;
    EXPECT_TRUE(InstallerLaunch::Refusal(package, cache));
}
