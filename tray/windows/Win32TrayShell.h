#pragma once
#include <windows.h>

#include <functional>

#include "tray/icons/TrayShell.h"

namespace Tovra::Tray::Windows {

// The notification area of the real shell, for the icons of one host window. UI thread only
// (except drawing, which any thread with COM initialised may do).
class Win32TrayShell final : public ITrayShell {
public:
    // taskbarAnchor: where a new icon will appear (Desktop.TaskbarAnchor without a click point);
    // when empty, DefaultTaskbarAnchor.
    explicit Win32TrayShell(HWND host, std::function<Bounds()> taskbarAnchor = {});

    bool Notify(const NotifyIconCall& call) override;
    std::optional<Bounds> IconRect(std::uint32_t id) override;
    Bounds TaskbarAnchor() override;
    int SmallIconMetric(const Bounds& placement) override;
    IconHandle DrawIcon(int size, const IconAppearance& appearance) override;
    void DestroyIcon(IconHandle icon) noexcept override;
    void ReleaseRenderer() noexcept override;

private:
    HWND host_;
    std::function<Bounds()> taskbarAnchor_;
};

// The notification corner of the primary taskbar (1 × 1), kept on the taskbar's monitor; the
// cursor when there is no taskbar window or its monitor cannot be read.
Bounds DefaultTaskbarAnchor();

}  // namespace Tovra::Tray::Windows
