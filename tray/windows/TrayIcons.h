#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

#include "tray/icons/TrayIconManager.h"
#include "tray/model/TrayModel.h"
#include "tray/windows/Win32TrayShell.h"

namespace Tovra::Tray::Windows {

// The application's notification-area icons for its host window: the shell, the icon manager and
// the retry driver put together in their required order, fed from the model. UI thread only.
class TrayIcons {
public:
    // callbackMessage: the message the shell sends the host window for the icons. retryTimer runs
    // on the host window's icon retry timer.
    TrayIcons(HWND host, std::uint32_t callbackMessage, TrayIconTimer retryTimer, TrayLineLog logLine,
              TrayErrorLog logError, std::function<Bounds()> taskbarAnchor = {});
    TrayIcons(const TrayIcons&) = delete;
    TrayIcons& operator=(const TrayIcons&) = delete;

    // Icons wanted: match them to the model's tray devices (or the one combined icon).
    TrayIconDriver::Outcome Refresh(const TrayModel& model, bool darkTaskbar);
    // Icons not wanted: remove them and stop retrying.
    void Hide() { driver_.Hide(); }
    // The retry timer fired; the caller refreshes next.
    void OnRetryTimer() noexcept { driver_.OnRetryTimer(); }
    // The shell restarted; the caller refreshes next, which adds every icon again.
    void OnTaskbarCreated() { driver_.OnTaskbarCreated(); }
    // The shell's callback (version 4: the event in LOWORD(lParam), the icon id in HIWORD(lParam)).
    // An act on one of our icons makes it the last-used one. The hover pop-up notifications are
    // not an act of the user.
    void OnCallback(WPARAM wParam, LPARAM lParam);
    // The user acted on this icon: it becomes the last-used one.
    void MarkUsed(std::uint32_t iconId) noexcept { manager_.SetLastUsedId(iconId); }
    // Every icon deleted from the shell (shut-down).
    void Dispose() { manager_.Dispose(); }

    const TrayIconManager& Manager() const noexcept { return manager_; }

private:
    Win32TrayShell shell_;
    TrayIconManager manager_;
    TrayIconDriver driver_;
};

}  // namespace Tovra::Tray::Windows
