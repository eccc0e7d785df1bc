#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/app/WindowHolder.h"
#include "tray/app/WindowPorts.h"
#include "tray/shell/DesktopRefreshDebouncer.h"
#include "tray/shell/HoverCardTimeline.h"
#include "tray/shell/NoticeSchedule.h"
#include "tray/shell/TrayCore.h"
#include "tray/shell/TrayInteraction.h"
#include "tray/base/LocalTimeZone.h"

namespace Tovra::Tray {

class AppExit;
class TrayModel;

// The application's windows: which of the panel, hover card, menu and banner to show, render,
// close or re-anchor after a click, a key, a timer, a poll, a settings change or a desktop change.
// It keeps at most one of each, carries out the commands they return, runs the hover card's show,
// close and park timing, opens the first-use guide and the reminder notices, and refreshes
// everything that depends on the desktop. The windows themselves come from a factory; the clock,
// timers, icons, strip and desktop through their ports. UI thread only.
class TrayWindows final : private ITrayWindowSet, private IPopupHost {
public:
    struct Parts {
        TrayModel* Model = nullptr;
        TrayCore* Core = nullptr;
        ITrayWindowFactory* Factory = nullptr;
        IHostTimers* Timers = nullptr;
        ITrayIconsPort* Icons = nullptr;
        IStripPort* Strip = nullptr;
        IDesktopPort* Desktop = nullptr;
        ITrayUpdates* Updates = nullptr;          // none: no update client
        ITrayDiagnostics* Diagnostics = nullptr;  // none: no diagnostic export
        AppExit* Exit = nullptr;                  // the user's exit (WM_CLOSE, the menu's Exit)
        const Core::IClock* Clock = nullptr;
        const ILocalTimeZone* Zone = nullptr;
        TrayLogSink Log{};
        // The loaded settings hold WelcomeShown present and false.
        bool WelcomePending = false;
    };
    using HoverSource = HoverCardTimeline::Source;

    static constexpr std::uint32_t PanelCloseMs = 120, MenuCloseMs = 100, AfterWindowMs = 50, BannerMs = 4500;
    static constexpr std::chrono::seconds WelcomeAutoClose{20};
    static constexpr std::chrono::minutes RerenderEvery{1};
    static constexpr std::chrono::seconds NoticeRecheck{10};

    explicit TrayWindows(Parts parts);
    ~TrayWindows();
    TrayWindows(const TrayWindows&) = delete;
    TrayWindows& operator=(const TrayWindows&) = delete;

    // ---- tray icons and the strip's clicks
    void HandleTray(std::uint64_t wParam, std::int64_t lParam);
    // A click on the strip (action 0 left, 1 right): the panel or menu it opens is the strip's.
    void RequestTrayAction(int action, TrayPoint point);
    // Where the panel and the menu sit: the strip, the last-used icon, the click point, or the
    // taskbar's notification corner.
    Bounds Anchor(std::optional<TrayPoint> click);

    // ---- hover card
    void ShowHoverCard(HoverSource source, std::optional<std::string> key, const Bounds& anchor);
    void RenderHoverCard(bool force);
    void CloseHoverCard(HoverSource source);
    void AdvanceHoverCard();
    void ParkHoverCard();
    void DestroyHoverCard() override;

    // ---- panel
    bool ShowPopup(const std::optional<std::string>& reminderKey, std::optional<TrayPoint> point, int page) override;
    void RenderPopup(bool force);
    void ClosePopup() override;
    void DestroyPopup() override;
    // The panel window's procedure, after its fixed frame answers: the answer for a message of
    // the current panel's window, none for the default procedure. Failures are logged and the
    // panel destroyed.
    std::optional<std::intptr_t> PanelProcedure(std::uintptr_t window, std::uint32_t message, std::uint64_t wParam,
                                                std::int64_t lParam);
    bool HandlePopup(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void PopupCommand(const PopupTarget& target);
    void CompleteEdit(bool commit) override;

    // ---- menu
    void ShowMenu(TrayPoint point) override;
    std::optional<std::intptr_t> MenuProcedure(std::uintptr_t window, std::uint32_t message, std::uint64_t wParam,
                                               std::int64_t lParam);
    bool HandleMenu(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void ExecuteMenuCommand(TrayMenuCommand command);
    void CloseMenu();
    void DestroyMenu() override;

    // ---- banner, guide, taskbar settings
    void ShowGameEntryBanner(std::uintptr_t gameWindow);
    void DestroyGameBanner();
    bool ShouldShowWelcome() const;
    void ShowWelcome();
    void OpenTaskbarSettings();
    void OpenUpdatesPage(std::optional<TrayPoint> point) override;
    void ShowDiagnostics() override;

    // ---- icons
    // The strip first, then the icons it leaves wanted (or not); a hover card whose icon went goes.
    void RefreshIcon();

    // ---- desktop refresh
    void ScheduleDesktopRefresh(bool force);
    void FlushDesktopRefresh();
    void RefreshDesktop(bool force);

    // ---- what the work loop and the host ask of the windows
    void RenderWindows(bool force);
    void ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning);
    std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning);
    void OnGameModeEntered();
    // While a game runs: the hover card goes, and a notice (a reminder or the guide) too.
    void OnGameModeActive();
    void RequestExit() override;
    // Every window goes (shut-down): the menu, the hover card, the banner and the panel.
    void DestroyAll();

