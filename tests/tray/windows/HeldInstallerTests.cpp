#include "tray/windows/HeldInstaller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/crypto/Sha256.h"
#include "tests/tray/store/TempFolder.h"
#include "tray/update/InstallerLaunch.h"
#include "tray/update/UpdateCache.h"

namespace Tovra::Tray::Windows {
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A real program stands in for the installer: the system's command interpreter, copied into the
// updates folder and verified as a download would be.
struct InstallerBench {
    TempFolder Temp;
    UpdateCache Cache{Temp.Path() + "\\updates"};
    std::filesystem::path Installer = std::filesystem::u8path(Cache.PreparePackage("Tovra-Setup-0.2.29-x64.exe"));
    std::filesystem::path Other = std::filesystem::u8path(Temp.Path()) / "other.exe";
    VerifiedPackage Package;

    InstallerBench() {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        const std::filesystem::path cmd = std::filesystem::path(std::wstring(system, length)) / L"cmd.exe";
        std::filesystem::copy_file(cmd, Installer);
        const auto bytes = ReadBytes(Installer);
        Package = {.Path = Path(), .Size = static_cast<std::int64_t>(bytes.size()), .Sha256 = Core::Crypto::Sha256(bytes)};
        std::ofstream(Other, std::ios::binary) << "a different program";
    }
    std::string Path() const {
        const auto text = Installer.u8string();
        return std::string(text.begin(), text.end());
    }
};

// From its check until its process has started, the installer cannot be written, replaced, renamed
// or deleted, so the process runs the very bytes that were checked.
TEST(HeldInstaller, HoldsTheCheckedBytesUntilTheInstallerHasStarted) {
    InstallerBench bench;
    std::optional<HeldInstaller> held;
    // The launch's own path: the folder rule, then the check that holds the file.
    const auto refusal = InstallerLaunch::Refusal(bench.Package, bench.Cache, [&](const VerifiedPackage& package) {
        held = HeldInstaller::Open(package);
        return held.has_value();
    });
    ASSERT_EQ(refusal, std::nullopt);
    ASSERT_TRUE(held);

    const std::wstring installer = bench.Installer.wstring();
    const std::wstring other = bench.Other.wstring();
    const std::wstring aside = installer + L".aside";
    EXPECT_FALSE(MoveFileExW(other.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING)) << "replaced by a move";
    EXPECT_FALSE(ReplaceFileW(installer.c_str(), other.c_str(), nullptr, 0, nullptr, nullptr)) << "replaced";
    EXPECT_FALSE(MoveFileExW(installer.c_str(), aside.c_str(), 0)) << "renamed away";
    EXPECT_FALSE(DeleteFileW(installer.c_str())) << "deleted";
    const HANDLE writer = CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(ReadBytes(bench.Installer).size(), static_cast<std::size_t>(bench.Package.Size));

    // The process runs the checked program: the command interpreter's exit code comes back.
    const HANDLE process = held->Start({"/c", "exit", "37"});
    ASSERT_NE(process, nullptr) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process, 30'000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &exitCode));
    EXPECT_EQ(exitCode, 37u);
    CloseHandle(process);

    // Once let go, the file is an ordinary file again.
    held.reset();
    EXPECT_TRUE(MoveFileExW(other.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING)) << GetLastError();
}

// A file that another program holds open for writing, or whose bytes changed, is not held.
TEST(HeldInstaller, RefusesAFileOpenForWritingOrChanged) {
    InstallerBench bench;
    const std::wstring installer = bench.Installer.wstring();
    const HANDLE writer = CreateFileW(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(HeldInstaller::Open(bench.Package));
    CloseHandle(writer);
    EXPECT_TRUE(HeldInstaller::Open(bench.Package));

    std::ofstream(bench.Installer, std::ios::binary | std::ios::in | std::ios::out) << "MZ!";
    EXPECT_FALSE(HeldInstaller::Open(bench.Package));
    std::filesystem::remove(bench.Installer);
    EXPECT_FALSE(HeldInstaller::Open(bench.Package));
}

}  // namespace
}  // namespace Tovra::Tray::Windows
