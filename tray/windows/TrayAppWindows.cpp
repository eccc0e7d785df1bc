// The application's tray interaction: the icons' clicks and hovers, the hover card's show, close
// and park timing, the menu and its commands, the first-use guide and the notices the work loop
// opens by itself.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "tray/base/LocalTimeZone.h"
#include "tray/drawing/Graphics.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/shell/SettingsCommands.h"
#include "tray/store/TrayLog.h"
#include "tray/text/HoverCardBuilder.h"
#include "tray/windows/DesktopQueries.h"
#include "tray/windows/HoverCardWindow.h"
#include "tray/windows/PopupHost.h"
#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayIcons.h"
#include "tray/windows/TrayMenuWindow.h"
#include "tray/windows/TrayParts.h"
#include "tray/windows/Win32TrayShell.h"

namespace Tovra::Tray::Windows {
namespace {

constexpr DWORD PopupStyle = WS_POPUP | WS_THICKFRAME;
constexpr std::uint32_t MenuFadeMs = 100, AfterWindowMs = 50;

Core::UtcTime UtcNow() { return Core::SystemClock::Instance().UtcNow(); }
std::int64_t Tick() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace

// ---- the icons' callback and what the clicks reach --------------------------------------------

void TrayApp::HandleTray(WPARAM wParam, LPARAM lParam) {
    interaction_.HandleTray(static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam), Tick());
}

bool TrayApp::KnowsIcon(std::uint32_t iconId) const {
    return icons_ && icons_->Manager().KeyForId(iconId).has_value();
}

void TrayApp::IconUsed(std::uint32_t iconId) {
    if (icons_) icons_->MarkUsed(iconId);
    lastTrayIconId_ = iconId;
    SetPanelOnStrip(false);
}

void TrayApp::ReadGameMode(bool force) { core_->ReadGameMode(force); }
bool TrayApp::GameModeActive() const { return core_->GameModeActive(); }
void TrayApp::ScheduleWork() { core_->ScheduleWork(UtcNow(), Tick()); }
bool TrayApp::Exiting() const { return core_->Exiting(); }
void TrayApp::RequestPoll() { core_->RequestRefresh(); }
// The menu's and the panel's Updates command: a fresh check unless one is running, a package is
// ready or an update was found in the last minutes, then the updates page.
void TrayApp::OpenUpdatesPage(std::optional<TrayPoint> point) {
    DestroyHoverCard();
    if (updates_) updates_->OnUpdatesPageOpened();
    if (PopupWindow* panel = panelHost_ ? panelHost_->Panel() : nullptr) panel->Navigate(PanelPages::Updates);
    else if (!ShowPopup(std::nullopt, Anchor(point), PanelPages::Updates)) return;
    RenderPopup();
}

void TrayApp::ShowDiagnostics() {
    if (diagnostics_) diagnostics_->ShowDiagnostics();
}

Bounds TrayApp::Anchor(std::optional<TrayPoint> click) const {
    const auto strip = ShownStrip();
    if (PanelOnStrip()) {
        if (strip) return *strip;
        return TrayInteraction::AnchorAt(std::nullopt, click).value_or(DefaultTaskbarAnchor());
    }
    if (icons_ && lastTrayIconId_) {
        if (const auto rect = icons_->Manager().TryGetRect(lastTrayIconId_)) return *rect;
    }
    if (strip) return *strip;
    return TrayInteraction::AnchorAt(std::nullopt, click).value_or(DefaultTaskbarAnchor());
}

std::optional<Bounds> TrayApp::ShownStrip() const {
    const TaskbarStripWindow* window = strip_ ? strip_->Window() : nullptr;
    if (!window || !window->Visible()) return std::nullopt;
    return window->VisibleRect();
}

void TrayApp::RenderWindows(bool force) {
    // The panel re-renders here too once it exists.
    RenderHoverCard(force);
}

// ---- hover card --------------------------------------------------------------------------------

void TrayApp::ShowHoverCard(std::uint32_t iconId, TrayPoint point) {
    if (!icons_) return;
    const auto key = icons_->Manager().KeyForId(iconId);
    if (!key) return;
    const auto anchor = TrayInteraction::AnchorAt(icons_->Manager().TryGetRect(iconId), point);
    ShowHoverCard(HoverSource{ true, iconId }, key, anchor.value_or(DefaultTaskbarAnchor()));
}

void TrayApp::ShowHoverCard(HoverSource source, std::optional<std::string> key, const Bounds& anchor) {
    core_->ReadGameMode(false);
    if ((!source.FromTrayIcon && !ShownStrip()) || popup_->HasPanel() || menu_ || core_->GameModeActive()) {
        DestroyHoverCard();
        return;
    }
    const auto now = UtcNow();
    const HoverCardContent content = HoverCardBuilder::Build(
        parts_->Model(), key ? std::optional<std::string_view>(*key) : std::nullopt, ToLocal(SystemTimeZone(), now),
        !source.FromTrayIcon);
    const bool hadCard = hoverCard_ != nullptr;
    try {
        ShowHoverCardCore(source, anchor, content, now);
    } catch (...) {
        const auto error = std::current_exception();
        DestroyHoverCard();
        if (!hadCard || !Graphics::IsDeviceLost(error)) {
            Log("显示悬停卡片失败", error);
            return;
        }
        try {
            ShowHoverCardCore(source, anchor, content, now);
        } catch (...) {
            DestroyHoverCard();
            Log("显卡设备重置后显示悬停卡片仍失败", std::current_exception());
        }
    }
}

void TrayApp::ShowHoverCardCore(HoverSource source, const Bounds& anchor, const HoverCardContent& content,
                                Core::UtcTime now) {
    KillTimer(HostTimer::HoverCard);
    hoverAnchor_ = anchor;
    if (!hoverCard_) {
        hoverCard_ = std::make_unique<HoverCardWindow>(
            MakeWindow(HoverCardWindow::ClassName, HoverCardWindow::ExStyle, PopupStyle, nullptr), parts_->Model());
    }
    hoverCard_->Show(content, anchor);
    hoverTimeline_.Showed(source);
    hoverRerender_ = now + std::chrono::minutes(1);
    core_->ScheduleWork(now, Tick());
}

void TrayApp::RenderHoverCard(bool force) {
    using State = HoverCardTimeline::State;
    if (!hoverCard_ || hoverTimeline_.Current() == State::Fading) return;
    if (hoverTimeline_.Current() == State::Parked) {
        if (force) DestroyHoverCard();
        return;
    }
    if (popup_->HasPanel() || menu_ || core_->GameModeActive()) {
        DestroyHoverCard();
        return;
    }
    std::optional<std::string> key;
    if (const HoverSource source = hoverTimeline_.CurrentSource(); source.FromTrayIcon) {
        key = icons_ ? icons_->Manager().KeyForId(source.IconId) : std::nullopt;
        if (!key) {
            DestroyHoverCard();
            return;
        }
        if (const auto rect = icons_->Manager().TryGetRect(source.IconId)) hoverAnchor_ = *rect;
    } else if (const auto strip = ShownStrip()) {
        hoverAnchor_ = *strip;
    } else {
        DestroyHoverCard();  // a strip card outlives no strip
        return;
    }
    const auto now = UtcNow();
    auto update = [&](bool forced) {
        const HoverCardContent content =
            HoverCardBuilder::Build(parts_->Model(), key ? std::optional<std::string_view>(*key) : std::nullopt,
                                    ToLocal(SystemTimeZone(), now), !key.has_value());
        hoverCard_->Update(content, hoverAnchor_, forced);
        hoverRerender_ = now + std::chrono::minutes(1);
    };
    try {
        update(force);
    } catch (...) {
        const auto error = std::current_exception();
        if (force || !Graphics::IsDeviceLost(error)) {
            DestroyHoverCard();
            Log("刷新悬停卡片失败", error);
            return;
        }
        try {
            update(true);
        } catch (...) {
            DestroyHoverCard();
            Log("显卡设备重置后刷新悬停卡片仍失败", std::current_exception());
        }
    }
}

void TrayApp::CloseHoverCard(std::uint32_t iconId) {
    if (!hoverCard_) return;
    if (const auto delay = hoverTimeline_.Close(HoverSource{ true, iconId })) ArmTimer(HostTimer::HoverCard, *delay);
}

void TrayApp::AdvanceHoverCard() {
    KillTimer(HostTimer::HoverCard);
    if (!hoverCard_) return;
    try {
        std::optional<std::uint32_t> arm;
        const auto action = hoverTimeline_.Advance([&] { return hoverCard_->BeginClose(); }, arm);
        if (arm) ArmTimer(HostTimer::HoverCard, *arm);
        if (action == HoverCardTimeline::Action::Park) ParkHoverCard();
        else if (action == HoverCardTimeline::Action::Destroy) DestroyHoverCard();
    } catch (...) {
        Log("关闭悬停卡片失败", std::current_exception());
        DestroyHoverCard();
    }
}

void TrayApp::ParkHoverCard() {
    if (!hoverCard_) return;
    hoverCard_->Hide();
    hoverRerender_.reset();
    ArmTimer(HostTimer::HoverCard, hoverTimeline_.Parked());
}

void TrayApp::DestroyHoverCard() {
    KillTimer(HostTimer::HoverCard);
    if (auto card = std::move(hoverCard_)) card->Dispose();
    hoverTimeline_.Destroyed();
    hoverRerender_.reset();
}

// ---- menu --------------------------------------------------------------------------------------

void TrayApp::ShowMenu(TrayPoint point) {
    DestroyHoverCard();
    menuPoint_ = point.IsNone() ? std::nullopt : std::optional<TrayPoint>(point);
    KillTimer(HostTimer::MenuClose);
    try {
        const Bounds anchor = Anchor(menuPoint_);
        menu_ = std::make_unique<TrayMenuWindow>(
            MakeWindow(TrayMenuWindow::ClassName, TrayMenuWindow::ExStyle, PopupStyle, nullptr), parts_->Model());
        menu_->Show(anchor);
    } catch (...) {
        DestroyMenu();
        Log("显示托盘菜单失败", std::current_exception());
    }
}

// The open menu's window and the desktop around it, for the menu's message rules.
class TrayApp::MenuPort final : public IMenuPort {
public:
    explicit MenuPort(TrayApp& app) : app_(app) {}
    bool Closing() const override { return app_.menu_->Closing(); }
    std::pair<TrayMenuCommand, bool> Key(int virtualKey) override { return app_.menu_->Key(virtualKey); }
    void PointerMove(std::int64_t lParam) override { app_.menu_->PointerMove(static_cast<LPARAM>(lParam)); }
    TrayMenuCommand PointerButton(std::int64_t lParam, bool down) override {
        return app_.menu_->PointerButton(static_cast<LPARAM>(lParam), down);
    }
    void CaptureChanged() override { app_.menu_->CaptureChanged(); }
    void PointerLeave() override { app_.menu_->PointerLeave(); }
    bool TryReclaimFocus() override { return app_.menu_->TryReclaimFocus(); }
    void ReclaimHandled() override { app_.menu_->ReclaimHandled(); }
    bool IsTaskbarWindow(std::uintptr_t window) const override {
        return Desktop::IsTaskbarWindow(window != 0 ? reinterpret_cast<HWND>(window) : GetForegroundWindow());
    }
    bool MenuIsForeground() const override { return GetForegroundWindow() == app_.menu_->Window(); }
    void TakeForeground() override { SetForegroundWindow(app_.menu_->Window()); }
    void PostDpiChanged() override {
        if (app_.host_) PostMessageW(app_.host_, WM_DPICHANGED, 0, 0);
    }
    void CloseMenu() override { app_.CloseMenu(); }
    bool PointerOnIcons() const override {
        POINT cursor{};
        return app_.icons_ && GetCursorPos(&cursor) && app_.icons_->Manager().ContainsCursor(cursor.x, cursor.y);
    }

private:
    TrayApp& app_;
};

bool TrayApp::HandleMenu(UINT message, WPARAM wParam, LPARAM lParam) {
    MenuPort port(*this);
    return interaction_.HandleMenu(port, message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam),
                                   menuPoint_, Tick());
}

