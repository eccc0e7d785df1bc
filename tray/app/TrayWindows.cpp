/*
 * Owns the tray app's pop-up windows (hover card, panel, menu and game-entry banner) and routes
 * their window messages, timers and work-loop steps. Each pop-up is made by the factory and held
 * in an owner that is Reset, Destroyed or Pinned; `Pin` keeps the window alive while one of its
 * messages is handled. Every render catches its error, destroys the window on failure, and retries
 * once with a forced render when the graphics device was lost. The work loop asks NextWindowWork
 * for the earliest due time and then calls ProcessWindowWork, which re-renders, auto-closes panels
 * and asks the notice schedule whether a welcome or a reminder is due. Closing goes through
 * FinishClose: the window either fades under a close timer or is destroyed at once.
 */
#include "tray/app/TrayWindows.h"

#include <algorithm>
#include <cstdio>

#include "tray/app/AppExit.h"
#include "tray/app/WindowMessages.h"
#include "tray/drawing/Graphics.h"
#include "tray/model/ReminderKeys.h"
#include "tray/model/TrayModel.h"
#include "tray/shell/SettingsCommands.h"
#include "tray/shell/UpdateCommands.h"
#include "tray/text/HoverCardBuilder.h"

namespace Tovra::Tray {


namespace {

// Picks the log line for a panel just shown. With no reminder key, the welcome page and the plain
// panel each have their own line. With a key, the line follows the reminder kind parsed from it,
// and any kind other than Predicted or FullCharge takes the default line.
std::string ShownText(const std::optional<std::string>& key, int page) {
    // The welcome line needs both the welcome page and no key; a welcome page with a reminder key
    // falls through to the reminder texts.
    if (page == PanelPages::Welcome && !key) return "显示首次使用引导";
    if (!key) return "显示面板";
    // The parse result's `second` is the reminder kind; its first part is not used here.
    switch (ReminderKeys::Parse(*key).second) {
    case ReminderKind::Predicted:
        return "显示预测提醒";
    case ReminderKind::FullCharge:
        return "显示充满提醒";
    default:
        return "显示低电量提醒";
    }
}

// Folds two optional deadlines into the earlier one, where empty means no deadline. Example: a
// empty and b at 10:00 gives 10:00; a at 09:00 and b at 10:00 gives 09:00; both empty stays empty.
std::optional<Core::UtcTime> Earlier(std::optional<Core::UtcTime> a, std::optional<Core::UtcTime> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Tests the exception's type by rethrowing it. Any other type returns false so the caller can
// rethrow it. The pointer must not be null, because rethrowing a null exception_ptr is undefined
// behaviour.
bool IsWin32OrInvalidOperation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Win32Error&) {
        return true;
    } catch (const InvalidOperationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The open menu and the desktop around it, for the menu's message rules.
class TrayWindows::MenuPort final : public IMenuPort {
public:
    // Built per menu message in HandleMenu and holding only references, so it must not outlive
    // that call. It dereferences the open menu, so a menu must exist when it is constructed.
    explicit MenuPort(TrayWindows& app) : app_(app), menu_(*app.menu_.get()) {}
    bool Closing() const override { return menu_.Closing(); }
    std::pair<TrayMenuCommand, bool> Key(int virtualKey) override { return menu_.Key(virtualKey); }
    void PointerMove(std::int64_t lParam) override { menu_.PointerMove(lParam); }
    TrayMenuCommand PointerButton(std::int64_t lParam, bool down) override { return menu_.PointerButton(lParam, down); }
    void CaptureChanged() override { menu_.CaptureChanged(); }
    void PointerLeave() override { menu_.PointerLeave(); }
    bool TryReclaimFocus() override { return menu_.TryReclaimFocus(); }
    void ReclaimHandled() override { menu_.ReclaimHandled(); }
    bool IsTaskbarWindow(std::uintptr_t window) const override {
        // A window of 0 means none was given, so the current foreground window is tested instead.
        return app_.desktop_.IsTaskbarWindow(window != 0 ? window : app_.desktop_.ForegroundWindow());
    }
    bool MenuIsForeground() const override { return app_.desktop_.ForegroundWindow() == menu_.Handle(); }
    void TakeForeground() override { app_.desktop_.SetForegroundWindow(menu_.Handle()); }
    void PostDpiChanged() override { app_.desktop_.PostDpiChanged(); }
    // Closes through the owner so that the fade timer and the later work timer apply.
    void CloseMenu() override { app_.CloseMenu(); }
    bool PointerOnIcons() const override { return app_.CursorOnIconsOrStrip(); }

private:
    TrayWindows& app_;
    IMenuWindow& menu_;
};

// Dereferences every required part; Updates and Diagnostics are kept as given and checked for null
// wherever they are used, and Log may be empty.
TrayWindows::TrayWindows(Parts parts)
    : model_(*parts.Model), core_(*parts.Core), factory_(*parts.Factory), timers_(*parts.Timers),
      icons_(*parts.Icons), strip_(*parts.Strip), desktop_(*parts.Desktop), updates_(parts.Updates),
      diagnostics_(parts.Diagnostics), exit_(*parts.Exit), clock_(*parts.Clock), zone_(*parts.Zone), log_(std::move(parts.Log)),
      interaction_(*this, *this), welcomePending_(parts.WelcomePending) {}

// Destroys the menu, the hover card, the banner and then the panel, through DestroyAll.
TrayWindows::~TrayWindows() { DestroyAll(); }

Core::UtcTime TrayWindows::Now() const { return clock_.UtcNow(); }
std::int64_t TrayWindows::Tick() const { return clock_.TickMs(); }
Core::DateTimeOffset TrayWindows::Local(Core::UtcTime utc) const { return ToLocal(zone_, utc); }

// Any exception from the log sink is swallowed, so the message handlers and catch blocks that log
// cannot fail because of it. With no sink set, nothing is logged.
void TrayWindows::Log(const std::string& line, const std::exception_ptr& error) const {
    if (!log_) return;
    try {
        log_(line, error);
    } catch (...) {
    }
}

// ---- tray icons -------------------------------------------------------------------------------

void TrayWindows::HandleTray(std::uint64_t wParam, std::int64_t lParam) { interaction_.HandleTray(wParam, lParam, Tick()); }

// The strip's clicks: from now on the panel and the menu belong to the strip, not to the icon the
// user clicked before. Destroying the pop-up open before (a right click's panel, a notice) clears
// the strip's mark, so it is set again once the new one is open: the open pop-up follows the strip.
void TrayWindows::RequestTrayAction(int action, TrayPoint point) {
    strip_.SetPanelOnStrip(true);
    // Drops the last clicked icon, so that Anchor cannot fall back to that icon's rectangle for
    // the strip's pop-ups.
    lastTrayIconId_.reset();
    interaction_.RequestTrayAction(action, point);
    strip_.SetPanelOnStrip(true);
}

// An icon id is known only while it still maps to a device key.
bool TrayWindows::KnowsIcon(std::uint32_t iconId) const { return icons_.KeyForId(iconId).has_value(); }

// The clicked icon becomes the anchor for the next panel or menu, and the strip loses its claim on
// them.
void TrayWindows::IconUsed(std::uint32_t iconId) {
    icons_.MarkUsed(iconId);
    lastTrayIconId_ = iconId;
    strip_.SetPanelOnStrip(false);
}

void TrayWindows::ReadGameMode(bool force) { core_.ReadGameMode(force); }
bool TrayWindows::GameModeActive() const { return core_.GameModeActive(); }
// The work loop takes both wall-clock time and the millisecond tick.
void TrayWindows::ScheduleWork() { core_.ScheduleWork(Now(), Tick()); }
void TrayWindows::WriteLog(const std::string& line) { Log(line); }
bool TrayWindows::Exiting() const { return core_.Exiting(); }
void TrayWindows::RequestPoll() { core_.RequestRefresh(); }

// Chooses where a pop-up sits. If the strip owns the pop-up, it uses the strip's shown rectangle,
// then the click point. Otherwise, and when both of those fail, it tries the last clicked icon's
// rectangle, then the strip, then the click, and finally the taskbar anchor. Example: the strip
// owns the panel but is hidden, and there was no click, so the icon rectangle is used.
Bounds TrayWindows::Anchor(std::optional<TrayPoint> click) {
    const auto strip = strip_.ShownRect();
    if (strip_.PanelOnStrip()) {
        if (strip) return *strip;
        // With no rectangle given, the anchor can only come from the click point.
        if (const auto at = TrayInteraction::AnchorAt(std::nullopt, click)) return *at;
    }
    // With no icon clicked yet (a notice the work loop opens at start-up), the icons still know
    // where they sit.
    if (const auto rect = icons_.TryGetRect(lastTrayIconId_)) return *rect;
    if (strip) return *strip;
    return TrayInteraction::AnchorAt(std::nullopt, click).value_or(desktop_.TaskbarAnchor());
}

// When the cursor position cannot be read, the answer is false.
bool TrayWindows::CursorOnIconsOrStrip() {
    const auto cursor = desktop_.CursorPosition();
    return cursor && (icons_.ContainsCursor(*cursor) || strip_.Contains(*cursor));
}

// ---- hover card -------------------------------------------------------------------------------

void TrayWindows::ShowHoverCard(std::uint32_t iconId, TrayPoint point) {
    // An id with no device key gets no card.
    const auto key = icons_.KeyForId(iconId);
    if (!key) return;
    // Prefers the icon's rectangle, then the hover point, then the taskbar anchor.
    const auto anchor = TrayInteraction::AnchorAt(icons_.TryGetRect(iconId), point);
    ShowHoverCard(HoverSource{true, iconId}, key, anchor.value_or(desktop_.TaskbarAnchor()));
}

// Shows a card either for a tray icon (with that icon's key) or for the strip (with no key). A
// failed show destroys the card and is logged; it is retried once only when a card already existed
// and the graphics device was lost.
void TrayWindows::ShowHoverCard(HoverSource source, std::optional<std::string> key, const Bounds& anchor) {
    if (core_.Exiting()) return;
    // Reads game mode without forcing it before testing GameModeActive below.
    core_.ReadGameMode(false);
    // A strip card needs the strip to be visible. No card is shown while a panel or menu is open
    // or a game is running, and a card already up is destroyed.
    if ((!source.FromTrayIcon && !strip_.ShownRect()) || panel_ || menu_ || core_.GameModeActive()) {
        DestroyHoverCard();
        return;
    }
    const auto now = Now();
    // The last argument tells the builder whether the card is for the strip.
    const HoverCardContent content =
        HoverCardBuilder::Build(model_, key ? std::optional<std::string_view>(*key) : std::nullopt, Local(now),
                                !source.FromTrayIcon);
    // Recorded before the attempt: a brand-new card that fails is not worth a retry, but an
    // existing card that lost its device may be rebuilt.
    const bool hadCard = hoverCard_ != nullptr;
    try {
        ShowHoverCardCore(source, anchor, content, now);
    } catch (...) {
        const auto error = std::current_exception();
        // Destroying the broken card makes the retry build a fresh window, because
        // ShowHoverCardCore creates one when none is held.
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

// Kills any pending close timer first, so that an earlier close cannot fire on the card being
// shown again.
void TrayWindows::ShowHoverCardCore(HoverSource source, const Bounds& anchor, const HoverCardContent& content,
                                    Core::UtcTime now) {
    timers_.KillTimer(HostTimer::HoverCard);
    hoverAnchor_ = anchor;
    if (!hoverCard_) hoverCard_.Reset(factory_.MakeHoverCard());
    const IHoverCardWindow* card = hoverCard_.get();
    // Show may pump messages that destroy the card, so the pointer is compared afterwards and
    // nothing further is recorded for a card that is gone.
    hoverCard_->Show(content, anchor);
    if (hoverCard_.get() != card) return;  // destroyed by a message its showing brought in
    hoverTimeline_.Showed(source);
    // Sets the next periodic re-render and reschedules work, so that the loop wakes by that time.
    hoverRerender_ = now + RerenderEvery;
    core_.ScheduleWork(now, Tick());
}

// A fading card is left alone. A parked (hidden) card is only destroyed, and only on a forced
// render.
void TrayWindows::RenderHoverCard(bool force) {
    using State = HoverCardTimeline::State;
    if (!hoverCard_ || hoverTimeline_.Current() == State::Fading) return;
    if (hoverTimeline_.Current() == State::Parked) {
        if (force) DestroyHoverCard();
        return;
    }
    // The same rules as showing a card: an open panel or menu, or game mode, removes the card.
    if (panel_ || menu_ || core_.GameModeActive()) {
        DestroyHoverCard();
        return;
    }
    std::optional<std::string> key;
    const HoverSource source = hoverTimeline_.CurrentSource();
    // A tray card re-reads its key on every render and drops itself if the icon is gone; its
    // anchor follows the icon's current rectangle.
    if (source.FromTrayIcon) {
        key = icons_.KeyForId(source.IconId);
        if (!key) {
            DestroyHoverCard();
            return;
        }
        if (const auto rect = icons_.TryGetRect(source.IconId)) hoverAnchor_ = *rect;
    } else if (const auto strip = strip_.ShownRect()) {
        hoverAnchor_ = *strip;
    } else {
        DestroyHoverCard();
        return;
    }
    const auto now = Now();
    const HoverCardContent content =
        HoverCardBuilder::Build(model_, key ? std::optional<std::string_view>(*key) : std::nullopt, Local(now),
                                !source.FromTrayIcon);
    // Uses the same retry rule as showing, keyed on force: a render that was already forced is not
    // retried, and the retry itself is forced.
    try {
        hoverCard_->Update(content, hoverAnchor_, force);
        hoverRerender_ = now + RerenderEvery;
    } catch (...) {
        const auto error = std::current_exception();
        if (force || !Graphics::IsDeviceLost(error)) {
            DestroyHoverCard();
            Log("刷新悬停卡片失败", error);
            return;
        }
        try {
            hoverCard_->Update(content, hoverAnchor_, true);
            hoverRerender_ = now + RerenderEvery;
        } catch (...) {
            DestroyHoverCard();
            Log("显卡设备重置后刷新悬停卡片仍失败", std::current_exception());
        }
    }
}

void TrayWindows::CloseHoverCard(std::uint32_t iconId) { CloseHoverCard(HoverSource{true, iconId}); }

// The timeline decides the close delay; when it returns none, no timer is armed and the card stays
// as it is.
void TrayWindows::CloseHoverCard(HoverSource source) {
    if (!hoverCard_) return;
    if (const auto delay = hoverTimeline_.Close(source)) timers_.ArmTimer(HostTimer::HoverCard, *delay);
}

// Handler for the hover-card timer. The timer is killed first and re-armed only if the timeline
// asks. The timeline calls BeginClose through the lambda only when it needs to, and its answer
// picks park, destroy or neither.
void TrayWindows::AdvanceHoverCard() {
    timers_.KillTimer(HostTimer::HoverCard);
    if (!hoverCard_) return;
    try {
        std::optional<std::uint32_t> arm;
        const auto action = hoverTimeline_.Advance([&] { return hoverCard_->BeginClose(); }, arm);
        if (arm) timers_.ArmTimer(HostTimer::HoverCard, *arm);
        if (action == HoverCardTimeline::Action::Park) ParkHoverCard();
        else if (action == HoverCardTimeline::Action::Destroy) DestroyHoverCard();
    } catch (...) {
        // Any failure in closing drops the card outright, after it is logged.
        Log("关闭悬停卡片失败", std::current_exception());
        DestroyHoverCard();
    }
}

// Hides the card but keeps its window, stops periodic re-renders, and arms the timer for the
// timeline's parked time so that AdvanceHoverCard runs again. AnyWindowOpen counts a parked card
// as closed.
void TrayWindows::ParkHoverCard() {
    if (!hoverCard_) return;
    hoverCard_->Hide();
    hoverRerender_.reset();
    timers_.ArmTimer(HostTimer::HoverCard, hoverTimeline_.Parked());
}

// The timer, the window, the timeline and the re-render time are cleared together, so none of them
// outlives the card.
void TrayWindows::DestroyHoverCard() {
    timers_.KillTimer(HostTimer::HoverCard);
    hoverCard_.Destroy();
    hoverTimeline_.Destroyed();
    hoverRerender_.reset();
}

// ---- panel ------------------------------------------------------------------------------------

bool TrayWindows::ShowPopup(const std::optional<std::string>& reminderKey, std::optional<TrayPoint> point, int page) {
    // Returns false when nothing is shown, and callers such as ShowWelcome and OpenUpdatesPage act
    // on that.
    if (core_.Exiting()) return false;
    try {
        // A panel and a hover card never show together.
        DestroyHoverCard();
        // At most one panel: callers destroy the one open. A left-over one goes the whole way, so
        // that its close timer, re-render and auto-close times cannot reach the new one.
        if (panel_) DestroyPopup();
        // The anchor is computed before the new panel exists, so it reads the strip mark and icon
        // as they are now.
        const Bounds anchor = Anchor(point);
        // Only the plain panel takes focus and input; reminder notices and the welcome page do
        // not.
        const bool interactive = !reminderKey && page != PanelPages::Welcome;
        panel_.Reset(factory_.MakePanel(PanelSetup{
            .Model = &model_, .Anchor = anchor, .Page = page, .ReminderKey = reminderKey, .Interactive = interactive}));
        // Renders before Show so the first frame is drawn. The render may destroy the panel (a
        // reminder no longer due, or a failed render), hence the check below.
        RenderPopup(false);
        // Game mode is read with force only for an interactive panel.
        core_.ReadGameMode(interactive);
        if (!panel_) return false;
        panel_->Show();
        Log(ShownText(reminderKey, page));
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        DestroyPopup();
        Log("显示提示或面板失败", error);
        // A failed reminder is reported to the notice schedule with the current time.
        if (reminderKey) notices_.ReminderFailed(Now());
        return false;
    }
}

// Gathers one frame's inputs. When the optional updates or diagnostics services are missing, their
// fields stay default.
PanelRenderInputs TrayWindows::RenderInputs(Core::UtcTime now, bool force) {
    PanelRenderInputs inputs{};
    inputs.Now = Local(now);
    inputs.Refreshing = core_.Schedule().Running();
    inputs.SettingsError = core_.PanelStatusText();
    if (diagnostics_) {
        inputs.DiagnosticsStatus = diagnostics_->Status();
        inputs.DiagnosticsPreviewPending = diagnostics_->PreviewPending();
    }
    if (updates_) inputs.Update = updates_->PanelView();
    inputs.DisplayLocationFallbackReason = strip_.DisplayLocationFallbackReason();
    inputs.Force = force;
    inputs.TaskbarPrefersDark = strip_.DarkTaskbar();
    return inputs;
}

// A closing panel is no longer drawn.
void TrayWindows::RenderPopup(bool force) {
    if (!panel_ || panel_->Closing()) return;
    const auto now = Now();
    // A reminder that is no longer due for the current local time closes its panel instead of
    // being redrawn.
    if (const auto& key = panel_->ReminderKey(); key && !model_.ReminderIsDue(*key, Local(now))) {
        DestroyPopup();
        return;
    }
    const bool notice = panel_->IsNotice();
    const IPanelWindow* rendering = panel_.get();
    const auto rendered = [&] {
        // A message the render brought in may have closed the panel: no re-render is due then.
        if (panel_.get() != rendering) return;
        // Notices get no periodic re-render; other panels re-render every RerenderEvery.
        if (notice) panelRerender_.reset();
        else panelRerender_ = now + RerenderEvery;
    };
    try {
        panel_->Render(RenderInputs(now, force));
        rendered();
        return;
    } catch (...) {
        const auto error = std::current_exception();
        // A forced render, or any error other than a lost device, ends the panel; a lost device on
        // an unforced render falls through to one forced retry.
        if (force || !Graphics::IsDeviceLost(error)) {
            DestroyPopup();
            Log("刷新面板失败", error);
            // Only a notice counts as a failed reminder.
            if (notice) notices_.ReminderFailed(now);
            return;
        }
    }
    try {
        // The retry is forced so the panel redraws from scratch.
        panel_->Render(RenderInputs(now, true));
        rendered();
    } catch (...) {
        const auto error = std::current_exception();
        DestroyPopup();
        Log("显卡设备重置后刷新面板仍失败", error);
        if (notice) notices_.ReminderFailed(now);
    }
}

// Returns early if the panel is missing or already closing, so repeated close requests are
// harmless.
void TrayWindows::ClosePopup() {
    if (!panel_ || panel_->Closing()) return;
    Log("收起面板");
    const IPanelWindow* closing = panel_.get();
    // A rename in progress is committed first. That commit can re-render or destroy the panel, so
    // the pointer is checked afterwards.
    CompleteEdit(true);
    if (panel_.get() != closing) return;
    // No re-render is due while the panel fades.
    panelRerender_.reset();
    FinishClose([this] { return panel_->BeginClose(); }, "关闭面板失败", HostTimer::PanelClose, PanelCloseMs,
                &TrayWindows::DestroyPopup);
}

// If beginClose returns true, the window fades and the close timer is armed for closeMs.
// Otherwise, including when beginClose throws, the window is destroyed at once and the work timer
// is armed for AfterWindowMs, so the work loop runs once the window is gone.
void TrayWindows::FinishClose(const std::function<bool()>& beginClose, const char* failure, HostTimer closeTimer,
                              std::uint32_t closeMs, void (TrayWindows::*destroy)()) {
    bool fades = false;
    try {
        fades = beginClose();
    } catch (...) {
        Log(failure, std::current_exception());
    }
    if (fades) {
        timers_.ArmTimer(closeTimer, closeMs);
        return;
    }
    (this->*destroy)();
    timers_.ArmTimer(HostTimer::Work, AfterWindowMs);
}

// Clears the close timer, the re-render and the auto-close time along with the window.
void TrayWindows::DestroyPopup() {
    timers_.KillTimer(HostTimer::PanelClose);
    // The strip keeps its mark while a menu is still open.
    if (!menu_) strip_.SetPanelOnStrip(false);
    panelRerender_.reset();
    autoClose_.reset();
    panel_.Destroy();
    // A desktop refresh that was deferred while a rename box was open is debounced again.
    if (desktopRefresh_.HasPending()) {
        timers_.ArmTimer(HostTimer::DesktopRefresh, static_cast<std::uint32_t>(DesktopRefreshDebouncer::DelayMs));
    }
}

// Handles only the current panel's window. nullopt means default handling and 0 means the message
// was handled.
std::optional<std::intptr_t> TrayWindows::PanelProcedure(std::uintptr_t window, std::uint32_t message,
                                                         std::uint64_t wParam, std::int64_t lParam) {
    try {
        if (!panel_ || panel_->Handle() != window) return std::nullopt;
        const auto pin = panel_.Pin();
        // A click on a notice does not activate it, so it never takes focus.
        if (message == WindowMessages::MouseActivate && panel_->IsNotice()) return WindowMessages::NoActivate;
        // The low word of lParam is the hit-test code, and only client-area cursor updates are
        // taken over.
        if (message == WindowMessages::SetCursor && (lParam & 0xFFFF) == WindowMessages::HitClient && panel_->UpdateCursor()) return 1;
        // The rename edit control's colors come from the panel; lParam is the control and wParam
        // the device context.
        if (message == WindowMessages::CtlColorEdit && panel_->IsRenameBox(static_cast<std::uintptr_t>(lParam))) {
            return panel_->PaintEditColors(static_cast<std::uintptr_t>(wParam));
        }
        if (HandlePopup(message, wParam, lParam)) return 0;
    } catch (...) {
        Log("处理面板消息失败", std::current_exception());
        try {
            DestroyPopup();
        } catch (...) {
        }
    }
    return std::nullopt;
}

// Returns true when the message is used. The pin keeps the panel alive while the steps below run.
bool TrayWindows::HandlePopup(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (!panel_) return false;
    // The panel stays alive through whatever its message leads to; the reference below stays good.
    const auto pin = panel_.Pin();
    IPanelWindow& panel = *panel_.get();
    // A panel that is fading takes every message and does nothing with it.
    if (panel.Closing()) return true;
    // Commands may replace or destroy the panel; this test guards the steps that come after such a
    // command.
    const auto stillCurrent = [&] { return panel_.get() == &panel; };
    switch (message) {
    case WindowMessages::Activate:
        // The low word of wParam is the activation state. Only the deactivation of an interactive
        // panel matters, and lParam is the window being activated.
        if ((wParam & 0xFFFF) != WindowMessages::Inactive || panel.IsNotice()) return false;
        return PanelLostFocus(message, static_cast<std::uintptr_t>(lParam));
    case WindowMessages::KillFocus:
        if (panel.IsNotice()) return false;
        // Here wParam is the window that receives the focus.
        return PanelLostFocus(message, static_cast<std::uintptr_t>(wParam));
    case WindowMessages::Close:
        PopupCommand(PopupTarget{.Action = PopupAction::Close});
        return true;
    case WindowMessages::KeyDown:
        PopupCommand(panel.Key(static_cast<int>(wParam)));
        return true;
    case WindowMessages::Timer:
        if (wParam != WindowMessages::AnimationTimer) return false;
        panel.Animate();
        return true;
    case WindowMessages::MouseMove:
        panel.PointerMove(lParam);
        return true;
    case WindowMessages::LeftDown:
    case WindowMessages::LeftUp:
        // A press first commits any rename. The commit may close the panel, so the button is only
        // passed on if the panel is still current.
        if (message == WindowMessages::LeftDown) CompleteEdit(true);
        if (stillCurrent()) PopupCommand(panel.PointerButton(lParam, message == WindowMessages::LeftDown));
        return true;
    case WindowMessages::MouseWheel:
        CompleteEdit(true);
        // The high word of wParam is a signed wheel delta. Example: wParam 0xFF880000 gives
        // 0xFF88, which is -120.
        if (stillCurrent()) panel.Wheel(static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
        return true;
    case WindowMessages::CaptureChanged:
        panel.CaptureChanged();
        return true;
    case WindowMessages::MouseLeave:
        panel.PointerLeave();
        return true;
    case WindowMessages::DpiChanged:
        desktop_.PostDpiChanged();
        return true;
    // A taskbar in the foreground gets the focus taken back from it, and any other foreground
    // window closes the panel. The panel itself in the foreground leaves things as they are.
    case WindowMessages::Reclaim: {
        panel.ReclaimHandled();
        const auto foreground = desktop_.ForegroundWindow();
        if (desktop_.IsTaskbarWindow(foreground)) desktop_.SetForegroundWindow(panel.Handle());
        else if (foreground != panel.Handle()) ClosePopup();
        return true;
    }
    case WindowMessages::FinishEdit:
        // Only the panel's own rename box can finish an edit; a nonzero wParam commits it.
        if (panel.HasRenameBox() && panel.IsRenameBox(static_cast<std::uintptr_t>(lParam))) CompleteEdit(wParam != 0);
        return true;
    default:
        return false;
    }
}

// An interactive panel lost activation or focus: it closes, unless a menu took the focus, the focus
// went to its own rename box, or the taskbar took it just after the panel appeared.
bool TrayWindows::PanelLostFocus(std::uint32_t message, std::uintptr_t other) {
    // A menu open over the panel keeps the panel.
    if (menu_) return true;
    if (message == WindowMessages::KillFocus && panel_->IsRenameBox(other)) return true;
    // With no window named, the foreground window stands in.
    if (other == 0) other = desktop_.ForegroundWindow();
    const std::string kind = desktop_.ForegroundKind(other);
    // The taskbar stealing the focus is forgiven only while the panel still allows a reclaim.
    if (desktop_.IsTaskbarWindow(other) && panel_->TryReclaimFocus()) {
        Log("面板刚显示即失焦（" + kind + "），重新激活");
        return true;
    }
    // Formats the low 16 bits of the message as four hex digits (0x0008 gives "0008"); eight bytes
    // hold the four digits and the terminator.
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(message) & 0xFFFFu);
    Log("面板失焦关闭（msg=0x" + std::string(code) + "，前台 " + kind + "）");
    // A dismissal made with the cursor over the icons or the strip is noted with the current tick.
    if (CursorOnIconsOrStrip()) interaction_.NoteDismissed(Tick());
    ClosePopup();
    return true;
}

// The result of the settings change is ignored.
void TrayWindows::ChangeSettings(const TraySettings& settings) { (void)core_.TryChangeSettings(settings); }

// Dispatches one panel command. Reminder notices, the welcome page, updates, and settings changes
// are each handled first and return; the rest are matched in the switch.
void TrayWindows::PopupCommand(const PopupTarget& target) {
    if (target.Action == PopupAction::None || !panel_) return;
    const auto pin = panel_.Pin();
    IPanelWindow& panel = *panel_.get();
    const auto now = Now();
    // On a reminder panel, Later snoozes the reminder for one hour of local time and Dismiss
    // answers it with no time. The answer is given only if the reminder still exists, and any
    // other action counts as a failed reminder. The panel is then destroyed and work runs at once.
    if (const auto& key = panel.ReminderKey()) {
        if (target.Action == PopupAction::Later || target.Action == PopupAction::Dismiss) {
            if (model_.Reminder(*key)) {
                model_.AnswerReminder(*key, target.Action == PopupAction::Later
                                                ? std::optional(Local(now + std::chrono::hours(1)))
                                                : std::nullopt);
            }
            notices_.ReminderHandled();
            core_.SaveState();
        } else {
            notices_.ReminderFailed(now);
        }
        DestroyPopup();
        core_.ProcessWork();
        return;
    }
    // Every command ends the welcome page; TaskbarSettings also opens the system page.
    if (panel.Page() == PanelPages::Welcome) {
        DestroyPopup();
        if (target.Action == PopupAction::TaskbarSettings) OpenTaskbarSettings();
        timers_.ArmTimer(HostTimer::Work, AfterWindowMs);
        return;
    }
    if (target.Action == PopupAction::Updates) {
        OpenUpdatesPage(std::nullopt);
        return;
    }
    // The navigation callbacks check that the same panel is still open, so a callback run after
    // the panel changed does nothing.
    if (updates_) {
        IPanelWindow* current = &panel;
        const UpdateCommands::Navigation navigation{
            .ShowUpdatesPage = [this, current] { if (panel_.get() == current) current->Navigate(PanelPages::Updates); },
            .Back = [this, current] {
                if (panel_.get() == current) {
                    current->Navigate(current->UpdatesOpenedFromSettings() ? PanelPages::Settings : PanelPages::Main);
                }
            }};
        // A command the updates service handled is followed by a re-render.
        if (UpdateCommands::Execute(target.Action, panel.Page(), *updates_, navigation)) {
            RenderPopup(false);
            return;
        }
    }
    // A command that maps to a settings change (possibly removing a device) is applied, and
    // nothing else happens.
    if (const auto change = SettingsCommands::For(target, model_)) {
        (void)core_.TryChangeSettings(change->Settings, change->RemovedDevice);
        return;
    }
    switch (target.Action) {
    case PopupAction::Refresh:
        panel.Spin();
        core_.RequestRefresh();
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
        // The panel builds the next settings and hands them back through ChangeSettings.
        panel.SelectSetting(target, [this](const TraySettings& next) { ChangeSettings(next); });
        return;
    case PopupAction::Diagnostics:
        ShowDiagnostics();
        return;
    case PopupAction::Rename:
        // Only Win32 and invalid-operation errors become a status text and a log line. Others are
        // rethrown to PanelProcedure, which logs them and destroys the panel.
        try {
            panel.StartEdit(target);
        } catch (...) {
            const auto error = std::current_exception();
            if (!IsWin32OrInvalidOperation(error)) throw;
            core_.SetPanelStatusText("无法打开改名输入框");
            Log("打开改名输入框失败", error);
            RenderPopup(false);
        }
        return;
    case PopupAction::OpenDiagnostics:
        if (diagnostics_) diagnostics_->OpenDiagnostics();
        RenderPopup(false);
        return;
    case PopupAction::CopyAndFeedback:
        if (diagnostics_) diagnostics_->CopyAndOpenFeedback();
        return;
    case PopupAction::ToggleOffline:
        panel.ToggleOffline();
        return;
    case PopupAction::Redetect:
        core_.RedetectDevices();
        return;
    default:
        return;  // Later, Dismiss and TaskbarSettings do nothing outside their notices
    }
}

// FinishEdit's result drives the rest: only a committed, changed alias is saved, and then the
// desktop refresh that was held back while the box was open is flushed. Otherwise a pending
// refresh is flushed, or the panel is redrawn without the box.
void TrayWindows::CompleteEdit(bool commit) {
    if (!panel_ || !panel_->HasRenameBox()) return;
    const PanelEditResult result = panel_->FinishEdit(commit, true);
    const TraySettings& current = model_.Settings();
    if (result.Committed && result.DeviceId && result.Text) {
        const TraySettings next = current.WithAlias(*result.DeviceId, *result.Text);
        if (!(next == current)) {
            (void)core_.TryChangeSettings(next);
            FlushDesktopRefresh();
            return;
        }
    }
    if (desktopRefresh_.HasPending()) FlushDesktopRefresh();
    else RenderPopup(false);
}

// ---- menu -------------------------------------------------------------------------------------

void TrayWindows::ShowMenu(TrayPoint point) {
    if (core_.Exiting()) return;
    DestroyHoverCard();
    // An empty point is stored as no point, so Anchor does not place the menu at it.
    menuPoint_ = point.IsNone() ? std::nullopt : std::optional<TrayPoint>(point);
    // Stops a previous menu's close timer before a new menu replaces it.
    timers_.KillTimer(HostTimer::MenuClose);
    try {
        // The anchor is computed before the old menu goes.
        const Bounds anchor = Anchor(menuPoint_);
        if (menu_) DestroyMenu();
        menu_.Reset(factory_.MakeMenu());
        menu_->Show(anchor);
    } catch (...) {
        DestroyMenu();
        Log("显示托盘菜单失败", std::current_exception());
    }
}

std::optional<std::intptr_t> TrayWindows::MenuProcedure(std::uintptr_t window, std::uint32_t message,
                                                        std::uint64_t wParam, std::int64_t lParam) {
    try {
        if (!menu_ || menu_->Handle() != window) return std::nullopt;
        const auto pin = menu_.Pin();
        if (message == WindowMessages::SetCursor && (lParam & 0xFFFF) == WindowMessages::HitClient && menu_->UpdateCursor()) return 1;
        if (HandleMenu(message, wParam, lParam)) return 0;
    } catch (...) {
        Log("处理托盘菜单消息失败", std::current_exception());
        try {
            DestroyMenu();
        } catch (...) {
        }
    }
    return std::nullopt;
}

bool TrayWindows::HandleMenu(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (!menu_) return false;
    const auto pin = menu_.Pin();
    // A fresh port for each message, valid only during this call.
    MenuPort port(*this);
    return interaction_.HandleMenu(port, message, wParam, lParam, menuPoint_, Tick());
}

void TrayWindows::ExecuteMenuCommand(TrayMenuCommand command) { interaction_.ExecuteMenuCommand(command, menuPoint_); }

void TrayWindows::CloseMenu() {
    if (!menu_ || menu_->Closing()) return;
    FinishClose([this] { return menu_->BeginClose(); }, "关闭托盘菜单失败", HostTimer::MenuClose, MenuCloseMs,
                &TrayWindows::DestroyMenu);
}

void TrayWindows::DestroyMenu() {
    timers_.KillTimer(HostTimer::MenuClose);
    menu_.Destroy();
}

// ---- banner, guide, taskbar settings ----------------------------------------------------------

void TrayWindows::ShowGameEntryBanner(std::uintptr_t gameWindow) {
    // Shows nothing during shutdown, during exclusive full-screen play, or when the reminder is
    // off.
    if (core_.Exiting()) return;
    // Exclusive full-screen Direct3D owns the screen: a window on top would only make it flicker.
    if (core_.GameState().Reason == GameDetectionReason::D3dFullscreen) return;
    if (!model_.Settings().GameEntryReminderEnabled()) return;
    try {
        const auto now = Local(Now());
        // Warnings are taken from the model; an empty list shows nothing and keeps any banner
        // already up.
        const auto warnings = model_.TakeGameEntryWarnings(now);
        if (warnings.empty()) return;
        DestroyGameBanner();
        banner_.Reset(factory_.MakeBanner());
        const DeviceStatus& first = warnings.front();
        // The count passed is the number of other warned devices: 3 warnings give 2.
        banner_->Show(first, model_.Runtime(first, now), static_cast<int>(warnings.size()) - 1, gameWindow);
        // The banner timer is armed for BannerMs.
        timers_.ArmTimer(HostTimer::Banner, BannerMs);
        Log("显示进游戏低电量横幅");
    } catch (...) {
        DestroyGameBanner();
        Log("显示进游戏低电量横幅失败", std::current_exception());
    }
}

void TrayWindows::DestroyGameBanner() {
    timers_.KillTimer(HostTimer::Banner);
    banner_.Destroy();
}

// The game's window is the foreground window at the moment game mode starts.
void TrayWindows::OnGameModeEntered() { ShowGameEntryBanner(desktop_.ForegroundWindow()); }

// Game mode removes hover cards and reminder notices but leaves an interactive panel open.
void TrayWindows::OnGameModeActive() {
    if (hoverCard_) DestroyHoverCard();
    if (panel_ && panel_->IsNotice()) {
        Log("游戏中，收起自动提示");
        DestroyPopup();
    }
}

// Needs the pending flag, the tray-icon display location and at least one registered icon.
bool TrayWindows::ShouldShowWelcome() const {
    return welcomePending_ && model_.Settings().DisplayLocation == TrayDisplayLocation::TrayIcons &&
           icons_.AnyRegistered();
}

// A failed show is reported to the notice schedule with the time. On success, the pending flag
// clears, the page closes itself after WelcomeAutoClose, and WelcomeShown is saved and applied to
// the model.
void TrayWindows::ShowWelcome() {
    const bool ok = ShowPopup(std::nullopt, std::nullopt, PanelPages::Welcome);
    const auto now = Now();
    if (!ok) {
        notices_.WelcomeFailed(now);
        return;
    }
    welcomePending_ = false;
    autoClose_ = now + WelcomeAutoClose;
    TraySettings shown = model_.Settings();
    shown.WelcomeShown = true;
    core_.SaveSettings(shown, false);
    model_.ApplySettings(shown, Local(now));
}

// Only Win32 and invalid-operation errors are logged here; others are rethrown.
void TrayWindows::OpenTaskbarSettings() {
    try {
        desktop_.OpenTaskbarSettings();
    } catch (...) {
        const auto error = std::current_exception();
        if (!IsWin32OrInvalidOperation(error)) throw;
        Log("打开任务栏设置失败", error);
    }
}

// The menu's and the panel's Updates command: a fresh check unless one is running, a package is
// ready or an update was found in the last minutes, then the updates page.
void TrayWindows::OpenUpdatesPage(std::optional<TrayPoint> point) {
    // An open panel is navigated to the updates page; otherwise a new panel is opened on that
    // page, and a failed open ends here.
    DestroyHoverCard();
    if (updates_) updates_->OnUpdatesPageOpened();
    if (panel_) panel_->Navigate(PanelPages::Updates);
    else if (!ShowPopup(std::nullopt, point, PanelPages::Updates)) return;
    RenderPopup(false);
}

void TrayWindows::ShowDiagnostics() {
    if (diagnostics_) diagnostics_->ShowDiagnostics();
}

// ---- icons ------------------------------------------------------------------------------------

void TrayWindows::RefreshIcon() {
    // The strip and the icons go at shut-down; a late refresh would bring them back.
    if (core_.Exiting()) return;
    // The strip is refreshed first, because its icon state decides whether separate icons are
    // wanted.
    strip_.RefreshStrip(model_.Settings(), core_.GameModeActive(), core_.StrippedByGame());
    const StripIconState state = strip_.IconState();
    const HoverSource source = hoverTimeline_.CurrentSource();
    if (state.IconsWanted()) {
        icons_.Sync(strip_.DarkTaskbar());
        // A tray card whose icon disappeared in the sync is destroyed.
        if (hoverCard_ && source.FromTrayIcon && !icons_.KeyForId(source.IconId)) DestroyHoverCard();
        return;
    }
    // With no icons wanted, every tray card goes, and a recheck timer is armed when the state asks
    // for one.
    icons_.Clear();
    if (hoverCard_ && source.FromTrayIcon) DestroyHoverCard();
    if (const auto recheck = state.RecheckInMs()) timers_.ArmTimer(HostTimer::IconRetry, *recheck);
}

// ---- desktop refresh --------------------------------------------------------------------------

void TrayWindows::ScheduleDesktopRefresh(bool force) {
    // Each request re-arms the timer for the full delay, so bursts of requests are debounced into
    // one refresh.
    desktopRefresh_.Request(Tick(), force);
    timers_.ArmTimer(HostTimer::DesktopRefresh, static_cast<std::uint32_t>(DesktopRefreshDebouncer::DelayMs));
}

void TrayWindows::FlushDesktopRefresh() {
    // A refresh is deferred while the panel has a rename box open.
    const bool defer = panel_ && panel_->HasRenameBox();
    const auto step = desktopRefresh_.Flush(Tick(), defer);
    if (step.Refresh) RefreshDesktop(step.Force);
    else if (step.RearmMs) timers_.ArmTimer(HostTimer::DesktopRefresh, static_cast<std::uint32_t>(*step.RearmMs));
}

// Game mode, theme, strip geometry and icons are refreshed before any pop-up is re-anchored,
// because Anchor reads the strip and icon rectangles.
void TrayWindows::RefreshDesktop(bool force) {
    core_.ReadGameMode(false);
    strip_.RefreshTaskbarTheme(false);
    strip_.RefreshStripGeometry(false, false);
    RefreshIcon();
    if (panel_) {
        // With a rename box open, the whole refresh is rescheduled and the menu and hover card
        // wait for the next round.
        if (panel_->HasRenameBox()) {
            ScheduleDesktopRefresh(force);
            return;
        }
        panel_->SetAnchor(Anchor(std::nullopt));
        RenderPopup(force);
    }
    if (menu_ && !menu_->Closing()) {
        try {
            const Bounds anchor = Anchor(menuPoint_);
            // Checked again because Anchor runs first, and the menu may have closed while it ran.
            if (menu_ && !menu_->Closing()) {
                menu_->SetAnchor(anchor);
                menu_->Render(force);
            }
        } catch (...) {
            Log("刷新托盘菜单失败", std::current_exception());
            DestroyMenu();
        }
    }
    RenderHoverCard(force);
    // Work is rescheduled after the refresh.
    core_.ScheduleWork(Now(), Tick());
}

// ---- work loop and host -----------------------------------------------------------------------

void TrayWindows::RenderWindows(bool force) {
    RenderPopup(force);
    RenderHoverCard(force);
}

// Runs due re-renders first, then closes the panel if its auto-close time has passed or its
// reminder is no longer due, and then follows the notice schedule's next step.
void TrayWindows::ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    if (panelRerender_ && *panelRerender_ <= now) RenderPopup(false);
    if (hoverRerender_ && *hoverRerender_ <= now) RenderHoverCard(false);
    if (autoClose_ && *autoClose_ <= now) {
        DestroyPopup();
    } else if (panel_ && panel_->ReminderKey() && !model_.ReminderIsDue(*panel_->ReminderKey(), Local(now))) {
        DestroyPopup();
    }
    const NoticeSchedule::Facts facts{.GameMode = gameMode, .MenuOpen = menu_ != nullptr, .PanelOpen = panel_ != nullptr,
                                      .PollRunning = pollRunning, .ShouldShowWelcome = ShouldShowWelcome()};
    switch (notices_.Next(facts, now)) {
    case NoticeSchedule::Step::ShowWelcome:
        ShowWelcome();
        return;
    case NoticeSchedule::Step::LookForReminder:
        // The model's ready reminder, if any, opens as a notice on the main page.
        if (const auto key = model_.ReadyReminderKey(Local(now), false)) ShowPopup(key, std::nullopt, PanelPages::Main);
        return;
    default:
        return;
    }
}

// Returns the earliest of: the shown reminder's expiry, the notice schedule's next time, a recheck
// while a notice is up, both re-render times, and the auto-close time. Empty means nothing is due.
std::optional<Core::UtcTime> TrayWindows::NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) {
    const NoticeSchedule::Facts facts{.GameMode = gameMode, .MenuOpen = menu_ != nullptr, .PanelOpen = panel_ != nullptr,
                                      .PollRunning = pollRunning, .ShouldShowWelcome = ShouldShowWelcome()};
    std::optional<Core::UtcTime> next;
    if (panel_ && panel_->ReminderKey()) {
        if (const auto expires = model_.ReminderExpires(*panel_->ReminderKey())) next = Earlier(next, expires->Utc);
    }
    const auto reminder = model_.NextReminder(Local(now));
    next = Earlier(next, notices_.NextTime(facts, now, reminder ? std::optional(reminder->Utc) : std::nullopt));
    // A shown notice is checked again after NoticeRecheck.
    if (panel_ && panel_->IsNotice()) next = Earlier(next, now + NoticeRecheck);
    next = Earlier(next, panelRerender_);
    next = Earlier(next, hoverRerender_);
    next = Earlier(next, autoClose_);
    return next;
}

void TrayWindows::RequestExit() { exit_.RequestExit(); }

// Safe to call repeatedly: each destroy works on whatever is still held.
void TrayWindows::DestroyAll() {
    DestroyMenu();
    DestroyHoverCard();
    DestroyGameBanner();
    DestroyPopup();
}

// ---- the strip's pop-ups ----------------------------------------------------------------------

void TrayWindows::ShowStripHoverCard(const Bounds& anchor) { ShowHoverCard(HoverSource{false, 0}, std::nullopt, anchor); }

// Only a card that belongs to the strip is closed; a tray icon's card is left alone.
void TrayWindows::CloseStripHoverCard() {
    if (hoverCard_ && !hoverTimeline_.CurrentSource().FromTrayIcon) CloseHoverCard(HoverSource{false, 0});
}

void TrayWindows::DestroyStripHoverCard() {
    if (hoverCard_ && !hoverTimeline_.CurrentSource().FromTrayIcon) DestroyHoverCard();
}

void TrayWindows::RerenderStripHoverCard() {
    if (hoverCard_ && !hoverTimeline_.CurrentSource().FromTrayIcon) RenderHoverCard(false);
}

// A parked card is hidden, so it does not count as open.
bool TrayWindows::AnyWindowOpen() const {
    const bool liveCard = hoverCard_ && hoverTimeline_.Current() != HoverCardTimeline::State::Parked;
    return panel_ || menu_ || liveCard;
}

// Only a panel that has settled is moved to the strip's new place; a menu that fails to re-render
// is logged and destroyed.
void TrayWindows::ReanchorStripPopup() {
    if (panel_ && panel_->Settled()) {
        panel_->SetAnchor(Anchor(std::nullopt));
        RenderPopup(false);
    }
    if (menu_ && !menu_->Closing()) {
        try {
            menu_->SetAnchor(Anchor(menuPoint_));
            menu_->Render(false);
        } catch (...) {
            Log("刷新托盘菜单失败", std::current_exception());
            DestroyMenu();
        }
    }
}

}  // namespace Tovra::Tray
