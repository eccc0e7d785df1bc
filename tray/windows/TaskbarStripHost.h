#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "tray/app/TaskbarStripController.h"

namespace Tovra::Tray::Windows {

// The strip's Win32 side: the shell and the desktop its orchestration asks, its windows and its
// UI Automation worker, and the window procedure of class "Tovra.Tray.TaskbarStrip", which decodes
// the window's messages for the strip. UI thread only.
class TaskbarStripHost final : public IStripShell, public IStripDesktop {
public:
    TaskbarStripHost(HWND host, std::function<void(const std::string&)> log) : host_(host), log_(std::move(log)) {}
    ~TaskbarStripHost() override;
    TaskbarStripHost(const TaskbarStripHost&) = delete;
    TaskbarStripHost& operator=(const TaskbarStripHost&) = delete;

    // The strip the window procedure hands its messages to (none: the default procedure answers).
    void Attach(TaskbarStripController* strip) noexcept;
    static LRESULT CALLBACK StripCallback(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Strip windows made by makeWindow (a hidden window of the strip's class owned by the taskbar).
    static std::function<std::unique_ptr<IStripWindow>(void*)> Windows(std::function<HWND(HWND owner)> makeWindow);
    // UI Automation workers that post their geometry message to the host window.
    TaskbarStripController::WorkerStarter Workers(const Core::IClock& clock) const;

    // IStripShell
    void* FindTaskbar() override;
    bool SubscribeAppBar() override;
    void UnsubscribeAppBar() override;
    std::optional<Bounds> VisibleTaskbarRect(void* taskbar) override;
    // IStripDesktop
    bool Transparency() override;
    TaskbarBackdrop ThemeBackdrop() override;
    std::optional<TaskbarBackdrop> SampleBackdrop(void* taskbar, const IStripWindow& strip, const Bounds& bar,
                                                  const Bounds& stripRect, int scale) override;
    std::optional<TrayPoint> CursorPosition() override;
    void PostDpiChanged() override;

private:
    static TaskbarStripHost* current_;
    HWND host_;
    std::function<void(const std::string&)> log_;
    TaskbarStripController* strip_ = nullptr;
};

}  // namespace Tovra::Tray::Windows
