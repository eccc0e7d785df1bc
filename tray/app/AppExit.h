#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Time.h"
#include "tray/app/WindowPorts.h"
#include "tray/shell/ShutdownWaits.h"
#include "tray/shell/TrayCore.h"

namespace Tovra::Tray {

class TrayWindows;

// The Windows side of the exit: what only the application's own window and registrations can do.
class IExitPlatform {
public:
    virtual ~IExitPlatform() = default;
    // Device notifications are unregistered; the foreground and location hooks removed.
    virtual void RemoveNotifications() = 0;
    // The battery strip leaves the taskbar.
    virtual void DisposeStrip() = 0;
    // Every notification-area icon is deleted.
    virtual void DisposeIcons() = 0;
    // Session notifications are unregistered and the host window destroyed.
    virtual void DestroyHost() = 0;
    // The message loop ends, with exit code 0.
    virtual void PostQuit() = 0;
};

// How the application ends: the exiting flag's three sources (the user's exit, the installer
// hand-over and disposal) and the shut-down in its fixed order under one time limit. Once exiting,
// the work loop starts nothing and no window opens (TrayCore and TrayWindows ask the core's flag).
// UI thread only.
class AppExit {
public:
    // The shared shut-down time limit: every background wait gets only what is left of it.
    static constexpr std::int64_t BudgetMs = 3000;

    struct Parts {
        TrayCore* Core = nullptr;
        IExitPlatform* Platform = nullptr;
        const Core::IClock* Clock = nullptr;
        TrayLogSink Log{};
        ShutdownWaiter Wait{};  // none: waits on the tasks themselves
    };

    explicit AppExit(Parts parts);
    AppExit(const AppExit&) = delete;
    AppExit& operator=(const AppExit&) = delete;

    // The windows, the update client and the diagnostic export, once the application has them;
    // an exit before that (a failed start) has none of them to end.
    void Attach(TrayWindows* windows, ITrayUpdates* updates, ITrayDiagnostics* diagnostics);

    // WM_CLOSE and the menu's Exit: the menu, the hover card and the panel go, a running update is
    // cancelled and the message loop ends.
    void RequestExit();
    // The update client handed a verified installer over (it has already let go of its running
    // download): the program leaves as on the user's exit, and the installer starts afterwards.
    void QuitForInstaller();
    // The ordered shut-down, after the message loop (or a failed start); only the first call acts.
    // Returns the names of the background tasks it stopped waiting for.
    std::vector<std::string> Dispose();

private:
    void Log(const std::string& line) const;

    TrayCore& core_;
    IExitPlatform& platform_;
    const Core::IClock& clock_;
    TrayLogSink log_;
    ShutdownWaiter wait_;
    TrayWindows* windows_ = nullptr;
    ITrayUpdates* updates_ = nullptr;
    ITrayDiagnostics* diagnostics_ = nullptr;
    bool disposed_ = false;
};

}  // namespace Tovra::Tray
