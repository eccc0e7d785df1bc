/*
 * Keeps the verified installer locked from its last check to its launch. Open resolves the package
 * path to an absolute path and opens it with read-only sharing. It then checks the size and
 * SHA-256 through that same handle, and only then yields a HeldInstaller that owns the handle.
 * Start launches from the same absolute path while the handle is still open. A move hands the
 * handle over and leaves INVALID_HANDLE_VALUE behind, so only one object ever closes it.
 */
#include "tray/windows/HeldInstaller.h"

#include <span>
#include <utility>
#include <vector>

#include "core/Utf16Text.h"
#include "core/crypto/Sha256Stream.h"
#include "tray/update/InstallerLaunch.h"
#include "tray/update/UpdateCache.h"
#include "tray/windows/WideText.h"

namespace Tovra::Tray::Windows {
namespace {

std::optional<std::wstring> AbsolutePath(const std::wstring& path) {
    std::vector<wchar_t> full(MAX_PATH * 4);
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // GetFullPathNameW returns the needed size, including the terminator, when the buffer is too
    // small. A result of at least MAX_PATH * 4 wide characters, or a failure, therefore gives no
    // path.
    if (length == 0 || length >= full.size()) return std::nullopt;
    return std::wstring(full.data(), length);
}

// Size and SHA-256 read through the handle, from its start.
bool Matches(HANDLE file, const VerifiedPackage& package) {
    LARGE_INTEGER size{};
    // A size mismatch rejects the file before any hashing.
    if (!GetFileSizeEx(file, &size) || size.QuadPart != package.Size) return false;
    Core::Crypto::Sha256Stream hash;
    std::vector<std::uint8_t> buffer(UpdateCache::ReadBufferBytes);
    for (;;) {
        DWORD got = 0;
        // A read error counts as a mismatch rather than an exception.
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        if (got == 0) break;
        hash.Update(std::span(buffer.data(), got));
    }
    return hash.Finish() == package.Sha256;
}

}  // namespace

std::optional<HeldInstaller> HeldInstaller::Open(const VerifiedPackage& package) {
    const auto path = AbsolutePath(Wide(package.Path));
    if (!path) return std::nullopt;
    // Read sharing only: while this handle is open nobody may write, rename or delete the file,
    // and an open for writing elsewhere makes this open fail.
    HANDLE file = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // The owning object exists before the check, so on a mismatch its destructor closes the handle
    // as nullopt returns.
    HeldInstaller held(file, *path);
    if (!Matches(file, package)) return std::nullopt;
    return held;
}

HeldInstaller::HeldInstaller(HeldInstaller&& other) noexcept
    : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)), path_(std::move(other.path_)) {}

HeldInstaller& HeldInstaller::operator=(HeldInstaller&& other) noexcept {
    if (this != &other) {
        // The old handle is released before another is taken, so assigning over a held installer
        // leaks nothing.
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = std::exchange(other.file_, INVALID_HANDLE_VALUE);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldInstaller::~HeldInstaller() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

HANDLE HeldInstaller::Start(const std::vector<std::string_view>& arguments) const {
    std::wstring commandLine = Wide(InstallerLaunch::CommandLine(Narrow(path_), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Passing the absolute path as the application name keeps CreateProcessW from searching other
    // folders. FALSE means the held handle is not inherited by the installer.
    if (!CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return nullptr;
    }
    // Only the process handle is handed back, so the thread handle is closed here.
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace Tovra::Tray::Windows
