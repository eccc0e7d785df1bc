#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/update/VerifiedPackage.h"

// The downloaded installer from its last check to its start. It lay in a folder the user can write
// to, so it is opened once with others allowed only to read it (no writer, no rename, no delete),
// its size and SHA-256 are checked through that handle, and the handle stays open until the
// installer's process has started: the bytes that start are the bytes that were checked.
namespace Tovra::Tray::Windows {

class HeldInstaller {
public:
    // None when the file is missing, cannot be opened that way (another program has it open for
    // writing or deleting) or no longer has the verified size and SHA-256.
    static std::optional<HeldInstaller> Open(const VerifiedPackage& package);
    HeldInstaller(HeldInstaller&& other) noexcept;
    HeldInstaller& operator=(HeldInstaller&& other) noexcept;
    HeldInstaller(const HeldInstaller&) = delete;
    HeldInstaller& operator=(const HeldInstaller&) = delete;
    ~HeldInstaller();

    // Starts the installer directly (no shell) by its absolute path, with `arguments` quoted as the
    // C runtime reads them back, while the file is still held. The new process's handle, which
    // the caller closes; nullptr when no process came (GetLastError tells why).
    HANDLE Start(const std::vector<std::string_view>& arguments) const;

private:
    HeldInstaller(HANDLE file, std::wstring path) noexcept : file_(file), path_(std::move(path)) {}

    HANDLE file_;
    std::wstring path_;  // absolute
};

}  // namespace Tovra::Tray::Windows
