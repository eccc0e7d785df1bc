/*
 * Builds a complete tray application session for tests, together with the fakes it runs over.
 * AppSession::Start wires the real files, model, poll, core, exit, window orchestration and
 * message handling, and hands in the session itself as the window factory and host. Every fake
 * window and port writes its calls into one CallLog, while PanelFaults, WindowProbe and
 * SimulatedDevices let a test make calls throw, re-enter the application from inside a window
 * call, or hold a device read open. Time moves only through Advance, and timers fire only through
 * Fire or RunWork, which pass the timer to HostMessages. Results posted from the poll's thread
 * stay queued until WaitFor or FinishPoll takes them.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "tests/support/TestAdapters.h"
#include "tests/tray/store/FakeFileSystem.h"
#include "tests/tray/app/StripFakes.h"
#include "tray/app/AppExit.h"
#include "tray/app/HostMessages.h"
#include "tray/app/StripPopups.h"
#include "tray/app/TaskbarStripController.h"
#include "tray/app/TrayWindows.h"
#include "tray/app/WindowMessages.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/model/TrayModel.h"
#include "tray/shell/TrayModelTable.h"
#include "tray/panel/PopupPanelRules.h"
#include "tray/panel/PopupScene.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/shell/DevicePoll.h"
#include "tray/store/TrayFiles.h"
#include "tray/text/Presentation.h"

// A whole application session on the host: the real window orchestration, tray core, model,
// settings store (over the in-memory file system), device poll (over simulated devices) and the
// panel's real scenes drawn on the recording composition, driven by a fake clock and fake timers.
namespace Tovra::Tray::Testing {

using namespace std::chrono_literals;
using Tovra::Testing::FakeAdapter;
using Tovra::Testing::TestTarget;
namespace WM = WindowMessages;

// The folder every settings and state file lives under; the session's constructor marks it as an
// existing folder in the fake file system.
inline constexpr const char* DataFolder = "data/Tovra";
// The settings file's full path, the one the constructor seeds and Config reads back.
inline std::string ConfigPath() { return JoinPath(DataFolder, "config.json"); }

// A whole settings file (every key), with the given values.
inline std::string ConfigJson(std::string_view location = "TrayIcons", std::string_view welcome = "true",
                       std::string_view trayMode = "Custom", std::string_view theme = "Light") {
    // Values are spliced in as they come: location, theme and trayMode go inside quotes, while
    // welcome goes in bare, so it must itself be JSON such as true, false or null. With the
    // defaults the text has displayLocation TrayIcons, theme Light, trayMode Custom and
    // welcomeShown true, and every other key keeps the fixed value written here.
    return std::string("{\n  \"displayLocation\": \"") + std::string(location) +
           "\",\n  \"taskbarStyle\": \"Auto\",\n  \"taskbarColor\": \"Auto\",\n  \"theme\": \"" + std::string(theme) +
           "\",\n  \"trayMode\": \"" + std::string(trayMode) +
           "\",\n  \"lowBatteryThreshold\": 15,\n  \"pollSeconds\": 60,\n  \"gamePollSeconds\": 300,\n"
           "  \"gameSilent\": true,\n  \"showBluetoothDevices\": true,\n  \"startWithWindows\": true,\n"
           "  \"autoCheckUpdates\": null,\n  \"welcomeShown\": " +
           std::string(welcome) +
           ",\n  \"showRuntimeEstimate\": false,\n  \"fullChargeReminder\": false,\n  \"gameEntryReminder\": null,\n"
           "  \"deviceThresholds\": {},\n  \"gameProcessNames\": [],\n  \"deviceAliases\": {},\n"
           "  \"hiddenDeviceIds\": [],\n  \"trayExcludedDeviceIds\": []\n}";
}

// A clock that stands still until Advance moves it. Both readings take the same mutex because poll
// threads read the clock while the test thread moves it.
class SessionClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override {
        std::lock_guard lock(mutex_);
        return utc_;
    }
    std::int64_t TickMs() const override {
        std::lock_guard lock(mutex_);
        return tick_;
    }
    // Moves the wall time and the tick count by the same amount, so the two never drift apart: on
    // a fresh clock Advance(400ms) takes the tick from 10,000,000 to 10,000,400 and moves the UTC
    // time on by 400 ms.
    void Advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        utc_ += std::chrono::duration_cast<Core::Ticks>(by);
        tick_ += by.count();
    }

private:
    mutable std::mutex mutex_;
    // The wall time starts at the real current time, cut to Core::Ticks precision; after that only
    // Advance changes it.
    Core::UtcTime utc_ = std::chrono::time_point_cast<Core::Ticks>(std::chrono::system_clock::now());
    // The tick count starts at a fixed 10,000,000 ms, not at zero, and only Advance changes it.
    std::int64_t tick_ = 10'000'000;
};

// The raw message number of a HostMessage, for calls such as Message that take one.
inline constexpr std::uint32_t App(HostMessage message) { return static_cast<std::uint32_t>(message); }

// calls holds expected as a subsequence (in order, others in between).
inline bool InOrder(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
    // next counts how much of expected has matched so far, and each call can match only the next
    // expected entry. For calls a b c d, expected a c matches both entries and returns true.
    // Expected c a matches c at the third call, then finds no a after it and returns false.
    std::size_t next = 0;
    for (const auto& call : calls) {
        if (next < expected.size() && call == expected[next]) ++next;
    }
    return next == expected.size();
}

inline std::string Joined(const std::vector<std::string>& calls) {
    std::string text;
    // Each call is followed by the separator, the last one included, so calls a and b give "a | b
    // | ".
    for (const auto& call : calls) text += call + " | ";
    return text;
}

// Every call a session's fake windows and ports receive, in order.
struct CallLog {
    // Kept in the order the fakes received the calls. Nothing clears it, so tests look at one
    // stretch with Mark and Since.
    std::vector<std::string> Calls;
    void Add(std::string call) { Calls.push_back(std::move(call)); }
    // Counts exact matches only: "panel.Render(force)" does not count as "panel.Render".
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }
    std::size_t Mark() const { return Calls.size(); }
    // mark must come from an earlier Mark on this log. Because the log only grows, the result is
    // exactly the calls added after that Mark.
    std::vector<std::string> Since(std::size_t mark) const {
        return std::vector<std::string>(Calls.begin() + static_cast<std::ptrdiff_t>(mark), Calls.end());
    }
};

// Faults and environment a test sets on the session. The fake windows read these fields at each
// call, so a change made mid-test takes effect at the next call.
struct PanelFaults {
    int FailRenders = 0;         // the next n renders throw
    bool FailEdit = false;       // the rename box cannot be created
    bool EditBreaks = false;     // opening the rename box fails in a way nothing expects
    bool LoseDevice = false;     // renders throw a lost device
    bool SystemDark = false;     // the system's app theme
    bool Animations = true;      // client-area animations
    // Unlike the counters below, these stay in force: every panel Show or BeginClose throws for as
    // long as they are set.
    bool PanelShowFails = false, PanelCloseFails = false;
    // The other windows: the next n calls of each kind throw (a lost device where it says so).
    int CardShowFails = 0, CardUpdateFails = 0, CardCloseFails = 0;
    // Makes the card's failing Show and Update throw the lost-device error; the card's BeginClose
    // always throws the plain error.
    bool CardLosesDevice = false;
    int MenuShowFails = 0, MenuRenderFails = 0, MenuCloseFails = 0, BannerShowFails = 0;
};

// Windows delivers the messages a window's own call sends (moving, showing, focusing it) to the
// window's procedure before the call returns, and the panel's setting choice calls the application
// back. The probe plays such a re-entry from inside a named call of a window and notes each call
// whose window was deleted before the call returned. The windows touch nothing of themselves
// after the re-entry: they read only the liveness flag they hold a share of.
struct WindowProbe {
    // Keyed by the exact call names the fake windows pass: panel.Render, panel.Show, card.Show,
    // menu.Show and banner.Show, plus panel.SelectSetting for Check.
    std::map<std::string, std::function<void()>> Reentry;  // by call, e.g. "menu.Render"; runs once
    // The name of each call whose window was gone by the time the call ended, one entry per
    // occurrence.
    std::vector<std::string> DeletedInCall;

    // The entry is copied and erased before it runs, so it runs only once. The re-entry may
    // register a new entry, even for the same call, which then waits for a later call. The
    // liveness flag is checked only after the re-entry returns.
    void During(const std::string& call, const std::shared_ptr<bool>& alive) {
        const auto it = Reentry.find(call);
        if (it == Reentry.end()) return;
        const auto reentry = it->second;
        Reentry.erase(it);
        reentry();
        Check(call, alive);
    }
    // Also used on its own, as SelectSetting does, where a call hands control back to the
    // application without a scripted re-entry.
    void Check(const std::string& call, const std::shared_ptr<bool>& alive) {
        if (!*alive) DeletedInCall.push_back(call);
    }
};

// A share of it says whether the window object still exists.
struct Liveness {
    // Each window call hands the probe a copy of this pointer, so the flag outlives the window and
    // still reads false after it is gone.
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
    Liveness() = default;
    // Not copyable: a copy would share the flag and clear it when the copy died, while the window
    // itself still existed.
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;
    ~Liveness() { *Alive = false; }
};

// Throws the window's failure when a fault of that kind is still due.
inline void Fail(int& due, bool lostDevice = false) {
    // due counts the failures still owed: with due at 2, the next two calls throw and every later
    // call passes. A due of zero or less never throws.
    if (due <= 0) return;
    --due;
    // The lost-device kind throws a ComError with the message device removed; every other failure
    // is an InvalidOperationError.
    if (lostDevice) throw ComError(static_cast<std::int32_t>(0x887A0005), "device removed");
    throw InvalidOperationError("找不到弹窗显示器");
}

// The panel over its real scenes on a recording composition, placed like the product's panel but
// with no monitor: a fixed available height and scale 1.
class RecordingPanel final : public IPanelWindow {
public:
    // The height passed to PopupPanelRules::SizeOf and to every scene as the room the panel has.
    static constexpr int Available = 579;

    // A reminder key forces page 3, whatever setup.Page says. The panel only keeps references to
    // the model, clock, faults, log and probe, so all of them must outlive it; the session's own
    // members do.
    RecordingPanel(const PanelSetup& setup, const Core::IClock& clock, PanelFaults& faults, CallLog& calls,
                   WindowProbe& probe, std::uintptr_t handle)
        : model_(*setup.Model), clock_(clock), faults_(faults), calls_(calls), probe_(probe), handle_(handle),
          page_(setup.ReminderKey ? 3 : setup.Page), key_(setup.ReminderKey), interactive_(setup.Interactive),
          anchor_(setup.Anchor) {}

    // ---- what tests read
    PopupScene* Scene() { return scene_.get(); }
    const PanelRenderInputs& LastInputs() const { return inputs_; }
    int Renders() const { return renders_; }
    bool Dark() const { return dark_; }
    bool Interactive() const { return interactive_; }
    const Palette& Colors() const { return palette_; }
    const Bounds& AnchorRect() const { return anchor_; }
    std::optional<std::uintptr_t> PaintedDc() const { return paintedDc_; }
    // Returned as the new name when FinishEdit commits a rename.
    std::string EditText = "";  // what the user typed in the rename box
    // The only window IsRenameBox accepts, and only while a rename is open.
    static constexpr std::uintptr_t EditHandle = 0xED17;
    static constexpr std::intptr_t EditBrush = 0xB005;

    // The texts drawn by the live layers.
    std::vector<std::string> Texts() const {
        // Reads the recording of the current composition only, and skips layers the scene has
        // released, so replaced content no longer shows. The result is empty before the first
        // render.
        std::vector<std::string> texts;
        if (!record_) return texts;
        for (const auto& visual : record_->Visuals) {
            if (visual->Released) continue;
            for (const auto& command : visual->Canvas.Commands()) {
                if (command.Op == CanvasOp::Text || command.Op == CanvasOp::TextWrapped) texts.push_back(command.Text);
            }
        }
        return texts;
    }
    // A substring match against each drawn text, so a label that is wrapped or combined with other
    // words still counts.
    bool Shows(const std::string& text) const {
        const auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }
    // Every drawing command of the live layers, taken layer by layer in the record's order.
    std::vector<CanvasCommand> Commands() const {
        std::vector<CanvasCommand> all;
        if (!record_) return all;
        for (const auto& visual : record_->Visuals) {
            if (visual->Released) continue;
            all.insert(all.end(), visual->Canvas.Commands().begin(), visual->Canvas.Commands().end());
        }
        return all;
    }
    std::vector<RecordedVisual*> LiveVisuals() const {
        std::vector<RecordedVisual*> live;
        if (!record_) return live;
        for (const auto& visual : record_->Visuals) if (!visual->Released) live.push_back(visual.get());
        return live;
    }
    // The packed client point at the centre of the target's hit box; none when nothing draws it.
    std::optional<std::int64_t> PointOf(const PopupTarget& target) const {
        if (!scene_) return std::nullopt;
        for (const auto& box : scene_->Buttons()) {
            if (!(box.Target == target)) continue;
            const auto rect = scene_->Box(box).Rect;
            const float x = rect.X + rect.Width / 2, y = rect.Y + rect.Height / 2;
            if (!(scene_->Hit(x, y) == target)) continue;
            return (static_cast<std::int64_t>(static_cast<std::uint16_t>(static_cast<int>(y))) << 16) |
                   static_cast<std::uint16_t>(static_cast<int>(x));
        }
        return std::nullopt;
    }

    // ---- IPanelWindow
    void Render(const PanelRenderInputs& inputs) override {
        // A closing panel ignores renders entirely, without logging them.
        if (closing_) return;
        // Logged before any fault, so a render that throws still appears in the call log.
        calls_.Add(inputs.Force ? "panel.Render(force)" : "panel.Render");
        if (faults_.FailRenders > 0) {
            --faults_.FailRenders;
            throw InvalidOperationError("找不到弹窗显示器");
        }
        // Only unforced renders hit the lost-device fault, so a forced render gets through and
        // rebuilds the composition below.
        if (faults_.LoseDevice && !inputs.Force) throw ComError(static_cast<std::int32_t>(0x887A0005), "device removed");
        // The inputs and the render count are kept even when an open rename skips the redraw
        // below.
        inputs_ = inputs;
        ++renders_;
        // While a rename is open, only a forced render redraws, so the scene holding the rename
        // box is left in place.
        if (editing_ && !inputs.Force) return;
        const bool dark = Presentation::ResolveDark(model_.Settings().Theme, faults_.SystemDark);
        // A new composition is built on a forced render, on the first render, and whenever the
        // resolved theme flips. The scene is dropped first because it was built over the old
        // composition's pointer.
        if (inputs.Force || !composition_ || dark != dark_) {
            scene_.reset();
            composition_.reset();
            record_ = std::make_shared<CompositionRecord>();
            composition_ = std::make_unique<Composition>(std::make_unique<RecordingCompositionDevice>(record_), 1.0f, nullptr);
            dark_ = dark;
            palette_ = Palette::Create(dark);
        }
        // Decides whether the current scene can be kept or must be rebuilt, then draws.
        ReplaceOrDraw();
        // The scripted re-entry runs after the drawing is complete, while this call is still on
        // the stack.
        probe_.During("panel.Render", std::shared_ptr<bool>(life_.Alive));
    }
    void Show() override {
        // Throws before logging, so a failed Show leaves no panel.Show in the log, unlike
        // BeginClose, which logs first.
        if (faults_.PanelShowFails) throw InvalidOperationError("无法定位弹窗");
        calls_.Add("panel.Show");
        shown_ = true;
        probe_.During("panel.Show", std::shared_ptr<bool>(life_.Alive));
    }
    bool TryReclaimFocus() override { return false; }
    void ReclaimHandled() override {}
    // Logs, then may throw. When it does not throw, the panel is marked closing and later renders
    // are ignored. It reports an animated close only when animations are on and the panel is not a
    // notice.
    bool BeginClose() override {
        calls_.Add("panel.BeginClose");
        if (faults_.PanelCloseFails) throw InvalidOperationError("无法定位弹窗");
        closing_ = true;
        return faults_.Animations && !IsNotice();
    }
    // Drops the scene before the composition it draws on. The record stays, so tests can still
    // read the last drawing after disposal.
    void Dispose() noexcept override {
        calls_.Add("panel.Dispose");
        scene_.reset();
        composition_.reset();
    }
    void Navigate(int page) override {
        // Moving to the page already shown does nothing. Before the first render there is no
        // composition, so the page changes but nothing is drawn.
        if (page == page_) return;
        // Reaching page 5 notes whether it came from page 1, which UpdatesOpenedFromSettings
        // reports. Moves to other pages leave that note as it was.
        if (page == 5) updatesFromSettings_ = page_ == 1;
        page_ = page;
        ReplaceOrDraw();
    }
    void SetAnchor(const Bounds& anchor) override {
        calls_.Add("panel.SetAnchor");
        anchor_ = anchor;
    }
    void ToggleOffline() override {
        // Only page 0 has the offline toggle; elsewhere the call is ignored. The new state can
        // change the page size and so rebuild the scene.
        if (page_ != 0) return;
        offline_ = !offline_;
        ReplaceOrDraw();
    }
    void ToggleSetting(int row) override {
        // Needs a scene with a settings model. The toggle is timed by the session clock and its
        // motion is finished at once by Settle.
        if (!scene_ || !scene_->HasSettingsModel()) return;
        scene_->ToggleSetting(row, clock_.TickMs());
        Settle();
    }
    // As the product's panel: the list's motion first, the settings applied last.
    void SelectSetting(const PopupTarget& target, const std::function<void(const TraySettings&)>& apply) override {
        if (!scene_ || !scene_->HasSettingsModel()) return;
        std::optional<TraySettings> chosen;
        // Select reports whether the choice changed anything and hands the new settings to the
        // callback, which only stores them here. They are applied below, after the list has
        // settled.
        const bool changed = scene_->SettingsGeometry().Select(target, model_.Settings(), clock_.TickMs(),
                                                               faults_.Animations,
                                                               [&](const TraySettings& next) { chosen = next; });
        if (!changed) return;
        // A closing panel does not redraw its list.
        if (!closing_) Settle();
        // The liveness share and the probe are copied into locals before apply runs, because apply
        // can end with this panel deleted. After apply, only these locals are touched, and Check
        // records panel.SelectSetting if the panel did not survive.
        const std::shared_ptr<bool> alive = life_.Alive;
        WindowProbe& probe = probe_;
        if (chosen && apply) apply(*chosen);
        probe.Check("panel.SelectSetting", alive);
    }
    void Spin() override {
        // Logged even when there is no scene to spin.
        calls_.Add("panel.Spin");
        if (scene_) scene_->Spin();
    }
    void StartEdit(const PopupTarget& target) override {
        // Both faults throw before the device check, so they fire even for an unknown device.
        if (faults_.FailEdit) throw Win32Error(1400, "无法创建改名输入框");
        if (faults_.EditBreaks) throw std::logic_error("broken");
        // An unknown or missing device id opens nothing and draws nothing.
        if (!target.DeviceId || !model_.Find(*target.DeviceId)) return;  // as the real box: known devices only
        editing_ = *target.DeviceId;
        // Redraws the current scene with the device marked as being renamed; the scene is not
        // rebuilt.
        Draw();
    }
    PanelEditResult FinishEdit(bool commit, bool) override {
        // With no rename open, the result is empty. A commit returns the device and EditText, and
        // a cancel returns an empty result; either way the rename ends, so Settled can become true
        // again.
        if (!editing_) return {};
        PanelEditResult result;
        if (commit) result = PanelEditResult{true, *editing_, EditText};
        editing_.reset();
        return result;
    }
    bool HasRenameBox() const override { return editing_.has_value(); }
    bool IsRenameBox(std::uintptr_t window) const override { return editing_ && window == EditHandle; }
    std::intptr_t PaintEditColors(std::uintptr_t deviceContext) override {
        // Remembers which device context the panel was asked to paint, and answers EditBrush for
        // any of them.
        paintedDc_ = deviceContext;
        return EditBrush;
    }
    void Animate() override {}
    bool UpdateCursor() override { return false; }
    void PointerMove(std::int64_t point) override {
        if (scene_) scene_->Pointer(X(point), Y(point), false, false);
    }
    void PointerLeave() override {
        // Leaving the window reaches the scene as the point (-1, -1).
        if (scene_) scene_->Pointer(-1, -1, false, false);
    }
    // Losing the capture forgets the pressed target, so a release that follows selects nothing.
    void CaptureChanged() override { pressed_.reset(); }
    // A press only remembers what it hit and returns no target. A release returns its hit only
    // when it matches the pressed target, so pressing on A and releasing on B selects nothing. The
    // scene sees both the press and the release.
    PopupTarget PointerButton(std::int64_t point, bool down) override {
        if (!scene_) return {};
        const PopupTarget hit = scene_->Hit(X(point), Y(point));
        scene_->Pointer(X(point), Y(point), true, down);
        if (down) {
            pressed_ = hit;
            return {};
        }
        const bool matched = pressed_ && *pressed_ == hit;
        pressed_.reset();
        return matched ? hit : PopupTarget{};
    }
    PopupTarget Key(int virtualKey) override {
        // Escape first collapses an expanded settings list and returns nothing. Only when nothing
        // collapses does it return the page's escape target, which needs no scene.
        if (virtualKey == 0x1B) {
            if (scene_ && scene_->HasSettingsModel() &&
                scene_->SettingsGeometry().Collapse(clock_.TickMs(), faults_.Animations)) {
                Settle();
                return {};
            }
            return PopupPanelRules::EscapeTarget(page_);
        }
        if (!scene_) return {};
        // Tab moves the scene's focus and returns nothing. Enter and Space return the focused
        // target, and every other key returns nothing.
        if (virtualKey == 0x09) scene_->Tab(false);
        if (virtualKey == 0x0D || virtualKey == 0x20) return scene_->Focused();
        return {};
    }
    void Wheel(int) override {}
    std::uintptr_t Handle() const override { return handle_; }
    bool IsNotice() const override { return PopupPanelRules::IsNoticePage(page_, key_.has_value()); }
    int Page() const override { return page_; }
    const std::optional<std::string>& ReminderKey() const override { return key_; }
    bool Closing() const override { return closing_; }
    // Settled means neither closing nor in the middle of a rename.
    bool Settled() const override { return !closing_ && !editing_; }
    bool UpdatesOpenedFromSettings() const override { return updatesFromSettings_; }

private:
    // The packed point's low and high words, each read as a signed 16-bit value, so 0xFFFF gives
    // -1, a point left of or above the client area.
    static float X(std::int64_t point) { return static_cast<std::int16_t>(point & 0xFFFF); }
    static float Y(std::int64_t point) { return static_cast<std::int16_t>((point >> 16) & 0xFFFF); }

    // Sizes the page from the model, the fixed available height, the offline toggle and the last
    // render inputs. The scene is kept when page, footer and size still match; page 1 compares
    // available height instead of size. Otherwise a new scene starts at scroll 0 on the current
    // composition and palette.
    void ReplaceOrDraw() {
        // Nothing is drawn before the first render has built a composition.
        if (!composition_) return;
        const PanelSize size = PopupPanelRules::SizeOf(
            page_, model_, Available,
            {.OfflineExpanded = offline_, .UpdatePhase = inputs_.Update.Phase, .DiagnosticsStatus = inputs_.DiagnosticsStatus});
        const bool footer = PopupPanelRules::HasFooter(page_, inputs_.DiagnosticsStatus);
        const bool keep = scene_ && scene_->Page() == page_ && scene_->Footer() == footer &&
                          (page_ == 1 ? scene_->Available() == Available : scene_->Size() == size);
        if (!keep) {
            // The old scene is destroyed before the new one is made, so two scenes never exist
            // over the same composition.
            scene_.reset();
            scene_ = std::make_unique<PopupScene>(PopupScene::Options{.Composition = composition_.get(),
                                                                      .Palette = palette_,
                                                                      .Animations = faults_.Animations,
                                                                      .Model = &model_,
                                                                      .Page = page_,
                                                                      .ReminderKey = key_,
                                                                      .Size = size,
                                                                      .Scroll = 0,
                                                                      .Available = Available,
                                                                      .Footer = footer,
                                                                      .Ticks = [&clock = clock_] { return clock.TickMs(); }});
        }
        Draw();
    }
    void Draw() {
        // Builds the scene's inputs from the last render inputs, the panel's own rename and
        // offline state, and the clock's current tick. Callers make sure a scene exists.
        PopupScene::Inputs inputs{};
        inputs.Now = inputs_.Now;
        inputs.Refreshing = inputs_.Refreshing;
        inputs.SettingsError = inputs_.SettingsError;
        inputs.EditingDeviceId = editing_;
        inputs.DiagnosticsStatus = inputs_.DiagnosticsStatus;
        inputs.PreviewPending = inputs_.DiagnosticsPreviewPending;
        inputs.OfflineExpanded = offline_;
        inputs.Update = inputs_.Update;
        inputs.FallbackReason = inputs_.DisplayLocationFallbackReason;
        inputs.TaskbarPrefersDark = inputs_.TaskbarPrefersDark;
        inputs.TickMs = clock_.TickMs();
        scene_->Render(inputs);
    }
    // The settings page's list motion runs to its end at once (no animation timer here).
    void Settle() {
        auto& settings = scene_->SettingsGeometry();
        // The motion is advanced to AnimationMs plus 10 ms past now, which lies past its end, so
        // one step finishes it.
        if (settings.Animating()) settings.Advance(clock_.TickMs() + SettingsPanel::AnimationMs + 10, 1);
        scene_->Redraw();
    }

    TrayModel& model_;
    const Core::IClock& clock_;
    PanelFaults& faults_;
    CallLog& calls_;
    WindowProbe& probe_;
    std::uintptr_t handle_;
    int page_;
    std::optional<std::string> key_;
    bool interactive_;
    Bounds anchor_;
    // The last inputs Render accepted; ReplaceOrDraw and Draw take the update, diagnostics and
    // other state from them.
    PanelRenderInputs inputs_{};
    // Shared with the recording device, which writes each layer and command into it. It survives
    // Dispose so tests can read it.
    std::shared_ptr<CompositionRecord> record_;
    std::unique_ptr<Composition> composition_;
    std::unique_ptr<PopupScene> scene_;
    Palette palette_{};
    bool dark_ = false;
    bool shown_ = false, closing_ = false, offline_ = false, updatesFromSettings_ = false;
    // The device being renamed. Only StartEdit sets it, and only for a known device; only
    // FinishEdit clears it.
    std::optional<std::string> editing_{};
    // The target under the last press, held until the matching release or a capture change.
    std::optional<PopupTarget> pressed_{};
    std::optional<std::uintptr_t> paintedDc_{};
    int renders_ = 0;
    // Declared last, so it is destroyed first and clears the flag before any other member goes.
    Liveness life_;
};

// A hover card that logs each call and writes the content it shows into the session's card field,
// which Dispose clears. Of its calls, only Show runs the probe's re-entry.
class RecordingHoverCard final : public IHoverCardWindow {
public:
    RecordingHoverCard(CallLog& calls, std::optional<HoverCardContent>& shown, PanelFaults& faults, WindowProbe& probe)
        : calls_(calls), shown_(shown), faults_(faults), probe_(probe) {}
    void Show(const HoverCardContent& content, const Bounds&) override {
        // Logged before the fault, so a failed Show still appears in the log; the content is
        // stored only when Show does not throw.
        calls_.Add("card.Show");
        Fail(faults_.CardShowFails, faults_.CardLosesDevice);
        shown_ = content;
        probe_.During("card.Show", std::shared_ptr<bool>(life_.Alive));
    }
    void Update(const HoverCardContent& content, const Bounds&, bool force) override {
        calls_.Add(force ? "card.Update(force)" : "card.Update");
        // Update owes its own failures, counted apart from Show's.
        Fail(faults_.CardUpdateFails, faults_.CardLosesDevice);
        shown_ = content;
    }
    bool BeginClose() override {
        calls_.Add("card.BeginClose");
        Fail(faults_.CardCloseFails);
        // Reports an animated close whenever it does not throw.
        return true;
    }
    void Hide() override { calls_.Add("card.Hide"); }
    void Dispose() noexcept override {
        calls_.Add("card.Dispose");
        shown_.reset();
    }

private:
    CallLog& calls_;
    std::optional<HoverCardContent>& shown_;
    PanelFaults& faults_;
    WindowProbe& probe_;
    Liveness life_;
};

// A menu that answers no pointer or key with a command. It logs showing, rendering, anchoring and
// disposal, and its faults can make Show, Render and BeginClose throw.
class RecordingMenu final : public IMenuWindow {
public:
    RecordingMenu(CallLog& calls, PanelFaults& faults, WindowProbe& probe) : calls_(calls), faults_(faults), probe_(probe) {}
    void Show(const Bounds&) override {
        calls_.Add("menu.Show");
        Fail(faults_.MenuShowFails);
        probe_.During("menu.Show", std::shared_ptr<bool>(life_.Alive));
    }
    void Render(bool force) override {
        calls_.Add(force ? "menu.Render(force)" : "menu.Render");
        Fail(faults_.MenuRenderFails);
    }
    void SetAnchor(const Bounds&) override { calls_.Add("menu.SetAnchor"); }
    bool TryReclaimFocus() override { return false; }
    void ReclaimHandled() override {}
    bool BeginClose() override {
        // BeginClose is not logged, and when it throws, the menu stays not closing.
        Fail(faults_.MenuCloseFails);
        closing_ = true;
        return true;
    }
    bool UpdateCursor() override { return false; }
    void PointerMove(std::int64_t) override {}
    void PointerLeave() override {}
    void CaptureChanged() override {}
    TrayMenuCommand PointerButton(std::int64_t, bool) override { return TrayMenuCommand::None; }
    std::pair<TrayMenuCommand, bool> Key(int) override { return {TrayMenuCommand::None, false}; }
    void Dispose() noexcept override { calls_.Add("menu.Dispose"); }
    // A fixed handle, the same for every menu the session makes.
    std::uintptr_t Handle() const override { return 0x3E; }
    bool Closing() const override { return closing_; }

private:
    CallLog& calls_;
    PanelFaults& faults_;
    WindowProbe& probe_;
    bool closing_ = false;
    Liveness life_;
};

class RecordingBanner final : public IBannerWindow {
public:
    RecordingBanner(CallLog& calls, PanelFaults& faults, WindowProbe& probe)
        : calls_(calls), faults_(faults), probe_(probe) {}
    void Show(const DeviceStatus& device, const RuntimeEstimate&, int, std::uintptr_t) override {
        // Logs banner.Show followed by the device's name, then may throw.
        calls_.Add("banner.Show " + device.Device.Name);
        Fail(faults_.BannerShowFails);
        probe_.During("banner.Show", std::shared_ptr<bool>(life_.Alive));
    }
    void Dispose() noexcept override { calls_.Add("banner.Dispose"); }

private:
    CallLog& calls_;
    PanelFaults& faults_;
    WindowProbe& probe_;
    Liveness life_;
};

// The icons, the strip, the desktop, the update client and the diagnostic export, as fakes that
// log every call.
struct SessionPorts final : ITrayIconsPort, IStripPort, IDesktopPort, IHostTimers, ITrayUpdates, ITrayDiagnostics,
                            IExitPlatform {
    // Keeps the session's call log by reference; the session declares calls before ports, so the
    // log exists when this runs.
    explicit SessionPorts(CallLog& calls) : calls(calls) {}
    CallLog& calls;
    // Armed timers and their periods: arming again replaces the period, and killing removes the
    // timer.
    std::map<HostTimer, std::uint32_t> timers;
    // Starts with one registered icon, id 1.
    std::map<std::uint32_t, std::string> iconKeys{{1, "tray:lowest"}};
    std::optional<std::uint32_t> lastUsed{};
    std::optional<TrayPoint> cursor{};
    bool taskbarSettingsFail = false;
    std::optional<std::string> fallbackReason{};
    std::optional<Bounds> stripRect{};  // the strip window is shown there
    // The strip icon state this fake reports; it starts with the user having chosen icons.
    StripIconState stripState{.Display = {.Kind = TaskbarStripDisplay::UserChoseIcons}};
    // Set by MakeStrip, so that DisposeStrip on the exit path reaches the real strip.
    TaskbarStripController* realStrip = nullptr;  // the session's real strip, when it runs one

    // IHostTimers
    void ArmTimer(HostTimer timer, std::uint32_t ms) override { timers[timer] = ms; }
    void KillTimer(HostTimer timer) override { timers.erase(timer); }
    bool Armed(HostTimer timer) const { return timers.contains(timer); }
    std::optional<std::uint32_t> ArmedFor(HostTimer timer) const {
        auto it = timers.find(timer);
        return it == timers.end() ? std::nullopt : std::optional(it->second);
    }
    // ITrayIconsPort
    std::optional<std::string> KeyForId(std::uint32_t id) const override {
        auto it = iconKeys.find(id);
        return it == iconKeys.end() ? std::nullopt : std::optional(it->second);
    }
    // Icon n sits at x = 1776 + 24 n on the bottom taskbar; without its id, the icon used last, else
    // the first.
    static Bounds IconRect(std::uint32_t id) {
        // Icons are 24 wide and sit side by side: icon 1 gets left 1800 and the box 1800,1040 to
        // 1824,1064.
        const auto left = static_cast<std::int32_t>(1776 + 24 * id);
        return Bounds{left, 1040, left + 24, 1064};
    }
    std::optional<Bounds> TryGetRect(std::optional<std::uint32_t> id) const override {
        // Tries the requested id, then the last used one, each only if it is still registered,
        // then the lowest registered id, since the map is ordered. With id 7 unregistered and icon
        // 1 last used, the result is icon 1's box; with no icons, there is none.
        for (const auto& wanted : {id, lastUsed}) {
            if (wanted && iconKeys.contains(*wanted)) return IconRect(*wanted);
        }
        if (iconKeys.empty()) return std::nullopt;
        return IconRect(iconKeys.begin()->first);
    }
    bool AnyRegistered() const override { return !iconKeys.empty(); }
    bool ContainsCursor(TrayPoint) const override { return false; }
    void MarkUsed(std::uint32_t id) override { lastUsed = id; }
    // As the real icons: cleared while the strip stands in for them, back on the next sync.
    void Sync(bool) override {
        calls.Add("icons.Sync");
        // Restores the stashed keys only when no icon is live, and empties the stash. A sync with
        // icons present changes nothing but the log.
        if (iconKeys.empty()) iconKeys = std::exchange(clearedKeys, {});
    }
    void Clear() override {
        calls.Add("icons.Clear");
        lastUsed.reset();
        // Stashes the keys only when some are live, so a second Clear keeps the first stash
        // instead of overwriting it with nothing.
        if (!iconKeys.empty()) clearedKeys = std::exchange(iconKeys, {});
    }
    // Keys set aside by Clear until the next Sync brings them back.
    std::map<std::uint32_t, std::string> clearedKeys;
    void Recover() override { calls.Add("icons.Recover"); }
    void StopIconRetry() override { calls.Add("icons.StopIconRetry"); }
    void IconRetryExpired() override { calls.Add("icons.IconRetryExpired"); }
    // IStripPort
    std::optional<Bounds> ShownRect() const override { return stripRect; }
    bool Contains(TrayPoint) const override { return false; }
    // Only reports back the flag the code under test sets.
    bool PanelOnStrip() const override { return panelOnStrip; }
    void SetPanelOnStrip(bool value) override { panelOnStrip = value; }
    bool panelOnStrip = false;
    std::optional<std::string> DisplayLocationFallbackReason() const override { return fallbackReason; }
    // Always dark. Below, foreground refresh is always wanted and strip geometry is always
    // reported pending.
    bool DarkTaskbar() const override { return true; }
    void RefreshStrip(const TraySettings&, bool, bool covered) override {
        // covered is the only argument the log keeps.
        calls.Add(covered ? "strip.RefreshStrip(covered)" : "strip.RefreshStrip");
    }
    StripIconState IconState() const override { return stripState; }
    void RefreshTaskbarTheme(bool force) override { calls.Add(force ? "strip.RefreshTaskbarTheme(true)" : "strip.RefreshTaskbarTheme(false)"); }
    void RefreshStripGeometry(bool, bool) override { calls.Add("strip.RefreshStripGeometry"); }
    void NotifyStripBackdropTransition() override { calls.Add("strip.NotifyStripBackdropTransition"); }
    bool ShouldRefreshStripOnForeground() override { return true; }
    bool StripGeometryPending() const override { return true; }
    void RecoverStrip() override { calls.Add("strip.RecoverStrip"); }
    void ResetRendered() override { calls.Add("strip.ResetRendered"); }
    void ClearSampledFlags() override { calls.Add("strip.ClearSampledFlags"); }
    void HandleStripRetryTimer() override { calls.Add("strip.HandleStripRetryTimer"); }
    void HandleStripBackdropTimer() override { calls.Add("strip.HandleStripBackdropTimer"); }
    void CompleteStripGeometry() override { calls.Add("strip.CompleteStripGeometry"); }
    void HandleStripAppBar(std::uint32_t) override { calls.Add("strip.HandleStripAppBar"); }
    void ReTopmostStep(bool open) override { calls.Add(open ? "strip.ReTopmostStep(open)" : "strip.ReTopmostStep"); }
    void RequestReTopmost() override { calls.Add("strip.RequestReTopmost"); }
    // IDesktopPort
    std::uintptr_t ForegroundWindow() override { return 0x77; }
    // No window counts as a taskbar until a test sets taskbarWindow, and window 0 never does, even
    // when taskbarWindow is 0.
    bool IsTaskbarWindow(std::uintptr_t window) override { return window != 0 && window == taskbarWindow; }
    std::uintptr_t taskbarWindow = 0;  // the one window the desktop calls a taskbar's
    std::string ForegroundKind(std::uintptr_t) override { return "其他程序"; }
    void SetForegroundWindow(std::uintptr_t) override {}
    std::optional<TrayPoint> CursorPosition() override { return cursor; }
    // A fixed box for the taskbar anchor, whatever the icons report.
    Bounds TaskbarAnchor() override { return Bounds{1880, 1040, 1920, 1080}; }
    void PostDpiChanged() override { calls.Add("desktop.PostDpiChanged"); }
    void OpenTaskbarSettings() override {
        // Throws before logging, so a failed open leaves no desktop.OpenTaskbarSettings in the
        // log.
        if (taskbarSettingsFail) throw Win32Error(2, "ms-settings");
        calls.Add("desktop.OpenTaskbarSettings");
    }
    void SetForegroundTracking() override { calls.Add("desktop.SetForegroundTracking"); }
    void PostQuit() override { calls.Add("desktop.PostQuit"); }
    // ITrayUpdates
    const UpdateViewState& ViewState() const override { return view; }
    void StartUpdateCheck(bool) override { calls.Add("updates.StartUpdateCheck"); }
    void StartUpdateDownload(bool, bool) override { calls.Add("updates.StartUpdateDownload"); }
    // Nothing is ever cancelled, and the update task and export task report completed unless a
    // test replaces them.
    bool CancelUpdate() override { return false; }
    void OpenReleasePage() override { calls.Add("updates.OpenReleasePage"); }
    PanelUpdateView PanelView() const override { return PanelUpdateView::Idle(); }
    void OnUpdatesPageOpened() override { calls.Add("updates.OnUpdatesPageOpened"); }
    void CleanupUpdates() override { calls.Add("updates.CleanupUpdates"); }
    void RunAutoUpdate() override { calls.Add("updates.RunAutoUpdate"); }
    void ScheduleAutoUpdate() override { calls.Add("updates.ScheduleAutoUpdate"); }
    void CompleteUpdateEvents() override { calls.Add("updates.CompleteUpdateEvents"); }
    void OnAutoUpdateChanged(bool) override { calls.Add("updates.OnAutoUpdateChanged"); }
    void Stop() override { calls.Add("updates.Stop"); }
    BackgroundTask Task() const override { return updateTask; }
    UpdateViewState view = UpdateViewState::Idle("0.1.0", false);
    BackgroundTask updateTask = BackgroundTask::Completed();
    // ITrayDiagnostics
    void ShowDiagnostics() override { calls.Add("diagnostics.ShowDiagnostics"); }
    void OpenDiagnostics() override { calls.Add("diagnostics.OpenDiagnostics"); }
    void CopyAndOpenFeedback() override { calls.Add("diagnostics.CopyAndOpenFeedback"); }
    std::optional<std::string_view> StatusLabel() const override { return std::nullopt; }
    bool PreviewPending() const override { return false; }
    int Status() const override { return 0; }
    void CompleteDiagnostics() override {
        // Logs first, then throws when diagnosticsFail is set.
        calls.Add("diagnostics.CompleteDiagnostics");
        if (diagnosticsFail) throw InvalidOperationError("诊断任务已结束");
    }
    BackgroundTask ExportTask() const override { return exportTask; }
    bool diagnosticsFail = false;
    BackgroundTask exportTask = BackgroundTask::Completed();
    // IExitPlatform (PostQuit is the desktop's)
    void RemoveNotifications() override { calls.Add("exit.RemoveNotifications"); }
    void DisposeStrip() override {
        calls.Add("exit.DisposeStrip");
        // Logged even when the session runs no real strip; in that case nothing else happens.
        if (realStrip) realStrip->DisposeStrip();
    }
    void DisposeIcons() override { calls.Add("exit.DisposeIcons"); }
    void DestroyHost() override { calls.Add("exit.DestroyHost"); }
};

// Drops every event the core reports.
class NoEvents final : public ITrayEvents {
public:
    void LogGameMode(const DiagnosticGameState&) override {}
    void RecordReadFailure(Core::ReadIssue, std::int64_t) override {}
    void FlushReadFailuresIfDue(std::int64_t, bool) override {}
    void ResetSafetyGateLog() override {}
    void LogScanFindings(const PollResult&) override {}
};

// The session's file system, as the program uses its own: the state writer's thread and the UI
// thread reach it at once, so every call, and every look a test takes once the session runs, holds
// one lock over the in-memory files.
class SessionFileSystem final : public IFileSystem {
public:
    // Wraps the session's FakeFileSystem by reference; the session declares fs before this
    // wrapper, so it exists first.
    explicit SessionFileSystem(FakeFileSystem& files) : files_(files) {}

    template <typename Action>
    auto With(Action&& action) {
        std::lock_guard lock(mutex_);
        return action(files_);
    }

    bool FileExists(const std::string& path) override {
        return With([&](FakeFileSystem& f) { return f.FileExists(path); });
    }
    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        return With([&](FakeFileSystem& f) { return f.FileSize(path); });
    }
    std::string ReadAll(const std::string& path, ReadSharing sharing, std::uint64_t maxBytes) override {
        return With([&](FakeFileSystem& f) { return f.ReadAll(path, sharing, maxBytes); });
    }
    void WriteFlushed(const std::string& path, std::string_view bytes) override {
        With([&](FakeFileSystem& f) { f.WriteFlushed(path, bytes); });
    }
    void Append(const std::string& path, std::string_view bytes) override {
        With([&](FakeFileSystem& f) { f.Append(path, bytes); });
    }
    void Rename(const std::string& from, const std::string& to) override {
        With([&](FakeFileSystem& f) { f.Rename(from, to); });
    }
    void Replace(const std::string& target, const std::string& replacement) override {
        With([&](FakeFileSystem& f) { f.Replace(target, replacement); });
    }
    void Move(const std::string& from, const std::string& to, bool replaceExisting) override {
        With([&](FakeFileSystem& f) { f.Move(from, to, replaceExisting); });
    }
    void Copy(const std::string& from, const std::string& to, bool replaceExisting) override {
        With([&](FakeFileSystem& f) { f.Copy(from, to, replaceExisting); });
    }
    void Delete(const std::string& path) override {
        With([&](FakeFileSystem& f) { f.Delete(path); });
    }
    void CreateDirectories(const std::string& path) override {
        With([&](FakeFileSystem& f) { f.CreateDirectories(path); });
    }
    std::vector<std::string> ListFiles(const std::string& folder, std::string_view prefix,
                                       std::string_view suffix) override {
        return With([&](FakeFileSystem& f) { return f.ListFiles(folder, prefix, suffix); });
    }

private:
    FakeFileSystem& files_;
    std::mutex mutex_;
};

// Hands the core's state and settings saves to the shared TrayFiles, the same object Start loads
// from.
class StoreFiles final : public IStateFiles {
public:
    explicit StoreFiles(std::shared_ptr<TrayFiles> files) : files_(std::move(files)) {}
    void SaveState(const TrayState& state) override { files_->SaveState(state); }
    void SaveSettings(const TraySettings& settings, bool allowBackup) override { files_->SaveSettings(settings, allowBackup); }

private:
    std::shared_ptr<TrayFiles> files_;
};

// Simulated devices: one HID collection each, answering with the level the test sets. A device can
// be held mid-read so that a test sees the panel while the poll runs.
struct SimulatedDevices {
    struct Device {
        std::string Receiver, Name;
        // Level and Gone are atomic because the test thread sets them while poll threads read
        // them.
        std::atomic<int> Level{50};
        std::atomic<bool> Gone{false};  // answers that it is not there (offline)
    };
    // Held by pointer, so a Device reference returned by Add stays valid as more devices are
    // added.
    std::vector<std::unique_ptr<Device>> devices;
    std::mutex mutex;
    std::condition_variable released;
    // hold, deaf and reading are read and written only under mutex.
    bool hold = false;
    bool deaf = false;  // a held read ignores its cancellation (a driver stuck in the read)
    int reading = 0;  // reads under way, each until it has its answer

    // Call before Start: the adapter takes its targets from this list when Start builds it. Later
    // changes to Level and Gone are still read at each read.
    Device& Add(const std::string& receiver, const std::string& name, int level) {
        devices.push_back(std::make_unique<Device>());
        devices.back()->Receiver = receiver;
        devices.back()->Name = name;
        devices.back()->Level = level;
        return *devices.back();
    }
    void Hold() {
        std::lock_guard lock(mutex);
        hold = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        // Notifies after unlocking, which wakes every held read and AwaitReads.
        released.notify_all();
    }
    // Waits until no read is under way. A read the poll stopped waiting for (cancelled when the
    // session shuts down, or past its deadline) goes on in the thread pool and still uses these
    // devices and the session's clock, so the session must not end before it does.
    void AwaitReads() {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return reading == 0; });
    }
    std::shared_ptr<Core::Adapters::IDeviceAdapter> Adapter(const Core::IClock& clock) {
        // Builds one FakeAdapter with a target per device, each a HID interface whose id and path
        // come from the receiver, all sharing the same vendor, product, usage page and usage
        // numbers.
        auto adapter = std::make_shared<FakeAdapter>();
        for (const auto& device : devices) {
            auto target = TestTarget(Core::HidInterface{.ReceiverId = device->Receiver,
                                                        .Path = "\\\\?\\hid#" + device->Receiver,
                                                        .VendorId = 0x1234,
                                                        .ProductId = 0x0001,
                                                        .UsagePage = 0xFF00,
                                                        .Usage = 1},
                                     device->Name);
            adapter->Targets.push_back(target);
        }
        // Runs on poll threads. The read holds mutex throughout, except while it waits.
        adapter->OnRead = [this, &clock](const Core::Adapters::DeviceTarget& target, auto&, auto&, std::stop_token stop) {
            std::unique_lock lock(mutex);
            ++reading;
            // Counted down once the answer is made, still under the lock, after the last use of
            // the devices and the clock.
            struct Done {
                SimulatedDevices& Owner;
                ~Done() {
                    --Owner.reading;
                    Owner.released.notify_all();
                }
            } done{*this};
            // Waits while reads are held. A cancelled read may stop waiting unless deaf is set.
            // The condition is checked again only when released is notified, by Release or by
            // another read ending.
            released.wait(lock, [&] { return !hold || (!deaf && stop.stop_requested()); });
            // A target that matches no device reads level 50, online.
            int level = 50;
            bool gone = false;
            for (const auto& device : devices) {
                // Matches the target's device id against test: followed by the receiver id; a
                // later match overrides an earlier one.
                if ("test:" + device->Receiver == target.Device.Id) {
                    level = device->Level;
                    gone = device->Gone;
                }
            }
            // A gone device gives an absent, offline reading instead of a level.
            if (gone) return Core::Adapters::AdapterPattern::AbsentReading(target, Core::LinkState::Offline, "关机", clock);
            return Core::Adapters::AdapterPattern::OnlineReading(target, level, Core::ChargingState::NotCharging, false,
                                                                 clock);
        };
        return adapter;
    }
};

// The session itself serves as the window factory and as the host the core and windows call back
// into. Tests set faults, devices, files and stripFakes first, call Start, then drive the session
// with the methods below.
class AppSession : public ITrayWindowFactory, public ITrayHost {
public:
    // configJson: the settings file at start (none: a first run).
    explicit AppSession(std::optional<std::string> configJson = std::nullopt) : ports(calls) {
        // Seeds the settings file before Start; without one, Start sees a first run. The data
        // folder exists either way.
        if (configJson) fs.Files[ConfigPath()] = *configJson;
        fs.Folders.insert(DataFolder);
    }
    ~AppSession() override {
        // Held reads are released first so they can finish, then the exit is disposed, then every
        // read still running is waited out, since those reads use devices and clock.
        devices.Release();
        if (exit) exit->Dispose();
        devices.AwaitReads();
        // A task the exit stopped waiting for still posts its result to this session.
        if (core) {
            // Each task gets up to 10 s, because a finished task may still post to this session's
            // queue.
            const auto tasks = core->Tasks();
            for (const auto& task : {tasks.Poll, tasks.Heartbeat, tasks.Push, tasks.StateWriter}) task.WaitFor(10s);
        }
        // messages goes before windows, and windows before the strip, because each was made
        // holding a pointer to the next.
        messages.reset();
        windows.reset();
        strip.reset();
    }

    // Builds the application as the program does, then runs its start-up.
    void Start() {
        // files must exist before the settings and state loads; settingsLoaded keeps whether the
        // settings could be read, for StartUp.
        files = std::make_shared<TrayFiles>(DataFolder, sharedFs, clock, zone);
        TraySettings settings;
        settingsLoaded = files->TryLoadSettings(settings, {});
        // The welcome is due when the loaded settings say it was not shown.
        const bool welcome = settings.WelcomeShown == false;
        const TrayState state = files->LoadState(settings, {});
        model = std::make_shared<TrayModel>(settings, state, clock, zone);
        // The safety gates start from the receivers the saved state blocks.
        gates = std::make_shared<Core::Adapters::SafetyGateStore>(state.BlockedReceivers);
        auto registry = std::make_shared<Core::Adapters::AdapterRegistry>(
            std::vector<std::shared_ptr<Core::Adapters::IDeviceAdapter>>{devices.Adapter(clock)});
        // The poll reads only the simulated devices: it has no transport, and both scans find
        // nothing.
        poller = std::make_shared<DevicePoll>(DevicePoll::Parts{
            .Registry = registry,
            .Transport = nullptr,
            .Scan = [](std::stop_token) { return Core::DeviceInventory{}; },
            .ScanBluetooth = [](std::stop_token) { return Core::BluetoothScanResult{}; },
            .Clock = &clock,
            .Log = {}});
        core = std::make_unique<TrayCore>(TrayCore::Components{
            .Table = std::make_shared<TrayModelTable>(model, [](const Core::DeviceIdentity&, std::optional<Core::LinkState>,
                                                                   Core::LinkState) {}),
            .Poller = poller,
            .Files = std::make_shared<StoreFiles>(files),
            .Events = std::make_shared<NoEvents>(),
            .Gates = gates,
            .Host = this,
            .Clock = &clock,
            .Log = Logger()});
        // The strip is made before windows and messages, because StripPort picks the real strip
        // only once it exists.
        if (stripFakes) MakeStrip();
        exit = std::make_unique<AppExit>(AppExit::Parts{
            .Core = core.get(),
            .Platform = &ports,
            .Clock = &clock,
            .Log = Logger(),
            .Wait = [this](const NamedWait& wait, std::chrono::milliseconds limit) { return exitWait(wait, limit); }});
        windows = std::make_unique<TrayWindows>(TrayWindows::Parts{.Model = model.get(),
                                                                   .Core = core.get(),
                                                                   .Factory = this,
                                                                   .Timers = &ports,
                                                                   .Icons = &ports,
                                                                   .Strip = StripPort(),
                                                                   .Desktop = &ports,
                                                                   .Updates = &ports,
                                                                   .Diagnostics = &ports,
                                                                   .Exit = exit.get(),
                                                                   .Clock = &clock,
                                                                   .Zone = &zone,
                                                                   .Log = Logger(),
                                                                   .WelcomePending = welcome});
        messages = std::make_unique<HostMessages>(HostMessages::Parts{.Model = model.get(),
                                                                      .Core = core.get(),
                                                                      .Windows = windows.get(),
                                                                      .Icons = &ports,
                                                                      .Strip = StripPort(),
                                                                      .Desktop = &ports,
                                                                      .Timers = &ports,
                                                                      .Updates = &ports,
                                                                      .Diagnostics = &ports,
                                                                      .Log = Logger(),
                                                                      .TaskbarCreated = TaskbarCreated,
                                                                      .Wake = Wake});
        // Binding and attaching both need the windows, so they come after the windows are made.
        stripPopups.Bind(windows.get());
        exit->Attach(windows.get(), &ports, &ports);
        // StartUp runs last, given whether the settings loaded and whether a settings file exists,
        // checked after the loads.
        messages->StartUp(settingsLoaded, sharedFs.FileExists(ConfigPath()));
    }

    // The real strip over the scripted taskbar in stripFakes, its calls in the session's log.
    void MakeStrip() {
        // The scripted taskbar's calls land in the same log as every other fake's.
        stripFakes->calls = [this](std::string call) { calls.Add(std::move(call)); };
        strip = std::make_unique<TaskbarStripController>(TaskbarStripController::Parts{
            .Model = model.get(),
            .Shell = stripFakes,
            .Desktop = stripFakes,
            .Timers = &ports,
            .Popups = &stripPopups,
            .MakeWindow = stripFakes->Windows(),
            .StartWorker = stripFakes->Workers(),
            .RefreshIcon = [this] { windows->RefreshIcon(); },
            .RereadGameMode = [this] { core->ReadGameMode(false); },
            .Log = [this](const std::string& line) { Logger()(line, nullptr); },
            .Clock = &clock,
            .Settings = model->Settings()});
        ports.realStrip = strip.get();
    }
    // The real strip when one runs, otherwise the logging fake.
    IStripPort* StripPort() { return strip ? static_cast<IStripPort*>(strip.get()) : &ports; }

    // Every log line into log, and the failure it names (or nothing) into errors. The poll's own
    // thread logs too: read the lists on the UI thread while no poll runs.
    TrayLogSink Logger() {
        // Every line gets exactly one errors entry, which is empty when no failure came with the
        // line or the failure is not a std::exception. This keeps log and errors index-aligned for
        // ErrorOf.
        return [this](const std::string& line, const std::exception_ptr& error) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
            std::string text;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    text = e.what();
                } catch (...) {
                }
            }
            errors.push_back(std::move(text));
        };
    }
    // The failure logged with the line, if the line was logged.
    std::optional<std::string> ErrorOf(const std::string& line) const {
        // Finds the first identical line only and returns the failure at the same index.
        const auto it = std::find(log.begin(), log.end(), line);
        if (it == log.end()) return std::nullopt;
        return errors[static_cast<std::size_t>(it - log.begin())];
    }

    // ---- driving the session
    // The poll started by the work loop has ended: its result reaches the UI thread.
    void FinishPoll() {
        // Releases held reads, waits up to 10 s for the poll's result message, and hands it to
        // HostMessages. A missing result fails the test and returns at once.
        devices.Release();
        ASSERT_TRUE(WaitFor(HostMessage::PollResult)) << "no poll result was posted";
        messages->HandleMessage(static_cast<std::uint32_t>(HostMessage::PollResult), 0, 0);
    }
    bool WaitFor(HostMessage message) {
        // Waits up to 10 s for the message anywhere in the queue and removes only its first copy;
        // other messages stay queued in order.
        std::unique_lock lock(postMutex);
        const bool got = posted.wait_for(lock, 10s, [&] {
            return std::find(queue.begin(), queue.end(), message) != queue.end();
        });
        if (got) queue.erase(std::find(queue.begin(), queue.end(), message));
        return got;
    }
    void Advance(std::chrono::milliseconds by) { clock.Advance(by); }
    // The timer fires when armed (a timer not armed does not fire).
    bool Fire(HostTimer timer) {
        // Firing does not disarm the timer; only a KillTimer from the code under test does.
        if (!ports.Armed(timer)) return false;
        messages->HandleTimer(static_cast<std::uint32_t>(timer));
        return true;
    }
    // The work timer's wait passes and it fires.
    void RunWork() {
        // Moves the clock by the armed period first, so the work is due when the timer fires. With
        // no work timer armed, neither step happens.
        if (const auto ms = ports.ArmedFor(HostTimer::Work)) Advance(std::chrono::milliseconds(*ms));
        Fire(HostTimer::Work);
    }
    // The work timer fires, and a poll it starts runs to its end.
    void RunWorkAndPolls() {
        RunWork();
        // A poll this work started is finished here; if none is running, nothing more happens.
        if (core->Schedule().Running()) FinishPoll();
    }
    bool Message(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0,
                 std::optional<std::string_view> area = std::nullopt) {
        // Passes the message straight to HostMessages, with an optional area string, and returns
        // HostMessages' answer.
        return messages->HandleMessage(message, wParam, lParam, area);
    }
    // A left click on the first tray icon.
    void ClickIcon(int action = 0) {
        // Each click moves the clock 400 ms first, so clicks in a row are 400 ms apart.
        Advance(400ms);
        // The event goes in the low word and 1 in the high word, the same number as the icon id
        // ports starts with. wParam packs x 1810 and y 1040, which lie inside icon 1's box.
        const std::int64_t lParam = (1 << 16) | (action == 1 ? TrayEvents::ContextMenu : TrayEvents::Select);
        Message(static_cast<std::uint32_t>(HostMessage::TrayIcon), (1040u << 16) | 1810u, lParam);
    }
    void HoverIcon() {
        // A hover at the same point as ClickIcon, without moving the clock.
        Message(static_cast<std::uint32_t>(HostMessage::TrayIcon), (1040u << 16) | 1810u, (1 << 16) | TrayEvents::PopupOpen);
    }
    // Sent through the windows' panel procedure with the open panel's handle; there is no result
    // when no panel is open.
    std::optional<std::intptr_t> ToPanel(std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
        RecordingPanel* panel = Open();
        if (!panel) return std::nullopt;
        return windows->PanelProcedure(panel->Handle(), message, wParam, lParam);
    }
    // Presses and releases the pointer on the target's button; false when the panel draws none.
    bool Click(const PopupTarget& target) {
        RecordingPanel* panel = Open();
        if (!panel) return false;
        const auto point = panel->PointOf(target);
        if (!point) return false;
        // Down and up at the same point, so the panel's release matches its press. A true result
        // only means both messages were sent.
        ToPanel(WM::LeftDown, 0, *point);
        ToPanel(WM::LeftUp, 0, *point);
        return true;
    }
    // Moves the keyboard focus to the target with Tab, then presses Enter.
    bool Enter(const PopupTarget& target) {
        RecordingPanel* panel = Open();
        if (!panel || !panel->Scene()) return false;
        // At most 80 Tab presses; the result is false if the focus never reaches the target.
        for (int i = 0; i < 80 && !(panel->Scene()->Focused() == target); ++i) ToPanel(WM::KeyDown, 0x09);
        if (!(panel->Scene()->Focused() == target)) return false;
        ToPanel(WM::KeyDown, 0x0D);
        return true;
    }
    // Looks at or changes the files while the state writer may be writing.
    template <typename Action>
    auto WithFiles(Action&& action) {
        // Goes through the same lock as the running session's own file calls.
        return sharedFs.With(std::forward<Action>(action));
    }
    std::string Config() {
        return WithFiles([](FakeFileSystem& files) {
            auto it = files.Files.find(ConfigPath());
            // Empty when the settings file does not exist.
            return it == files.Files.end() ? std::string() : it->second;
        });
    }

    // ---- ITrayWindowFactory
    std::unique_ptr<IPanelWindow> MakePanel(const PanelSetup& setup) override {
        calls.Add(setup.Interactive ? "make panel" : "make notice");
        // Handles count up from 0x1001 for the first panel made, so each panel gets its own.
        return std::make_unique<RecordingPanel>(setup, clock, faults, calls, probe, 0x1000 + ++panelsMade);
    }
    std::unique_ptr<IHoverCardWindow> MakeHoverCard() override {
        calls.Add("make card");
        return std::make_unique<RecordingHoverCard>(calls, card, faults, probe);
    }
    std::unique_ptr<IMenuWindow> MakeMenu() override {
        calls.Add("make menu");
        return std::make_unique<RecordingMenu>(calls, faults, probe);
    }
    std::unique_ptr<IBannerWindow> MakeBanner() override {
        // Banners are made without a log line; their Show logs them.
        return std::make_unique<RecordingBanner>(calls, faults, probe);
    }

    // ---- ITrayHost
    void ArmTimer(HostTimer timer, std::uint32_t ms) override { ports.ArmTimer(timer, ms); }
    void KillTimer(HostTimer timer) override { ports.KillTimer(timer); }
    MessagePoster Poster() override {
        // Any thread can post. The message is queued under postMutex, waiters are woken after the
        // lock is dropped, and every post reports success.
        return [this](HostMessage message) {
            {
                std::lock_guard lock(postMutex);
                queue.push_back(message);
            }
            posted.notify_all();
            return true;
        };
    }
    DesktopGameReading ReadGameMode(const TraySettings&) override {
        calls.Add("ReadGameMode");
        // Returns whatever a test put in game, logging each read.
        return DesktopGameReading{.Raw = game};
    }
    std::optional<std::uint32_t> LastInputTick() override { return std::nullopt; }
    // Only the enable flag is kept, in autostart.
    void SetAutostart(bool enable, bool) override { autostart = enable; }
    void SetForegroundTracking() override {}
    void RefreshIcon() override {
        // Ignored while no windows exist.
        if (windows) windows->RefreshIcon();
    }
    // These forward to the windows and need Start to have made them.
    void RenderWindows(bool force) override { windows->RenderWindows(force); }
    void OnGameModeEntered() override { windows->OnGameModeEntered(); }
    void OnGameModeActive() override { windows->OnGameModeActive(); }
    void OnAutoUpdateChanged(bool enabled) override { ports.OnAutoUpdateChanged(enabled); }
    void ProcessWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override {
        windows->ProcessWindowWork(now, gameMode, pollRunning);
    }
    std::optional<Core::UtcTime> NextWindowWork(Core::UtcTime now, bool gameMode, bool pollRunning) override {
        return windows->NextWindowWork(now, gameMode, pollRunning);
    }

    // The panel now, when one is open.
    RecordingPanel* Open() { return windows ? dynamic_cast<RecordingPanel*>(windows->Panel()) : nullptr; }

    // The message numbers HostMessages is given as its TaskbarCreated and Wake messages; tests
    // send them through Message.
    static constexpr std::uint32_t TaskbarCreated = 0xC0F0, Wake = 0xC0F1;

    // Declared before ports, whose constructor keeps a reference to it.
    CallLog calls;
    SessionPorts ports;
    SessionClock clock;
    FixedTimeZone zone{0};
    // Declared before sharedFs, which wraps it.
    FakeFileSystem fs;  // directly before Start only; WithFiles once the session runs
    SessionFileSystem sharedFs{fs};
    PanelFaults faults;
    WindowProbe probe;
    SimulatedDevices devices;
    // What ReadGameMode reports.
    DiagnosticGameState game{};
    // Set by SetAutostart.
    bool autostart = true;
    bool settingsLoaded = false;
    std::vector<std::string> log;
    std::vector<std::string> errors;
    std::mutex logMutex;
    std::optional<HoverCardContent> card;
    // Counts the panels made; each panel's handle comes from this count.
    int panelsMade = 0;
    // How the exit waits for a background task: for real, with the session's clock moved on by
    // whatever time a wait gave up after. Tests of the exit's budget put a fake wait here.
    std::function<bool(const NamedWait&, std::chrono::milliseconds)> exitWait =
        [this](const NamedWait& wait, std::chrono::milliseconds limit) {
            // A real wait on the task. On a timeout the clock moves on by the limit, so the exit
            // sees that time as spent.
            if (wait.Task.WaitFor(limit)) return true;
            clock.Advance(limit);
            return false;
        };

    // Made by Start in this order: files, model, gates, poll, core, exit, windows, messages.
    std::shared_ptr<TrayFiles> files;
    std::shared_ptr<TrayModel> model;
    std::shared_ptr<Core::Adapters::SafetyGateStore> gates;
    std::shared_ptr<DevicePoll> poller;
    std::unique_ptr<TrayCore> core;
    std::unique_ptr<AppExit> exit;
    std::unique_ptr<TrayWindows> windows;
    std::unique_ptr<HostMessages> messages;
    // Set before Start: the session runs the real strip over this scripted taskbar (none: the
    // strip port is a fake that logs its calls).
    StripFakes* stripFakes = nullptr;
    // Given to the real strip as its popups, and bound to the windows in Start.
    StripPopups stripPopups;
    std::unique_ptr<TaskbarStripController> strip;

    // postMutex guards queue; posted wakes WaitFor when a message arrives.
    std::mutex postMutex;
    std::condition_variable posted;
    // Messages posted from any thread, waiting for WaitFor to take them.
    std::deque<HostMessage> queue;
};

}  // namespace Tovra::Tray::Testing
