#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tray/drawing/Geometry.h"
#include "tray/panel/TrayMenu.h"

// What a click, a key or a menu command on the tray icons does to the application's windows. The
// rules are kept here, apart from the windows, so that they can be run against a fake window set.
namespace Tovra::Tray {

// A point on the screen in physical pixels; (−1, −1) stands for "no point".
struct TrayPoint {
    std::int32_t X = -1, Y = -1;
    bool IsNone() const noexcept { return X == -1 && Y == -1; }
    bool operator==(const TrayPoint&) const = default;
};

// The shell's notification-icon events (version 4 callbacks).
namespace TrayEvents {
inline constexpr std::uint32_t ContextMenu = 0x007B;  // WM_CONTEXTMENU
inline constexpr std::uint32_t Select = 0x0400;       // NIN_SELECT
inline constexpr std::uint32_t KeySelect = 0x0401;    // NIN_KEYSELECT
inline constexpr std::uint32_t PopupOpen = 0x0406;    // NIN_POPUPOPEN
inline constexpr std::uint32_t PopupClose = 0x0407;   // NIN_POPUPCLOSE
}  // namespace TrayEvents

// Panel pages the tray opens.
namespace PanelPages {
inline constexpr int Main = 0, Settings = 1, Devices = 2, Welcome = 4, Updates = 5;
}

// The pop-up panel as the tray's rules drive it. The window orchestration implements it; a test of
// the rules alone may use the host without a panel below.
class IPopupHost {
public:
    virtual ~IPopupHost() = default;
    virtual bool HasPanel() const = 0;
    // The panel is a reminder notice or the first-use guide.
    virtual bool PanelIsNotice() const = 0;
    // Opens the panel on a page (the reminder notice when a key is given); false when it failed.
    virtual bool ShowPopup(const std::optional<std::string>& reminderKey, std::optional<TrayPoint> point, int page) = 0;
    // Fades the panel out (or destroys it when it cannot fade).
    virtual void ClosePopup() = 0;
    virtual void DestroyPopup() = 0;
    // Ends a running rename, keeping the text when commit is set.
    virtual void CompleteEdit(bool commit) = 0;
};

// The panel before the application has one: nothing is open and nothing opens.
class NoPopupHost final : public IPopupHost {
public:
    bool HasPanel() const override { return false; }
    bool PanelIsNotice() const override { return false; }
    bool ShowPopup(const std::optional<std::string>&, std::optional<TrayPoint>, int) override { return false; }
    void ClosePopup() override {}
    void DestroyPopup() override {}
    void CompleteEdit(bool) override {}
};

// Everything else the tray's clicks and menu commands reach in the application. UI thread only.
class ITrayWindowSet {
public:
    virtual ~ITrayWindowSet() = default;
    virtual bool KnowsIcon(std::uint32_t iconId) const = 0;
    // The icon becomes the last used one and the panel is no longer the strip's.
    virtual void IconUsed(std::uint32_t iconId) = 0;
    virtual void ShowHoverCard(std::uint32_t iconId, TrayPoint point) = 0;
    virtual void CloseHoverCard(std::uint32_t iconId) = 0;
    virtual void DestroyHoverCard() = 0;
    virtual void ShowMenu(TrayPoint point) = 0;
    virtual void DestroyMenu() = 0;
    virtual void ReadGameMode(bool force) = 0;
    virtual bool GameModeActive() const = 0;
    virtual void ScheduleWork() = 0;
    virtual void WriteLog(const std::string& line) = 0;
    // Shut-down has begun: no click or command opens anything.
    virtual bool Exiting() const = 0;
    // The menu's commands.
    virtual void RequestPoll() = 0;  // a forced poll without rescan, then the work runs
    virtual void OpenUpdatesPage(std::optional<TrayPoint> point) = 0;
    virtual void ShowDiagnostics() = 0;
    virtual void RequestExit() = 0;
};

// The open menu and the desktop around it, as the menu's message rules see them.
class IMenuPort {
public:
    virtual ~IMenuPort() = default;
    virtual bool Closing() const = 0;
    // (command, close).
    virtual std::pair<TrayMenuCommand, bool> Key(int virtualKey) = 0;
    virtual void PointerMove(std::int64_t lParam) = 0;
    virtual TrayMenuCommand PointerButton(std::int64_t lParam, bool down) = 0;
    virtual void CaptureChanged() = 0;
    virtual void PointerLeave() = 0;
    virtual bool TryReclaimFocus() = 0;
    virtual void ReclaimHandled() = 0;
    // window 0: the foreground window.
    virtual bool IsTaskbarWindow(std::uintptr_t window) const = 0;
    virtual bool MenuIsForeground() const = 0;
    virtual void TakeForeground() = 0;
    // The host re-renders its windows for the new DPI.
    virtual void PostDpiChanged() = 0;
    // Fades the menu out (or destroys it at once).
    virtual void CloseMenu() = 0;
    // The pointer is on a tray icon or the strip: a click there right now must not reopen the menu.
    virtual bool PointerOnIcons() const = 0;
};

// Window messages the menu answers.
namespace MenuMessages {
inline constexpr std::uint32_t Activate = 0x0006, KillFocus = 0x0008, Close = 0x0010, KeyDown = 0x0100,
                               MouseMove = 0x0200, LeftDown = 0x0201, LeftUp = 0x0202, CaptureChanged = 0x0215,
                               MouseLeave = 0x02A3, DpiChanged = 0x02E0, Reclaim = 0x8010;
inline constexpr std::uint32_t Inactive = 0;  // WA_INACTIVE in the low word of WM_ACTIVATE's wParam
}  // namespace MenuMessages

class TrayInteraction {
public:
    // Clicks closer together than this are one click; a click this soon after the panel or menu
    // closed because the pointer went to the icon does not reopen it.
    static constexpr std::int64_t ClickGuardMs = 300;

    TrayInteraction(ITrayWindowSet& windows, IPopupHost& popup) : windows_(windows), popup_(popup) {}

    // The tray callback message; tick is GetTickCount64 at the time.
    void HandleTray(std::uint64_t wParam, std::int64_t lParam, std::int64_t tick);
    // action 0 left click, 1 right click.
    void RequestTrayAction(int action, TrayPoint point);
    void ExecuteTrayAction(int action, TrayPoint point);
    // point: where the menu was opened.
    void ExecuteMenuCommand(TrayMenuCommand command, std::optional<TrayPoint> point);
    // A message of the open menu's window; false: the default procedure answers it.
    bool HandleMenu(IMenuPort& menu, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                    std::optional<TrayPoint> menuPoint, std::int64_t tick);
    // The panel or menu closed because the pointer went to the icon or the strip.
    void NoteDismissed(std::int64_t tick) noexcept { lastDismissTick_ = tick; }
    std::int64_t LastDismissTick() const noexcept { return lastDismissTick_; }

    static TrayPoint PointOf(std::uint64_t wParam) noexcept;
    // Where a window goes beside the tray: the icon's rectangle when the shell gives it, else a
    // 1 × 1 rectangle at the click point, else none (the taskbar's notification corner then).
    static std::optional<Bounds> AnchorAt(std::optional<Bounds> iconRect, std::optional<TrayPoint> point) noexcept;

private:
    static constexpr std::int64_t Never = -4611686018427387904LL;  // −2^62: the first click is never dropped

    ITrayWindowSet& windows_;
    IPopupHost& popup_;
    std::int64_t lastClickTick_ = Never;
    std::int64_t lastDismissTick_ = Never;
};

}  // namespace Tovra::Tray