void TrayApp::RunMenuCommand(TrayMenuCommand command) {
    if (!current_) return;
    try {
        current_->interaction_.ExecuteMenuCommand(command, std::nullopt);
    } catch (...) {
        Log("处理托盘菜单消息失败", std::current_exception());
    }
}

void TrayApp::CloseMenu() {
    if (!menu_ || menu_->Closing()) return;
    bool fades = false;
    try {
        fades = menu_->BeginClose();
    } catch (...) {
        Log("关闭托盘菜单失败", std::current_exception());
    }
    if (fades) {
        ArmTimer(HostTimer::MenuClose, MenuFadeMs);
        return;
    }
    DestroyMenu();
    ArmTimer(HostTimer::Work, AfterWindowMs);
}

void TrayApp::DestroyMenu() {
    KillTimer(HostTimer::MenuClose);
    if (auto menu = std::move(menu_)) menu->Dispose();
}

namespace {

// What the menu and the panel answer themselves: they draw through the composition and have no
// frame, so painting only validates and the whole window is client area.
std::optional<LRESULT> AnswerComposedWindowFrame(HWND window, UINT message) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCCALCSIZE:
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    default:
        return std::nullopt;
    }
}

}  // namespace

LRESULT CALLBACK TrayApp::MenuCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const auto answer = AnswerComposedWindowFrame(window, message)) return *answer;
    TrayApp* app = current_;
    try {
        if (app && app->menu_ && app->menu_->Window() == window) {
            if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT && app->menu_->UpdateCursor()) return 1;
            if (app->HandleMenu(message, wParam, lParam)) return 0;
        }
    } catch (...) {
        try {
            Log("处理托盘菜单消息失败", std::current_exception());
            if (app) app->DestroyMenu();
        } catch (...) {
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- the panel ---------------------------------------------------------------------------------

LRESULT CALLBACK TrayApp::PanelCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const auto answer = AnswerComposedWindowFrame(window, message)) return *answer;
    TrayApp* app = current_;
    try {
        PopupWindow* panel = app && app->panelHost_ ? app->panelHost_->Panel() : nullptr;
        if (panel && panel->Window() == window) {
            if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT && panel->UpdateCursor()) return 1;
            if (app->HandlePopup(*panel, message, wParam, lParam)) return 0;
        }
    } catch (...) {
        try {
            Log("刷新面板失败", std::current_exception());
            if (app) app->DestroyPopup();
        } catch (...) {
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TrayApp::HandlePopup(PopupWindow& panel, UINT message, WPARAM wParam, LPARAM lParam) {
    if (panel.Closing()) return true;
    const auto stillCurrent = [&] { return panelHost_ && panelHost_->Panel() == &panel; };
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE || panel.IsNotice()) return false;
        return PanelLostFocus(panel, message, reinterpret_cast<HWND>(lParam));
    case WM_KILLFOCUS:
        if (panel.IsNotice()) return false;
        return PanelLostFocus(panel, message, reinterpret_cast<HWND>(wParam));
    case WM_CLOSE:
        ExecutePopupCommand(panel, PopupTarget{ .Action = PopupAction::Close });
        return true;
    case WM_KEYDOWN:
        ExecutePopupCommand(panel, panel.Key(static_cast<int>(wParam)));
        return true;
    case WM_TIMER:
        if (wParam != 1) return false;
        panel.Animate();
        return true;
    case WM_MOUSEMOVE:
        panel.PointerMove(lParam);
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (message == WM_LBUTTONDOWN) CompletePanelEdit(panel, true);
        if (stillCurrent()) ExecutePopupCommand(panel, panel.PointerButton(lParam, message == WM_LBUTTONDOWN));
        return true;
    case WM_MOUSEWHEEL:
        CompletePanelEdit(panel, true);
        if (stillCurrent()) panel.Wheel(static_cast<short>(HIWORD(wParam)));
        return true;
    case WM_CAPTURECHANGED:
        panel.CaptureChanged();
        return true;
    case WM_MOUSELEAVE:
        panel.PointerLeave();
        return true;
    case WM_DPICHANGED:
        if (host_) PostMessageW(host_, WM_DPICHANGED, 0, 0);
        return true;
    case WM_APP + 16: {
        panel.ReclaimHandled();
        const HWND foreground = GetForegroundWindow();
        if (Desktop::IsTaskbarWindow(foreground)) {
            SetForegroundWindow(panel.Window());
        } else if (foreground != panel.Window()) {
            ClosePopup();
        }
        return true;
    }
    case WM_APP + 17:
        if (panel.RenameBox() && reinterpret_cast<HWND>(lParam) == panel.RenameBox()->Edit()) {
            CompletePanelEdit(panel, wParam != 0);
        }
        return true;
    default:
        return false;
    }
}

