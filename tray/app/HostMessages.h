#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "tray/app/TrayWindows.h"
#include "tray/app/WindowPorts.h"
#include "tray/shell/TrayCore.h"

namespace Tovra::Tray {

// What the hidden host window does with each message and one-shot timer: every posted result of
// background work, every system notification and every host timer is turned here into a call of
// the part that handles it. The host window's procedure only hands the message over.
// UI thread only.
class HostMessages {
public:
    struct Parts {
        TrayModel* Model = nullptr;
        TrayCore* Core = nullptr;
        TrayWindows* Windows = nullptr;
        ITrayIconsPort* Icons = nullptr;
        IStripPort* Strip = nullptr;
        IDesktopPort* Desktop = nullptr;
        IHostTimers* Timers = nullptr;
        ITrayUpdates* Updates = nullptr;          // none: no update client
        ITrayDiagnostics* Diagnostics = nullptr;  // none: no diagnostic export
        TrayLogSink Log{};
        // The registered "TaskbarCreated" and "Tovra.Tray.Wake" messages; 0 when registration failed.
        std::uint32_t TaskbarCreated = 0;
        std::uint32_t Wake = 0;
    };

    explicit HostMessages(Parts parts);

    // The start-up steps before the message loop: the update folder's clean-up, the settings file's
    // state, the first readings of the desktop, the first work. settingsLoaded: the settings were
    // read; configExists: "config.json" is in the data folder.
    void StartUp(bool settingsLoaded, bool configExists);

    // settingArea: WM_SETTINGCHANGE's area name (the string at lParam when wParam is 0). False:
    // the default procedure answers.
    bool HandleMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                       std::optional<std::string_view> settingArea = std::nullopt);
    // The host window's procedure: HandleMessage, except that a failure never leaves it. A failure
    // is logged "处理托盘消息失败", the work loop runs again 5 s later, and the default procedure
    // answers the message (false).
    bool Dispatch(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                  std::optional<std::string_view> settingArea = std::nullopt) noexcept;
    static constexpr std::uint32_t AfterFailureMs = 5000;
    // The timer is killed first: every host timer fires once per arming.
    void HandleTimer(std::uint32_t id);

    // The WinEvent callbacks post one message per burst: a message is queued and not yet handled.
    bool ForegroundPosted() const noexcept { return foregroundPosted_; }
    bool LocationPosted() const noexcept { return locationPosted_; }
    void SetForegroundPosted(bool posted) noexcept { foregroundPosted_ = posted; }
    void SetLocationPosted(bool posted) noexcept { locationPosted_ = posted; }

private:
    void ResumeDevices();
    void Log(const std::string& line) const;

    TrayModel& model_;
    TrayCore& core_;
    TrayWindows& windows_;
    ITrayIconsPort& icons_;
    IStripPort& strip_;
    IDesktopPort& desktop_;
    IHostTimers& timers_;
    ITrayUpdates* updates_;
    ITrayDiagnostics* diagnostics_;
    TrayLogSink log_;
    std::uint32_t taskbarCreated_;
    std::uint32_t wake_;
    bool foregroundPosted_ = false;
    bool locationPosted_ = false;
    bool deviceArrival_ = false;
};

}  // namespace Tovra::Tray
