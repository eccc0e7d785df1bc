#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Text.h"
#include "tray/icons/TrayIcon.h"
#include "tray/icons/TrayIconPlan.h"

namespace Tovra::Tray {

// Writes a log line with the failure that caused it (Desktop.Log on the application side).
using TrayErrorLog = std::function<void(std::string_view message, const std::exception& error)>;
using TrayLineLog = std::function<void(std::string_view message)>;

// Owns the program's notification-area icons and keeps them matching the plan. UI thread only.
class TrayIconManager {
public:
    TrayIconManager(ITrayShell& shell, std::uint32_t callbackMessage, TrayErrorLog log);
    ~TrayIconManager();
    TrayIconManager(const TrayIconManager&) = delete;
    TrayIconManager& operator=(const TrayIconManager&) = delete;

    // Adds, updates and removes icons to match the plan. One icon's drawing or shell failure (COM,
    // Win32, invalid operation) is logged as "更新单个托盘图标失败" and the other icons go on; any
    // other failure ends the Sync.
    void Sync(const TrayIconInputs& inputs, bool suppressTooltips, bool show);
    // The shell restarted ("TaskbarCreated"): every icon counts as unregistered, without shell
    // calls; the next Sync adds each again with its current image.
    void Recover() noexcept;

    // The preferred icon's rectangle, else the last-used icon's, else the first icon's that has one.
    std::optional<Bounds> TryGetRect(std::optional<std::uint32_t> preferredId) const;
    // Some icon's rectangle holds the point; right and bottom edges excluded.
    bool ContainsCursor(std::int32_t x, std::int32_t y) const;
    bool AnyRegistered() const noexcept;
    bool AllRegistered() const noexcept;
    // The small-icon size at the rectangle's monitor, 8..256.
    int IconSize(const Bounds& placement) const;

    // Set when the user acts on an icon; cleared when that icon goes away.
    void SetLastUsedId(std::optional<std::uint32_t> id) noexcept { lastUsedId_ = id; }
    std::optional<std::uint32_t> LastUsedId() const noexcept { return lastUsedId_; }
    // The slot key of a current icon id (the hover card checks its icon still exists).
    std::optional<std::string> KeyForId(std::uint32_t id) const;
    const TrayIcon* Find(std::string_view key) const;
    std::size_t Count() const noexcept { return iconsByKey_.size(); }

    // Every icon deleted from the shell; ids stay reserved; the thread's renderer released.
    void Clear();
    // As Clear, keeping the last-used id; used at shut-down.
    void Dispose();

private:
    void RemoveAll();

    ITrayShell& shell_;
    std::uint32_t callbackMessage_;
    TrayErrorLog log_;
    std::map<std::string, std::unique_ptr<TrayIcon>, Core::IgnoreCaseLess> iconsByKey_;
    std::map<std::uint32_t, TrayIcon*> iconsById_;
    std::map<std::uint32_t, std::string> keysById_;
    ReservedIconIds reserved_;
    std::optional<std::uint32_t> lastUsedId_;
};

// The back-off of the icon retry timer: 2 s, 5 s, 10 s, then every 60 s while some icon stays
// unregistered.
class TrayIconRetry {
public:
    struct Arming {
        std::uint32_t DelayMilliseconds = 0;
        bool IsFirstFailure = false;  // log "托盘图标注册失败，将重试" once per run of failures
        bool operator==(const Arming&) const = default;
    };
    Arming Arm() noexcept;
    // True when the timer was armed and must be killed.
    bool Stop() noexcept;
    // The timer fired: no longer armed; the attempt count stays so the back-off keeps growing.
    void Fired() noexcept { armed_ = false; }
    bool IsArmed() const noexcept { return armed_; }
    int Attempt() const noexcept { return attempt_; }

private:
    bool armed_ = false;
    int attempt_ = 0;
};

// The timer the icon retry runs on (host timer 5 of the application's window).
struct TrayIconTimer {
    std::function<void(std::uint32_t delayMilliseconds)> Set{};
    std::function<void()> Kill{};
};

// What the application calls to drive the icons: Refresh from RefreshIcon, OnRetryTimer when the
// retry timer fires, OnTaskbarCreated for the shell's "TaskbarCreated" broadcast.
class TrayIconDriver {
public:
    TrayIconDriver(TrayIconManager& manager, TrayIconTimer timer, TrayLineLog logLine, TrayErrorLog logError);

    enum class Outcome : std::int32_t {
        Synced = 0,      // icons match the plan (some may still be waiting for the retry)
        Waiting = 1,     // no icon registered and the retry timer is armed: nothing done
        SyncFailed = 2,  // logged "同步托盘图标失败，将重试", retry armed
    };
    // Icons wanted: sync them with the model's devices and keep the retry timer in step.
    Outcome Refresh(const TrayIconInputs& inputs);
    // Icons not wanted (the strip shows the devices): remove them and stop retrying.
    void Hide();
    // The retry timer fired: the caller then runs its RefreshIcon.
    void OnRetryTimer() noexcept { retry_.Fired(); }
    // The shell restarted: every icon counts as unregistered and a pending retry is dropped; the
    // caller then runs its RefreshIcon, which adds every icon again at once.
    void OnTaskbarCreated();

    const TrayIconRetry& Retry() const noexcept { return retry_; }

private:
    void ArmRetry();
    void StopRetry();

    TrayIconManager& manager_;
    TrayIconTimer timer_;
    TrayLineLog logLine_;
    TrayErrorLog logError_;
    TrayIconRetry retry_;
};

}  // namespace Tovra::Tray