// An interactive panel lost activation or focus: it closes, unless a menu took the focus, the focus
// went to its own rename box, or the taskbar took it just after the panel appeared.
bool TrayApp::PanelLostFocus(PopupWindow& panel, UINT message, HWND other) {
    if (menu_) return true;
    if (message == WM_KILLFOCUS && panel.RenameBox() && other == panel.RenameBox()->Edit()) return true;
    if (!other) other = GetForegroundWindow();
    DWORD processId = 0;
    const std::string kind = TrayLog::Foreground(Desktop::Classify(other, processId));
    if (Desktop::IsTaskbarWindow(other) && panel.TryReclaimFocus()) {
        Log("面板刚显示即失焦（" + kind + "），重新激活");
        return true;
    }
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(message) & 0xFFFFu);
    Log("面板失焦关闭（msg=0x" + std::string(code) + "，前台 " + kind + "）");
    POINT cursor{};
    if (GetCursorPos(&cursor) && ((icons_ && icons_->Manager().ContainsCursor(cursor.x, cursor.y)) ||
                                  (strip_ && strip_->Window() && strip_->Window()->Contains(cursor)))) {
        interaction_.NoteDismissed(static_cast<std::int64_t>(GetTickCount64()));
    }
    ClosePopup();
    return true;
}

