/*
 * Turns the shell's tray callbacks and the open menu's window messages into actions on the window
 * set and the pop-up panel. HandleTray decodes each callback, passes hover-card events straight
 * through, and sends clicks on known icons to RequestTrayAction. That method refreshes game mode,
 * logs the click, runs ExecuteTrayAction and then schedules the work. The menu's messages go
 * through HandleMenu, and any command it picks ends in ExecuteMenuCommand. Two shared ticks, the
 * last accepted click and the last dismissal, drop a select that arrives within ClickGuardMs of
 * either.
 */
#include "tray/shell/TrayInteraction.h"

namespace Tovra::Tray {

TrayPoint TrayInteraction::PointOf(std::uint64_t wParam) noexcept {
    // Both 16-bit words are read as signed, so positions left of or above the primary monitor stay
    // negative; a low word of 0xFFF6 gives X = -10.
    return TrayPoint{ static_cast<std::int16_t>(wParam & 0xFFFF), static_cast<std::int16_t>((wParam >> 16) & 0xFFFF) };
}

std::optional<Bounds> TrayInteraction::AnchorAt(std::optional<Bounds> iconRect, std::optional<TrayPoint> point) noexcept {
    if (iconRect) return iconRect;
    // A point (10, 20) gives bounds (10, 20, 11, 21); the no-point value (-1, -1) gives none
    // instead.
    if (point && !point->IsNone()) return Bounds{ point->X, point->Y, point->X + 1, point->Y + 1 };
    return std::nullopt;
}

void TrayInteraction::HandleTray(std::uint64_t wParam, std::int64_t lParam, std::int64_t tick) {
    // lParam holds the event in its low word and the icon id in its high word, while wParam
    // carries the point.
    const auto event = static_cast<std::uint32_t>(lParam & 0xFFFF);
    const auto iconId = static_cast<std::uint32_t>((lParam >> 16) & 0xFFFF);
    const TrayPoint point = PointOf(wParam);
    if (event == TrayEvents::PopupOpen) {
        windows_.ShowHoverCard(iconId, point);
        return;
    }
    if (event == TrayEvents::PopupClose) {
        windows_.CloseHoverCard(iconId);
        return;
    }
    // Hover-card events are routed before this check, so they reach the window set even for
    // unknown icons; clicks on unknown icons do nothing.
    if (!windows_.KnowsIcon(iconId)) return;
    windows_.IconUsed(iconId);
    if (event == TrayEvents::ContextMenu) {
        windows_.DestroyHoverCard();
        RequestTrayAction(1, point);
    } else if (event == TrayEvents::Select || event == TrayEvents::KeySelect) {
        windows_.DestroyHoverCard();
        // The shell sends a double click as two selects; the second must not close what the first opened.
        if (tick - lastClickTick_ >= ClickGuardMs && tick - lastDismissTick_ >= ClickGuardMs) {
            lastClickTick_ = tick;
            RequestTrayAction(0, point);
        }
    }
}

void TrayInteraction::RequestTrayAction(int action, TrayPoint point) {
    // Forced, so the logged game flag is the one at the moment of the click.
    windows_.ReadGameMode(true);
    const char* game = windows_.GameModeActive() ? "True" : "False";
    // Game mode is the one thing that holds windows back, so it is what " block=" reports.
    windows_.WriteLog(std::string("托盘") + (action == 1 ? "右键" : "单击") + " game=" + game + " block=" + game);
    ExecuteTrayAction(action, point);
    windows_.ScheduleWork();
}

void TrayInteraction::ExecuteTrayAction(int action, TrayPoint point) {
    // A click queued behind the exit opens nothing.
    if (windows_.Exiting()) return;
    // A left click toggles: the main page opens when no panel or only a notice is up, otherwise
    // the open panel fades out.
    if (action != 1) {
        if (!popup_.HasPanel() || popup_.PanelIsNotice()) {
            windows_.DestroyMenu();
            popup_.DestroyPopup();
            popup_.ShowPopup(std::nullopt, point, PanelPages::Main);
        } else {
            windows_.DestroyMenu();
            popup_.ClosePopup();
        }
        return;
    }
    // A running rename is committed before the panel is destroyed, so the menu never stands beside
    // a panel.
    if (popup_.HasPanel()) popup_.CompleteEdit(true);
    popup_.DestroyPopup();
    windows_.DestroyMenu();
    windows_.ShowMenu(point);
}

void TrayInteraction::ExecuteMenuCommand(TrayMenuCommand command, std::optional<TrayPoint> point) {
    windows_.DestroyMenu();
    if (windows_.Exiting()) return;
    switch (command) {
    case TrayMenuCommand::Refresh:
        windows_.RequestPoll();
        return;
    case TrayMenuCommand::Settings:
        popup_.ShowPopup(std::nullopt, point, PanelPages::Settings);
        return;
    case TrayMenuCommand::Updates:
        windows_.OpenUpdatesPage(point);
        return;
    case TrayMenuCommand::Diagnostics:
        windows_.ShowDiagnostics();
        return;
    case TrayMenuCommand::Exit:
        windows_.RequestExit();
        return;
    default:
        return;
    }
}

bool TrayInteraction::HandleMenu(IMenuPort& menu, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                                 std::optional<TrayPoint> menuPoint, std::int64_t tick) {
    if (menu.Closing()) return true;  // a closing menu swallows everything
    // Every path consumes the message. The close counts as a dismissal only when the pointer is on
    // the icons, so the click that caused it does not reopen the menu within ClickGuardMs.
    auto focusLost = [&](std::uintptr_t other) {
        // The taskbar takes the foreground back right after the click that opened the menu.
        if (menu.IsTaskbarWindow(other) && menu.TryReclaimFocus()) return true;
        if (menu.PointerOnIcons()) NoteDismissed(tick);
        menu.CloseMenu();
        return true;
    };
    auto run = [&](TrayMenuCommand command) {
        if (command != TrayMenuCommand::None) ExecuteMenuCommand(command, menuPoint);
    };
    switch (message) {
    case MenuMessages::Activate:
        // Only deactivation matters; WM_ACTIVATE's lParam names the other window, while KillFocus
        // carries it in wParam.
        if ((wParam & 0xFFFF) != MenuMessages::Inactive) return false;
        return focusLost(static_cast<std::uintptr_t>(lParam));
    case MenuMessages::KillFocus:
        return focusLost(static_cast<std::uintptr_t>(wParam));
    case MenuMessages::Close:
        menu.CloseMenu();
        return true;
    case MenuMessages::KeyDown: {
        const auto [command, close] = menu.Key(static_cast<int>(wParam));
        // A key that closes the menu runs no command.
        if (close) menu.CloseMenu();
        else run(command);
        return true;
    }
    case MenuMessages::MouseMove:
        menu.PointerMove(lParam);
        return true;
    case MenuMessages::LeftDown:
    case MenuMessages::LeftUp:
        run(menu.PointerButton(lParam, message == MenuMessages::LeftDown));
        return true;
    case MenuMessages::CaptureChanged:
        menu.CaptureChanged();
        return true;
    case MenuMessages::MouseLeave:
        menu.PointerLeave();
        return true;
    case MenuMessages::DpiChanged:
        menu.PostDpiChanged();
        return true;
    case MenuMessages::Reclaim:
        menu.ReclaimHandled();
        // If the taskbar holds the foreground, the menu takes it back; if another window holds it,
        // the menu closes.
        if (menu.IsTaskbarWindow(0)) menu.TakeForeground();
        else if (!menu.MenuIsForeground()) menu.CloseMenu();
        return true;
    default:
        return false;
    }
}

}  // namespace Tovra::Tray
