#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tray/app/TaskbarStripController.h"
#include "tray/drawing/Graphics.h"

// A scripted taskbar for whole strip sessions: the shell finds the taskbar windows a test names,
// the taskbar reader hands over the geometries a test delivers, and the strip window records what
// the strip asks of it in the session's call log.
namespace Tovra::Tray::Testing {

// The calls of a session's fakes, in order (the session's CallLog adds to it).
using StripCalls = std::function<void(std::string)>;

// The taskbar reader: every request is kept; a delivered geometry waits in the mailbox for the
// host message, as the real worker's does.
class ScriptedWorker final : public IStripWorker {
public:
    struct Asked {
        void* Taskbar = nullptr;
        bool Reset = false, Force = false;
        bool operator==(const Asked&) const = default;
        friend void PrintTo(const Asked& a, std::ostream* out) {
            *out << "{" << a.Taskbar << (a.Reset ? ", reset" : "") << (a.Force ? ", force" : "") << "}";
        }
    };
    void Request(void* taskbar, bool reset, bool force) override {
        if (!disposed) requests.push_back({taskbar, reset, force});
    }
    void SetPaused(bool value) override {
        if (!disposed) paused = value;
    }
    std::optional<TaskbarStripGeometry> Take() override { return std::exchange(mailbox, std::nullopt); }
    bool IsRunning() const override { return running; }
    void Dispose() override { disposed = true; }

    std::vector<Asked> requests;
    std::optional<TaskbarStripGeometry> mailbox;
    bool paused = false, running = true, disposed = false;
};

class FakeStripWindow final : public IStripWindow {
public:
    FakeStripWindow(void* owner, StripCalls calls, int& failUpdates) : owner_(owner), calls_(std::move(calls)), failUpdates_(failUpdates) {}
    std::uintptr_t Handle() const override { return 0x5781; }
    void* Owner() const override { return owner_; }
    bool Alive() const override { return alive; }
    bool Visible() const override { return visible_; }
    Bounds VisibleRect() const override { return rect_; }
    void Update(const std::vector<TaskbarStripDevice>&, const TaskbarStripLayout&, const Bounds& bounds,
                const TaskbarStripPalette& palette, int, bool forceTopmost) override {
        calls_(forceTopmost ? "window.Update(topmost)" : "window.Update");
        if (failUpdates_ > 0) {
            --failUpdates_;
            throw InvalidOperationError("无法创建直读条内存 DC");
        }
        lastPalette = palette;
        visible_ = true;
        rect_ = bounds;
    }
    void Hide() override {
        if (visible_) calls_("window.Hide");
        visible_ = false;
        rect_ = Bounds{};
    }
    void EnsureTopmost() override { calls_("window.EnsureTopmost"); }
    void ForgetRendered() override { calls_("window.ForgetRendered"); }
    bool Contains(TrayPoint p) const override {
        return visible_ && p.X >= rect_.Left && p.X < rect_.Right && p.Y >= rect_.Top && p.Y < rect_.Bottom;
    }
    bool PointerMove() override { return visible_; }
    void PointerLeave() override { leftDown_ = rightDown_ = false; }
    bool PointerButton(bool right, bool down) override {
        bool& pressed = right ? rightDown_ : leftDown_;
        const bool click = !down && pressed && visible_;
        pressed = down;
        return click;
    }
    void HoverSeen() override {}

    bool alive = true;
    std::optional<TaskbarStripPalette> lastPalette;

private:
    void* owner_;
    StripCalls calls_;
    int& failUpdates_;
    bool visible_ = false;
    Bounds rect_{};
    bool leftDown_ = false, rightDown_ = false;
};

// The shell and the desktop around the strip, and the windows and workers it makes.
struct StripFakes final : IStripShell, IStripDesktop {
    static inline void* const Explorer = reinterpret_cast<void*>(0x7A5C);
    static inline void* const RestartedExplorer = reinterpret_cast<void*>(0x7B11);

    StripCalls calls = [](std::string) {};
    void* taskbar = Explorer;                         // what FindTaskbar answers
    std::optional<Bounds> visibleBar = Bounds{0, 1032, 1920, 1080};  // null: the taskbar window is hidden
    bool subscribed = false;
    bool transparency = true;
    TaskbarBackdrop theme = Dark();
    std::optional<TaskbarBackdrop> sample{};  // what a screen sample reads; none: it fails
    int samples = 0;
    std::optional<TrayPoint> cursor = TrayPoint{1680, 1050};
    int failUpdates = 0;  // the next n window updates throw
    std::vector<std::shared_ptr<ScriptedWorker>> workers;
    std::vector<FakeStripWindow*> windows;  // made so far; the last is the live one while the strip has a window

    static TaskbarBackdrop Dark() { return TaskbarBackdrop::FromColor(0x202020); }
    static TaskbarBackdrop Light() { return TaskbarBackdrop::FromColor(0xF3F3F3); }

    // Starts these readers instead of scripted ones.
    TaskbarStripController::WorkerStarter realWorkers{};

    ScriptedWorker& Worker() { return *workers.back(); }
    TaskbarStripController::WorkerStarter Workers() {
        if (realWorkers) return realWorkers;
        return [this] {
            calls("worker.Start");
            workers.push_back(std::make_shared<ScriptedWorker>());
            return workers.back();
        };
    }
    std::function<std::unique_ptr<IStripWindow>(void*)> Windows() {
        return [this](void* owner) {
            calls("window.Make");
            auto window = std::make_unique<FakeStripWindow>(owner, calls, failUpdates);
            windows.push_back(window.get());
            return window;
        };
    }

    // IStripShell
    void* FindTaskbar() override { return taskbar; }
    bool SubscribeAppBar() override {
        calls("shell.Subscribe");
        subscribed = true;
        return true;
    }
    void UnsubscribeAppBar() override {
        calls("shell.Unsubscribe");
        subscribed = false;
    }
    std::optional<Bounds> VisibleTaskbarRect(void* window) override {
        return window == taskbar ? visibleBar : std::nullopt;
    }
    // IStripDesktop
    bool Transparency() override { return transparency; }
    TaskbarBackdrop ThemeBackdrop() override { return theme; }
    std::optional<TaskbarBackdrop> SampleBackdrop(void*, const IStripWindow&, const Bounds&, const Bounds&, int) override {
        calls("desktop.Sample");
        ++samples;
        return sample;
    }
    std::optional<TrayPoint> CursorPosition() override { return cursor; }
    void PostDpiChanged() override { calls("desktop.PostDpiChanged"); }
};

// A 1920 × 1080 screen with a 48-pixel taskbar at the bottom, at 96 dpi: the notification area
// begins at 1700 and the application buttons reach 900.
inline TaskbarStripGeometry BottomTaskbar(void* taskbar = StripFakes::Explorer) {
    return TaskbarStripGeometry{.Taskbar = taskbar,
                                .Monitor = Bounds{0, 0, 1920, 1080},
                                .Bar = Bounds{0, 1032, 1920, 1080},
                                .Controls = TaskbarControls{.NotificationArea = Bounds{1700, 1032, 1920, 1080},
                                                            .AppButtonsRight = 900},
                                .Dpi = 96,
                                .Shown = true,
                                .AtBottom = true};
}

}  // namespace Tovra::Tray::Testing