void TrayApp::ExecutePopupCommand(PopupWindow& panel, const PopupTarget& target) {
    if (target.Action == PopupAction::None) return;
    TrayModel& model = parts_->Model();
    const auto now = Core::SystemClock::Instance().UtcNow();
    if (const auto& key = panel.ReminderKey()) {
        if (target.Action == PopupAction::Later || target.Action == PopupAction::Dismiss) {
            if (model.Reminder(*key)) {
                model.AnswerReminder(*key, target.Action == PopupAction::Later
                                               ? std::optional(ToLocal(SystemTimeZone(), now + std::chrono::hours(1)))
                                               : std::nullopt);
            }
            notices_.ReminderHandled();
            panelHost_->ClearReminderRetry();
            core_->SaveState();
        } else {
            notices_.ReminderFailed(now);
        }
        DestroyPopup();
        core_->ProcessWork();
        return;
    }
    if (panel.Page() == PanelPages::Welcome) {
        DestroyPopup();
        if (target.Action == PopupAction::TaskbarSettings) OpenTaskbarSettings();
        ArmTimer(HostTimer::Work, 50);
        return;
    }
    if (PopupCommand(target)) return;  // the updates page's actions
    if (const auto change = SettingsCommands::For(target, model)) {
        core_->TryChangeSettings(change->Settings, change->RemovedDevice);
        return;
    }
    switch (target.Action) {
    case PopupAction::Refresh:
        if (panel.Scene()) panel.Scene()->Spin();
        core_->RequestRefresh();
        core_->ProcessWork();
        return;
    case PopupAction::Settings:
        panel.Navigate(PanelPages::Settings);
        return;
    case PopupAction::Manage:
        panel.Navigate(PanelPages::Devices);
        return;
    case PopupAction::Close:
        ClosePopup();
        return;
    case PopupAction::Back:
        panel.Navigate(panel.Page() == PanelPages::Updates && panel.UpdatesOpenedFromSettings() ? PanelPages::Settings
                                                                                                : PanelPages::Main);
        return;
    case PopupAction::ExpandSetting:
        panel.ToggleSetting(target.Value);
        return;
    case PopupAction::TrayMode:
    case PopupAction::Threshold:
    case PopupAction::PollInterval:
    case PopupAction::DisplayLocation:
    case PopupAction::TaskbarStyle:
    case PopupAction::TaskbarColor:
    case PopupAction::Theme:
    case PopupAction::GameEntryReminder:
    case PopupAction::FullChargeReminder:
        panel.SelectSetting(target, [this](const TraySettings& next) { core_->ChangeSettings(next); });
        return;
    case PopupAction::Diagnostics:
        ShowDiagnostics();
        return;
    case PopupAction::Rename:
        try {
            panel.StartEdit(target);
        } catch (...) {
            Log("打开改名输入框失败", std::current_exception());
            RenderPopup();
        }
        return;
    case PopupAction::OpenDiagnostics:
        if (diagnostics_) diagnostics_->OpenDiagnostics();
        RenderPopup();
        return;
    case PopupAction::CopyAndFeedback:
        if (diagnostics_) diagnostics_->CopyAndOpenFeedback();
        return;
    case PopupAction::ToggleOffline:
        panel.ToggleOffline();
        return;
    case PopupAction::Redetect:
        core_->RedetectDevices();
        return;
    default:
        return;  // Later, Dismiss and TaskbarSettings do nothing outside their notices
    }
}