    // ---- the strip's pop-ups
    void ShowStripHoverCard(const Bounds& anchor);
    void CloseStripHoverCard();
    // The strip is gone from the taskbar: its hover card goes at once, without a fade.
    void DestroyStripHoverCard();
    void RerenderStripHoverCard();
    // A panel, the menu or a hover card that is not parked.
    bool AnyWindowOpen() const;
    std::int64_t LastDismissTick() const noexcept { return interaction_.LastDismissTick(); }
    void ReanchorStripPopup();

    // ---- state
    IPanelWindow* Panel() noexcept { return panel_.get(); }
    IMenuWindow* Menu() noexcept { return menu_.get(); }
    bool HasHoverCard() const noexcept { return hoverCard_ != nullptr; }
    HoverCardTimeline::State HoverState() const noexcept { return hoverTimeline_.Current(); }
    const DesktopRefreshDebouncer& DesktopRefresh() const noexcept { return desktopRefresh_; }
    std::optional<Core::UtcTime> PanelRerenderAt() const noexcept { return panelRerender_; }
    std::optional<Core::UtcTime> AutoCloseAt() const noexcept { return autoClose_; }
    const NoticeSchedule& Notices() const noexcept { return notices_; }
    bool WelcomePending() const noexcept { return welcomePending_; }

private:
    class MenuPort;

    // ITrayWindowSet
    bool KnowsIcon(std::uint32_t iconId) const override;
    void IconUsed(std::uint32_t iconId) override;
    void ShowHoverCard(std::uint32_t iconId, TrayPoint point) override;
    void CloseHoverCard(std::uint32_t iconId) override;
    void ReadGameMode(bool force) override;
    bool GameModeActive() const override;
    void ScheduleWork() override;
    void WriteLog(const std::string& line) override;
    bool Exiting() const override;
    void RequestPoll() override;
    // IPopupHost
    bool HasPanel() const override { return panel_ != nullptr; }
    bool PanelIsNotice() const override { return panel_ && panel_->IsNotice(); }

    void ShowHoverCardCore(HoverSource source, const Bounds& anchor, const HoverCardContent& content,
                           Core::UtcTime now);
    bool PanelLostFocus(std::uint32_t message, std::uintptr_t other);
    bool MenuLostFocus(std::uintptr_t other);
    // The panel's or the menu's close: a fade that its close timer ends, else destroyed at once
    // with the work loop shortly after. A fade that fails to start is logged and closes at once.
    void FinishClose(const std::function<bool()>& beginClose, const char* failure, HostTimer closeTimer,
                     std::uint32_t closeMs, void (TrayWindows::*destroy)());
    bool CursorOnIconsOrStrip();
    void ChangeSettings(const TraySettings& settings);
    PanelRenderInputs RenderInputs(Core::UtcTime now, bool force);
    Core::DateTimeOffset Local(Core::UtcTime utc) const;
    Core::UtcTime Now() const;
    std::int64_t Tick() const;
    void Log(const std::string& line, const std::exception_ptr& error = nullptr) const;

    TrayModel& model_;
    TrayCore& core_;
    ITrayWindowFactory& factory_;
    IHostTimers& timers_;
    ITrayIconsPort& icons_;
    IStripPort& strip_;
    IDesktopPort& desktop_;
    ITrayUpdates* updates_;
    ITrayDiagnostics* diagnostics_;
    AppExit& exit_;
    const Core::IClock& clock_;
    const ILocalTimeZone& zone_;
    TrayLogSink log_;

    TrayInteraction interaction_;
    NoticeSchedule notices_{};
    DesktopRefreshDebouncer desktopRefresh_{};
    std::optional<std::uint32_t> lastTrayIconId_{};
    bool welcomePending_ = false;

    WindowHolder<IHoverCardWindow> hoverCard_;
    HoverCardTimeline hoverTimeline_{};
    Bounds hoverAnchor_{};
    std::optional<Core::UtcTime> hoverRerender_{};

    WindowHolder<IPanelWindow> panel_;
    std::optional<Core::UtcTime> panelRerender_{};
    std::optional<Core::UtcTime> autoClose_{};

    WindowHolder<IMenuWindow> menu_;
    std::optional<TrayPoint> menuPoint_{};

    WindowHolder<IBannerWindow> banner_;
};

}  // namespace Tovra::Tray
