/*
 * Tests UpdateCache, the folder holding one downloaded installer at a time, and
 * UpdateInstallation::Run, which prepares a package there and either hands it to the install
 * callback or clears the folder. ReadChecksum is checked against SHA256SUMS.txt text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/crypto/Sha256.h"
#include "tests/tray/store/TempFolder.h"
#include "tray/update/UpdateCache.h"
#include "tray/update/UpdateErrors.h"

using namespace Tovra::Tray;
using Tovra::Core::Crypto::Sha256;

namespace {

constexpr const char* Installer = "Tovra-Setup-0.2.29-x64.exe";
const std::string DigestHex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";  // "test"

// Returns the UpdateInvalidDataError message, or (ok) when a digest was found.
std::string ChecksumError(const std::string& text) {
    try {
        (void)UpdateCache::ReadChecksum(text, Installer);
    } catch (const UpdateInvalidDataError& error) {
        return error.what();
    }
    return "(ok)";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

}  // namespace

TEST(UpdateChecksums, ReadsTheInstallersLine) {
    std::string upper = DigestHex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A byte-order mark, CRLF endings, blank lines, uppercase hex and the * binary marker are
    // accepted, and the too-short digest for other.zip is skipped.
    EXPECT_EQ(UpdateCache::ReadChecksum("\xEF\xBB\xBF" "aa other.zip\r\n\r\n" + upper + "  *" + Installer + "\r\n", Installer),
              Sha256("test"));
    const std::string invalid = "SHA256SUMS.txt 中的安装包校验值无效或重复。";
    const std::string missing = "SHA256SUMS.txt 缺少安装包校验值。";
    // A bad or repeated digest on the installer's own line gives the invalid text; a wrong-case
    // name, no installer line or a bare digest gives the missing text.
    const struct { const char* Name; std::string Text; std::string Expected; } cases[] = {
        {"Duplicate", DigestHex + " " + Installer + "\n" + DigestHex + " " + Installer, invalid},
        {"ShortDigest", DigestHex.substr(1) + " " + Installer, invalid},
        {"NotHex", std::string(1, 'g').append(DigestHex, 1) + " " + Installer, invalid},
        {"OtherCase", DigestHex + " tovra-setup-0.2.29-x64.exe", missing},
        {"OnlyOthers", "xyz other.exe\n" + DigestHex + " other.zip", missing},
        {"DigestOnly", DigestHex, missing},
        {"Empty", "", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ChecksumError(c.Text), c.Expected);
    }
}

TEST(UpdateCacheFolder, PreparesVerifiesAndClears) {
    TempFolder temp;
    const UpdateCache cache(temp.Path() + "/updates");
    EXPECT_NO_THROW(cache.Clear());  // missing folder
    // PreparePackage creates the folder if needed, empties it and returns the path for the named
    // file.
    const auto kept = cache.PreparePackage("old.exe");
    WriteFile(kept, "old");
    const auto path = cache.PreparePackage(Installer);
    EXPECT_FALSE(std::filesystem::exists(kept));  // an earlier package is gone before a new download
    WriteFile(path, "test");
    EXPECT_TRUE(cache.Contains(path));
    // A path that climbs out with .. is refused, like the same file named directly.
    EXPECT_FALSE(cache.Contains(temp.Path() + "/updates/../" + Installer));
    EXPECT_FALSE(cache.Contains(temp.Path() + "/" + Installer));

    EXPECT_NO_THROW(UpdateCache::Verify(path, 4, Sha256("test"), {}));
    EXPECT_THROW(UpdateCache::Verify(path, 5, Sha256("test"), {}), UpdateInvalidDataError);
    EXPECT_THROW(UpdateCache::Verify(path, 4, Sha256("tess"), {}), UpdateInvalidDataError);
    const VerifiedPackage package{.Path = path, .Size = 4, .Sha256 = Sha256("test")};
    EXPECT_TRUE(UpdateCache::TryReverify(package));
    // TryReverify reads the file again: a shorter file and a same-length one with other bytes both
    // fail.
    WriteFile(path, "tes");
    EXPECT_FALSE(UpdateCache::TryReverify(package));
    WriteFile(path, "TEST");
    EXPECT_FALSE(UpdateCache::TryReverify(package));

    // The part path extends the package path by 1 + 32 + 5 characters and lies in the same folder.
    const auto part = UpdateCache::NewPartPath(path);
    EXPECT_EQ(part.size(), path.size() + 1 + 32 + 5);
    WriteFile(part, "x");
    // The folder is removed only when deleting the part leaves it empty.
    cache.TryDeletePartAndPruneEmpty(part);
    EXPECT_TRUE(std::filesystem::exists(path));  // the folder still holds the installer
    std::filesystem::remove(path);
    cache.TryDeletePartAndPruneEmpty(part);
    EXPECT_FALSE(std::filesystem::exists(cache.Folder()));
    std::filesystem::remove(path);
    EXPECT_FALSE(UpdateCache::TryReverify(package));  // deleted
}

// A true third callback makes Run return false without calling install, and a throw from prepare
// propagates; both leave no folder. Only a real hand-over keeps it.
TEST(UpdateInstallationRun, ClearsTheFolderWithoutHandOver) {
    TempFolder temp;
    const UpdateCache cache(temp.Path() + "/updates");
    const auto prepare = [&] {
        const auto path = cache.PreparePackage(Installer);
        WriteFile(path, "test");
        return path;
    };
    bool installed = false;
    const auto install = [&](const std::string&) { installed = true; };
    EXPECT_FALSE(UpdateInstallation::Run(cache, prepare, [] { return true; }, install));
    EXPECT_FALSE(installed);
    EXPECT_FALSE(std::filesystem::exists(cache.Folder()));
    EXPECT_THROW(UpdateInstallation::Run(
                     cache, [&]() -> std::string { prepare(); throw UpdateInvalidDataError("x"); },
                     [] { return false; }, install),
                 UpdateInvalidDataError);
    EXPECT_FALSE(std::filesystem::exists(cache.Folder()));
    EXPECT_TRUE(UpdateInstallation::Run(cache, prepare, [] { return false; }, install));
    EXPECT_TRUE(installed);
    EXPECT_TRUE(std::filesystem::exists(cache.Folder()));
}