void TrayApp::CompletePanelEdit(PopupWindow& panel, bool commit) {
    if (!panel.RenameBox()) return;
    const auto result = panel.FinishEdit(commit, true);
    const TraySettings& current = parts_->Model().Settings();
    if (result.Committed && result.DeviceId && result.Text) {
        TraySettings next = current.WithAlias(*result.DeviceId, *result.Text);
        if (!(next == current)) {
            core_->TryChangeSettings(next);
            FlushDesktopRefresh();
            return;
        }
    }
    if (desktopRefresh_.HasPending()) {
        FlushDesktopRefresh();
    } else {
        RenderPopup();
    }
}

// ---- overlays that take no input ---------------------------------------------------------------

bool TrayApp::HandlePassthroughOverlay(HWND window, UINT message, LRESULT& result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        result = 0;
        return true;
    }
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_MOUSEACTIVATE:
        result = MA_NOACTIVATE;
        return true;
    case WM_NCHITTEST:
        result = HTTRANSPARENT;  // clicks fall through to what lies below
        return true;
    case WM_DPICHANGED:
        if (current_ && current_->host_) PostMessageW(current_->host_, WM_DPICHANGED, 0, 0);
        result = 0;
        return true;
    case WM_NCCALCSIZE:
        result = 0;
        return true;
    default:
        return false;
    }
}

