#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Time.h"
#include "tray/windows/PopupWindow.h"

namespace Tovra::Tray::Windows {

// At most one panel at a time: shown, re-rendered, closed with its motion and destroyed for the
// application. Every failure destroys the panel and is logged; nothing escapes.
class PopupHost {
public:
    struct Hooks {
        std::function<HWND(DWORD exStyle)> MakeWindow{};  // a hidden window of the panel's class
        std::function<void(std::uint32_t milliseconds)> ArmCloseTimer{};  // destroys the panel when it fires
        std::function<void()> KillCloseTimer{};
        std::function<void(std::uint32_t milliseconds)> ArmWorkTimer{};
        // The inputs of every render but Force, read from the application when it renders.
        std::function<PopupWindow::RenderInputs()> Inputs{};
        DrawingLog Log{};
        CompositionFactory Compositions = DirectCompositionFactory();
        const IDiagnosticLabels* Labels = &NoDiagnosticLabels();
        std::function<std::span<const std::uint8_t>()> Logo{};  // the panel logo's pixels; none draws none
    };
    static constexpr std::uint32_t CloseMs = 120;
    static constexpr std::uint32_t WorkAfterCloseMs = 50;
    static constexpr Core::Ticks ReminderRetry = std::chrono::seconds(60);

    explicit PopupHost(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~PopupHost() { Destroy(); }
    PopupHost(const PopupHost&) = delete;
    PopupHost& operator=(const PopupHost&) = delete;

    // A reminder notice for the key (page 3), or the page; anchor: the icon or segment clicked.
    // False when it could not be shown (logged, the panel destroyed).
    bool Show(TrayModel& model, std::optional<std::string> reminderKey, const Bounds& anchor, int page);
    // A notice whose reminder is no longer due goes away; a lost device is retried once rebuilt.
    void Render(bool force);
    void Close();
    void Destroy() noexcept;

    PopupWindow* Panel() noexcept { return panel_.get(); }
    // When a notice that could not be shown, or was closed unanswered, may come again.
    std::optional<Core::DateTimeOffset> ReminderRetryAt() const noexcept { return reminderRetry_; }
    void ClearReminderRetry() noexcept { reminderRetry_.reset(); }

private:
    void Log(const std::string& message, std::exception_ptr error = nullptr) const;
    PopupWindow::RenderInputs Inputs(bool force) const;
    void RetryReminderLater(Core::DateTimeOffset now);

    Hooks hooks_;
    TrayModel* model_ = nullptr;
    std::unique_ptr<PopupWindow> panel_;
    std::optional<Core::DateTimeOffset> reminderRetry_{};
};

}  // namespace Tovra::Tray::Windows