LRESULT TrayApp::OverlayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char* failure,
                                  void (TrayApp::*destroy)()) {
    try {
        LRESULT result = 0;
        if (HandlePassthroughOverlay(window, message, result)) return result;
    } catch (...) {
        try {
            Log(failure, std::current_exception());
            if (current_) (current_->*destroy)();
        } catch (...) {
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TrayApp::HoverCardCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return OverlayProcedure(window, message, wParam, lParam, "处理悬停卡片消息失败", &TrayApp::DestroyHoverCard);
}

LRESULT CALLBACK TrayApp::BannerCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return OverlayProcedure(window, message, wParam, lParam, "处理进游戏横幅消息失败", &TrayApp::DestroyGameBanner);
}

// ---- first-use guide, notices and the taskbar settings -----------------------------------------

bool TrayApp::ShouldShowWelcome() const {
    return welcomePending_ && parts_->Table()->Settings().DisplayLocation == TrayDisplayLocation::TrayIcons && icons_ &&
           icons_->Manager().AnyRegistered();
}

void TrayApp::ShowWelcome() {
    const auto now = UtcNow();
    if (!popup_->ShowPopup(std::nullopt, std::nullopt, PanelPages::Welcome)) {
        notices_.WelcomeFailed(now);
        return;
    }
    welcomePending_ = false;
    // The guide closes by itself after 20 s; the panel keeps that time once it exists.
    TraySettings shown = parts_->Table()->Settings();
    shown.WelcomeShown = true;
    core_->SaveSettings(shown, false);
    parts_->Table()->ApplySettings(shown, now);
}

void TrayApp::ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    if (hoverRerender_ && *hoverRerender_ <= now) RenderHoverCard(false);
    const NoticeSchedule::Facts facts{ .GameMode = gameMode, .MenuOpen = menu_ != nullptr,
                                       .PanelOpen = popup_->HasPanel(), .PollRunning = pollRunning,
                                       .ShouldShowWelcome = ShouldShowWelcome() };
    switch (notices_.Next(facts, now)) {
    case NoticeSchedule::Step::ShowWelcome:
        ShowWelcome();
        return;
    case NoticeSchedule::Step::LookForReminder:
        if (const auto key = parts_->Model().ReadyReminderKey(ToLocal(SystemTimeZone(), now), false)) {
            if (!popup_->ShowPopup(key, std::nullopt, PanelPages::Main)) notices_.ReminderFailed(now);
        }
        return;
    default:
        return;
    }
}

std::optional<Core::UtcTime> TrayApp::NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    const NoticeSchedule::Facts facts{ .GameMode = gameMode, .MenuOpen = menu_ != nullptr,
                                       .PanelOpen = popup_->HasPanel(), .PollRunning = pollRunning,
                                       .ShouldShowWelcome = ShouldShowWelcome() };
    std::optional<Core::UtcTime> next;
    if (const auto reminder = parts_->Model().NextReminder(ToLocal(SystemTimeZone(), now))) {
        next = notices_.NextTime(facts, now, reminder->Utc);
    } else {
        next = notices_.NextTime(facts, now, std::nullopt);
    }
    if (hoverRerender_ && (!next || *hoverRerender_ < *next)) next = hoverRerender_;
    return next;
}

void TrayApp::OpenTaskbarSettings() {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"ms-settings:taskbar", nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        Log("打开任务栏设置失败",
            std::make_exception_ptr(std::runtime_error("ShellExecute（" + std::to_string(result) + "）")));
    }
}

// ---- the strip's pop-ups -----------------------------------------------------------------------

bool TrayApp::StripPopupBinding::CardIsStrips() const {
    return app_.hoverCard_ && !app_.hoverTimeline_.CurrentSource().FromTrayIcon;
}

void TrayApp::StripPopupBinding::ShowHoverCard(const Bounds& anchor) {
    app_.ShowHoverCard(HoverSource{ false, 0 }, std::nullopt, anchor);
}

void TrayApp::StripPopupBinding::CloseHoverCard() {
    if (!CardIsStrips()) return;
    if (const auto delay = app_.hoverTimeline_.Close(HoverSource{ false, 0 })) app_.ArmTimer(HostTimer::HoverCard, *delay);
}

void TrayApp::StripPopupBinding::DestroyHoverCard() { app_.DestroyHoverCard(); }

void TrayApp::StripPopupBinding::RerenderHoverCard() {
    if (CardIsStrips()) app_.RenderHoverCard(false);
}

bool TrayApp::StripPopupBinding::AnyPopupOpen() const {
    const bool liveCard = app_.hoverCard_ && app_.hoverTimeline_.Current() != HoverCardTimeline::State::Parked;
    return app_.popup_->HasPanel() || app_.menu_ || liveCard;
}

std::int64_t TrayApp::StripPopupBinding::LastDismissal() const { return app_.interaction_.LastDismissTick(); }

void TrayApp::StripPopupBinding::RequestTrayAction(int action, POINT point) {
    // The strip has set its panel-on-strip flag, so the panel and menu anchor at the strip. A right
    // click destroys an open panel first, which clears the flag; the menu it opens is still the
    // strip's, and follows the strip when it moves.
    app_.interaction_.RequestTrayAction(action, TrayPoint{ static_cast<std::int32_t>(point.x),
                                                           static_cast<std::int32_t>(point.y) });
    app_.SetPanelOnStrip(true);
}

void TrayApp::StripPopupBinding::ReanchorStripPopup() {
    if (PopupWindow* panel = app_.panelHost_ ? app_.panelHost_->Panel() : nullptr) {
        // A panel still opening, closing or changing page keeps its place until it settles.
        if (panel->Shown() && !panel->Closing() && !panel->InTransition()) {
            panel->SetAnchor(app_.Anchor(std::nullopt));
            app_.panelHost_->Render(false);
        }
    }
    if (app_.menu_ && !app_.menu_->Closing()) {
        try {
            app_.menu_->SetAnchor(app_.Anchor(app_.menuPoint_));
            app_.menu_->Render(false);
        } catch (...) {
            Log("刷新托盘菜单失败", std::current_exception());
            app_.DestroyMenu();
        }
    }
}

void TrayApp::StripPopupBinding::RerenderPanel() {
    if (app_.panelHost_) app_.panelHost_->Render(false);
}

}  // namespace Tovra::Tray::Windows
