/*
 * One pop-up panel window. Render places it on the anchor's monitor, rebuilds the graphics when
 * the monitor, scale or theme changes or on Force, and then redraws the current PopupScene or
 * replaces it. Page and height changes play as a Transition ticked by AnimationTimer through
 * Animate, with the leaving scene held in outgoing_; settings motions use the same timer. Pointer,
 * key and wheel handlers map messages onto scene hits and return the PopupTarget the application
 * acts on. An open InlineEdit pauses ordinary renders until FinishEdit. Dispose removes the box,
 * then the graphics, then the window.
 */
#include "tray/windows/PopupWindow.h"

#include <cmath>
#include <utility>

#include "core/Text.h"
#include "tray/drawing/Graphics.h"
#include "tray/drawing/MotionCurve.h"
#include "tray/model/TrayModel.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/text/Presentation.h"
#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows {

using PopupPanelRules::Pose;

// A reminder key forces page 3 whatever Setup.Page holds. Null labels fall back to
// NoDiagnosticLabels.
PopupWindow::PopupWindow(Setup setup)
    : model_(*setup.Model), window_(setup.Window), anchor_(setup.Anchor),
      page_(setup.ReminderKey ? 3 : setup.Page), reminderKey_(std::move(setup.ReminderKey)),
      compositions_(std::move(setup.Compositions)), labels_(setup.Labels ? setup.Labels : &NoDiagnosticLabels()),
      logo_(setup.Logo), ticks_(std::move(setup.Ticks)) {}

std::int64_t PopupWindow::Now() const {
    // Milliseconds from the injected clock when one is given, otherwise from the system tick
    // count.
    return ticks_ ? ticks_() : static_cast<std::int64_t>(GetTickCount64());
}

int PopupWindow::AvailableHeight() const {
    return PopupPanelRules::AvailableHeight(workRect_.Height(), graphics_.Scale);
}

bool PopupWindow::Footer() const { return PopupPanelRules::HasFooter(page_, inputs_.DiagnosticsStatus); }

PanelSize PopupWindow::SizeOf(int page) const {
    return PopupPanelRules::SizeOf(page, model_, AvailableHeight(),
                                   { .OfflineExpanded = offlineExpanded_,
                                     .UpdatePhase = inputs_.Update.Phase,
                                     .DiagnosticsStatus = inputs_.DiagnosticsStatus });
}

void PopupWindow::Render(const RenderInputs& inputs) {
    if (closing_) return;
    inputs_ = inputs;
    // The box sits over the row: redrawing under it waits until it closes (the next render).
    if (edit_ && !inputs.Force) return;
    const RECT area{ anchor_.Left, anchor_.Top, anchor_.Right, anchor_.Bottom };
    HMONITOR monitor = MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    if (!Desktop::TryGetMonitor(monitor, info)) throw InvalidOperationError("找不到弹窗显示器");
    workRect_ = Desktop::WorkBounds(info);
    monitorRect_ = Desktop::MonitorBounds(info);
    placementAnchor_ = anchor_;
    const float scale = PopupPanelRules::Scale(Desktop::Dpi(monitor), workRect_, IsNotice());
    // The negated comparison also rejects a NaN scale.
    if (!(scale > 0)) throw InvalidOperationError("找不到弹窗显示器的工作区");
    const bool dark = Presentation::ResolveDark(model_.Settings().Theme, Desktop::DarkApps());

    // DisposeGraphics drops the scenes and layers made on the old composition before Rebuild
    // replaces it. base_ is a zero-sized layer under the root that the background hangs from.
    if (inputs.Force || !graphics_.Surface || monitor != graphics_.Monitor || scale != graphics_.Scale ||
        dark != graphics_.Dark) {
        DisposeGraphics();
        graphics_.Rebuild(window_, compositions_, monitor, scale, dark);
        base_ = std::make_unique<Composition::Layer>(*graphics_.Surface, &graphics_.Surface->Root(), 0.0f, 0.0f, 0.0f,
                                                     0.0f);
    }

    const PanelSize size = SizeOf(page_);
    // The scene is kept when its page and footer match. For page 1 the available height must also
    // match; for other pages, the size.
    const bool keep = scene_ && scene_->Page() == page_ && scene_->Footer() == Footer() &&
                      (page_ == 1 ? scene_->Available() == AvailableHeight() : scene_->Size() == size);
    if (keep) DrawScene();
    else ReplaceScene(size);
    // While a transition runs, the height stays where the animation put it, and Animate moves it
    // on.
    Resize(transition_ ? height_ : scene_->DisplayHeight());
    graphics_.Surface->Commit();
}

void PopupWindow::ReplaceScene(const PanelSize& size) {
    const std::int64_t now = Now();
    const std::optional<PopupPanelRules::Transition> running = transition_;
    Pose present{ 0, 1 };
    double e = 1;
    // When a transition is interrupted, present is where the incoming scene stands at eased
    // progress e; otherwise it stands fully in place.
    if (running) {
        e = PanelLayout::Ease(running->Progress(now));
        present = running->IncomingStart.Towards(Pose{ 0, 1 }, e);
    }
    const int oldPage = scene_ ? scene_->Page() : page_;
    // Motion plays only when the panel is shown with animations on, a previous scene exists, it is
    // neither a notice nor the guide, and the page or height changes.
    const bool animate = shown_ && graphics_.Look.Animations && scene_ && !reminderKey_ && page_ != 4 &&
                         (page_ != oldPage || height_ != static_cast<float>(size.Height));
    // Turning back to the page that is still sliding out takes it back where it stands.
    const bool reuse = animate && running && page_ != 1 && outgoing_ && outgoing_->Page() == page_ &&
                       outgoing_->Size() == size && outgoing_->Footer() == Footer();

    std::unique_ptr<PopupScene> incoming;
    if (reuse) {
        incoming = std::move(outgoing_);
        incoming->ClearPointerState();
    } else {
        // Pages 0 and 2 reopen at their saved scroll offsets.
        const int scroll = page_ == 0 ? mainScroll_ : page_ == 2 ? devicesScroll_ : 0;
        incoming = std::make_unique<PopupScene>(PopupScene::Options{.Composition = graphics_.Surface.get(),
                                                                    .Palette = graphics_.Look.Palette,
                                                                    .Animations = graphics_.Look.Animations,
                                                                    .Model = &model_,
                                                                    .Page = page_,
                                                                    .ReminderKey = reminderKey_,
                                                                    .Size = size,
                                                                    .Scroll = scroll,
                                                                    .Available = AvailableHeight(),
                                                                    .Footer = Footer(),
                                                                    .Logo = logo_,
                                                                    .Labels = labels_,
                                                                    .Swatches = &TaskbarStripSwatches(),
                                                                    .Ticks = [this] { return Now(); }});
        // Any earlier leaving scene is dropped before the current one takes its place.
        outgoing_.reset();
    }
    outgoing_ = std::move(scene_);
    scene_ = std::move(incoming);
    transition_.reset();
    DrawScene();
    if (!animate) {
        outgoing_.reset();
        KillTimer(window_, AnimationTimer);
        return;
    }

    const float direction = PopupPanelRules::Direction(oldPage, page_);
    // A reused scene resumes from where it stood at e, a same-page change starts fully in place,
    // and a page change starts offset by the direction at zero opacity.
    const Pose start = reuse ? running->OutgoingStart.Towards(running->Exit(), e)
                       : oldPage == page_ ? Pose{ 0, 1 }
                                          : Pose{ direction, 0 };
    if (oldPage == page_) {
        outgoing_.reset();  // only the height moves
    } else {
        // The leaving scene moves from its present pose toward the opposite side and fades out,
        // while the incoming one moves from its start pose to rest and fades in.
        outgoing_->Layer().PageMotion(present.X, -direction, present.Opacity, 0);
        scene_->Layer().PageMotion(start.X, 0, start.Opacity, 1);
    }
    transition_ = PopupPanelRules::Transition{ .Started = Now(),
                                               .FromHeight = height_,
                                               .ToHeight = size.Height,
                                               .IncomingStart = start,
                                               .OutgoingStart = present,
                                               .Direction = direction };
    CancelPress(true);
    // A page change that keeps the height needs no ticks in between: one at its end will do.
    const UINT interval = std::abs(height_ - static_cast<float>(size.Height)) < 0.5f ? 270 : 15;
    // Without a timer the transition jumps straight to its end.
    if (!SetTimer(window_, AnimationTimer, interval, nullptr)) FinishTransition();
}

void PopupWindow::FinishTransition() {
    KillTimer(window_, AnimationTimer);
    outgoing_.reset();
    transition_.reset();
    if (!scene_) return;
    scene_->Layer().ResetPageMotion();
    // Once the page motion is reset, the window takes the scene's own height.
    Resize(scene_->DisplayHeight());
}

void PopupWindow::Animate() {
    if (!graphics_.Surface) return;
    if (!transition_) {
        // A scene rebuilt under a running settings motion (a theme change) leaves its timer behind.
        if (scene_ && scene_->HasSettingsModel()) AnimateSettings();
        else KillTimer(window_, AnimationTimer);
        return;
    }
    const std::int64_t now = Now();
    if (transition_->Progress(now) >= 1) {
        FinishTransition();
        graphics_.Surface->Commit();
        return;
    }
    // Resize returns false when the rectangle is unchanged, and the commit is then skipped.
    if (Resize(transition_->HeightAt(now))) graphics_.Surface->Commit();
}

void PopupWindow::AnimateSettings() {
    SettingsPanel& settings = scene_->SettingsGeometry();
    // The model advances only while it animates. The timer stops once it has settled.
    const bool changed = settings.Animating() && settings.Advance(Now(), graphics_.Scale);
    if (!settings.Animating()) KillTimer(window_, AnimationTimer);
    if (changed) RedrawSettings();
}

void PopupWindow::ToggleSetting(int row) {
    if (transition_ || !scene_ || !scene_->HasSettingsModel()) return;
    scene_->ToggleSetting(row, Now());
    UpdateSettingsAnimation();
}

void PopupWindow::SelectSetting(const PopupTarget& target, const std::function<void(const TraySettings&)>& apply) {
    if (transition_ || !scene_ || !scene_->HasSettingsModel()) return;
    std::optional<TraySettings> chosen;
    // The choice is captured here and applied only after the animation is updated.
    const bool changed = scene_->SettingsGeometry().Select(target, model_.Settings(), Now(), graphics_.Look.Animations,
                                                           [&](const TraySettings& next) { chosen = next; });
    if (!changed) return;
    if (!closing_) UpdateSettingsAnimation();
    // Applying the change re-renders the panel, which may replace its scene or destroy the panel:
    // nothing of this window is touched after it.
    if (chosen && apply) apply(*chosen);
}

void PopupWindow::UpdateSettingsAnimation() {
    SettingsPanel& settings = scene_->SettingsGeometry();
    if (settings.Animating() && !SetTimer(window_, AnimationTimer, 15, nullptr)) {
        // Advancing 250 ms past now at scale 1 brings the motion to its end.
        settings.Advance(Now() + 250, 1);  // no clock to run it by: jump to its end
        KillTimer(window_, AnimationTimer);
    }
    RedrawSettings();
}

void PopupWindow::RedrawSettings() {
    if (!graphics_.Surface) return;
    scene_->Redraw();
    Resize(scene_->DisplayHeight());
    graphics_.Surface->Commit();
}

// Turns the height into pixels at the current scale, places the rectangle next to the anchor with
// a 12-unit gap, and draws the background. It returns false, doing nothing, when the rectangle and
// background already exist unchanged.
bool PopupWindow::Resize(float height) {
    height_ = height;
    const int w = Motion::Pixels(PopupPanelRules::Width, graphics_.Scale);
    const int h = Motion::Pixels(height, graphics_.Scale);
    const int gap = Motion::Pixels(12, graphics_.Scale);
    // Only the reminder notice sits in the work area's corner; the guide points at the icons.
    const bool corner = reminderKey_.has_value() && page_ != 4;
    const Bounds rect = PopupPlacement::Place(placementAnchor_, monitorRect_, workRect_, w, h, gap, corner,
                                              ReadTaskbarEdge());
    if (lastRect_ && *lastRect_ == rect && background_) return false;
    // The background only grows. It is rebuilt at the larger of the rounded-up height and the
    // scene's surface height, so 300.4 becomes 301 unless the scene is taller.
    if (!background_ || height > static_cast<float>(backgroundHeight_)) {
        background_.reset();
        const int surface = std::max(static_cast<int>(std::ceil(height)), scene_ ? scene_->SurfaceHeight() : 0);
        background_ = std::make_unique<Composition::Layer>(*graphics_.Surface, base_.get(), 0.0f, 0.0f,
                                                           PopupPanelRules::Width, static_cast<float>(surface));
        backgroundHeight_ = surface;
    }
    background_->Draw([&](ICanvas& canvas) {
        canvas.Fill(0, 0, PopupPanelRules::Width, height, 8,
                    graphics_.Look.Backdrop ? graphics_.Look.Palette.Flyout : graphics_.Look.Palette.Solid);
        canvas.Stroke(0.5f, 0.5f, PopupPanelRules::Width - 1, height - 1, 7.5f, graphics_.Look.Palette.Border, 1);
    });
    graphics_.Surface->Root().Clip(PopupPanelRules::Width, height);
    // lastRect_ is set only after a successful move, so a failed move is retried.
    if (!MoveWindowTo(window_, rect)) throw InvalidOperationError("无法定位弹窗");
    lastRect_ = rect;
    return true;
}

void PopupWindow::DrawScene() {
    PopupScene::Inputs inputs{};
    inputs.Now = inputs_.Now;
    inputs.Refreshing = inputs_.Refreshing;
    inputs.SettingsError = inputs_.SettingsError;
    // Tells the scene which row is under the box.
    if (edit_) inputs.EditingDeviceId = edit_->DeviceId();
    inputs.DiagnosticsStatus = inputs_.DiagnosticsStatus;
    inputs.PreviewPending = inputs_.DiagnosticsPreviewPending;
    inputs.OfflineExpanded = offlineExpanded_;
    inputs.Update = inputs_.Update;
    inputs.FallbackReason = inputs_.DisplayLocationFallbackReason;
    inputs.TaskbarPrefersDark = inputs_.TaskbarPrefersDark;
    inputs.TickMs = Now();
    scene_->Render(inputs);
    // Keeps the scroll of pages 0 and 2 so a rebuilt scene reopens there.
    if (page_ == 0) mainScroll_ = scene_->ScrollOffset();
    else if (page_ == 2) devicesScroll_ = scene_->ScrollOffset();
}

void PopupWindow::StartEdit(const PopupTarget& target) {
    if (!scene_ || !graphics_.Surface || !target.DeviceId) return;
    const auto rect = scene_->TargetRect(target);
    if (!rect) return;
    std::optional<DeviceStatus> device;
    for (auto& status : model_.OrderedDevices()) {
        // Ids are compared ignoring case.
        if (Core::EqualsIgnoreCase(status.Device.Id, *target.DeviceId)) {
            device = std::move(status);
            break;
        }
    }
    if (!device) return;
    // An earlier box is destroyed before a new one opens.
    edit_.reset();
    // The box sits 2 units inside the row on every side. At scale 1.5, a row at X 10 and 200 wide
    // gives units 12 to 208, about 18 to 312 pixels.
    const Bounds pixels{Motion::Pixels(rect->X + 2, graphics_.Scale), Motion::Pixels(rect->Y + 2, graphics_.Scale),
                        Motion::Pixels(rect->X + rect->Width - 2, graphics_.Scale),
                        Motion::Pixels(rect->Y + rect->Height - 2, graphics_.Scale)};
    edit_ = std::make_unique<InlineEdit>(window_, device->Device.Id, model_.Name(device->Device), pixels,
                                         Motion::Pixels(13.5f, graphics_.Scale), graphics_.Look.Palette);
    // The scene is redrawn and committed first, and only then does the box take focus.
    DrawScene();
    graphics_.Surface->Commit();
    edit_->Focus();
}

PopupWindow::EditResult PopupWindow::FinishEdit(bool commit, bool returnFocus) {
    if (!edit_) return {};
    // edit_ is emptied first, so the panel no longer counts as editing during ReturnFocus and
    // Dispose, and a nested call returns an empty result.
    const std::unique_ptr<InlineEdit> box = std::move(edit_);
    if (returnFocus) box->ReturnFocus();
    EditResult result;
    // Esc in the box already asked for a cancel: a later commit (a click elsewhere) keeps it.
    const bool cancelled = box->FinishPosted() && !box->FinishCommit();
    if (commit && !cancelled) result = EditResult{ true, box->DeviceId(), box->Text() };
    box->Dispose();
    return result;
}

std::intptr_t PopupWindow::PaintEditColors(std::uintptr_t deviceContext) {
    // 0 means no brush when no box is open.
    if (!edit_) return 0;
    return reinterpret_cast<std::intptr_t>(edit_->PaintColors(reinterpret_cast<HDC>(deviceContext)));
}

void PopupWindow::Show() {
    if (scene_) scene_->Open();
    shown_ = true;
    // A notice appears without activation and is never brought to the foreground. shownAt_ feeds
    // the focus reclaim rule.
    ShowWindow(window_, IsNotice() ? SW_SHOWNA : SW_SHOW);
    shownAt_ = Now();
    if (!IsNotice()) SetForegroundWindow(window_);
}

bool PopupWindow::TryReclaimFocus() {
    // A reclaim already posted counts as under way.
    if (reclaimPending_) return true;
    if (!PopupPanelRules::MayReclaimFocus({ .Notice = IsNotice(),
                                            .AlreadyTried = reclaimTried_,
                                            .RenameBoxOpen = edit_ != nullptr,
                                            .SinceShownMs = Now() - shownAt_ })) {
        return false;
    }
    // One attempt only. The pending flag is cleared again if posting the message fails.
    reclaimTried_ = true;
    reclaimPending_ = true;
    if (PostMessageW(window_, ReclaimMessage, 0, 0)) return true;
    reclaimPending_ = false;
    return false;
}

bool PopupWindow::BeginClose() {
    if (closing_) return true;
    closing_ = true;
    CancelPress(true);
    KillTimer(window_, AnimationTimer);
    // False means no closing motion, and the caller destroys the panel at once.
    if (!graphics_.Look.Animations || IsNotice() || !scene_) return false;
    scene_->Close();
    return true;
}

void PopupWindow::Navigate(int page) {
    if (page == page_) return;
    // Records whether page 5 was reached from the settings page.
    if (page == 5) updatesFromSettings_ = page_ == 1;
    page_ = page;
    // Reset so the next pointer move arms leave tracking again.
    leaveTracked_ = false;
    wheel_.Reset();
    CancelPress(true);
    ChangeLayout();
}

void PopupWindow::ToggleOffline() {
    if (page_ != 0 || transition_) return;
    offlineExpanded_ = !offlineExpanded_;
    ChangeLayout();
}

void PopupWindow::ChangeLayout() {
    if (!graphics_.Surface) return;
    ReplaceScene(SizeOf(page_));
    Resize(transition_ ? height_ : scene_->DisplayHeight());
    graphics_.Surface->Commit();
}

PointF PopupWindow::ClientPoint(LPARAM point) const {
    // Coordinates are signed shorts, since they can go negative under capture, and are divided by
    // the scale into layout units: 150 at scale 1.5 gives 100.
    const auto x = static_cast<short>(LOWORD(point));
    const auto y = static_cast<short>(HIWORD(point));
    return PointF{static_cast<float>(x) / graphics_.Scale, static_cast<float>(y) / graphics_.Scale};
}

void PopupWindow::CancelPress(bool releaseCapture) {
    if (releaseCapture) press_.Cancel([] { ReleaseCapture(); });
    else press_.Cancel();
}

void PopupWindow::PointerMove(LPARAM point) {
    if (!transition_ && scene_) {
        const PointF p = ClientPoint(point);
        scene_->Pointer(p.X, p.Y, false, false);
    }
    if (!leaveTracked_) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = window_;
        // Armed once per entry; PointerLeave clears the flag when the leave message arrives.
        leaveTracked_ = TrackMouseEvent(&track) != FALSE;
    }
}

void PopupWindow::PointerLeave() {
    leaveTracked_ = false;
    // A press holding capture survives leaving the window.
    if (!press_.Captured()) press_.Cancel();
    if (!transition_ && scene_) scene_->Pointer(-1, -1, false, false);
}

void PopupWindow::CaptureChanged() {
    const bool had = press_.Cancel();
    // Only a press that was actually cancelled clears the pressed look.
    if (had && !transition_ && scene_) scene_->Pointer(-1, -1, true, false);
}

PopupTarget PopupWindow::PointerButton(LPARAM point, bool down) {
    // Clicks are ignored mid-transition, and a release there cancels the pending press.
    if (transition_) {
        if (!down) CancelPress(true);
        return {};
    }
    if (!scene_) return {};
    const PointF p = ClientPoint(point);
    const PopupTarget target = scene_->Hit(p.X, p.Y);
    if (down) {
        scene_->Pointer(p.X, p.Y, true, true);
        // Capture is taken only over a target that acts.
        const bool captured = target.Action != PopupAction::None;
        press_.Press(target, captured);
        if (captured) SetCapture(window_);
        return {};
    }
    PopupTarget result;
    // The target is returned only when the release lands on the pressed target.
    const bool matched = press_.Release(target, [] { ReleaseCapture(); }, result);
    scene_->Pointer(p.X, p.Y, true, false);
    return matched ? result : PopupTarget{};
}

bool PopupWindow::UpdateCursor() {
    if (transition_ || !scene_) return false;
    POINT cursor{};
    if (!GetCursorPos(&cursor) || !ScreenToClient(window_, &cursor)) return false;
    const PopupTarget hit =
        scene_->Hit(static_cast<float>(cursor.x) / graphics_.Scale, static_cast<float>(cursor.y) / graphics_.Scale);
    // Rename targets show the text cursor and other actions the hand.
    const wchar_t* shape = hit.Action == PopupAction::None     ? IDC_ARROW
                           : hit.Action == PopupAction::Rename ? IDC_IBEAM
                                                               : IDC_HAND;
    SetCursor(LoadCursorW(nullptr, shape));
    return true;
}

PopupTarget PopupWindow::Key(int virtualKey) {
    // Esc is handled even during a transition.
    if (virtualKey == VK_ESCAPE) {
        // An open option list closes first; the next Esc leaves the page.
        if (scene_ && scene_->HasSettingsModel() &&
            scene_->SettingsGeometry().Collapse(Now(), graphics_.Look.Animations)) {
            UpdateSettingsAnimation();
            return {};
        }
        return PopupPanelRules::EscapeTarget(page_);
    }
    if (transition_ || !scene_) return {};
    switch (virtualKey) {
    case VK_TAB:
        // A negative key state means Shift is held.
        scene_->Tab(GetKeyState(VK_SHIFT) < 0);
        return {};
    case VK_RETURN:
    case VK_SPACE:
        return scene_->Focused();
    case VK_UP:
        ScrollRows(-1);
        return {};
    case VK_DOWN:
        ScrollRows(1);
        return {};
    default:
        return {};
    }
}

void PopupWindow::Wheel(int delta) {
    // Wheel steps accumulate until they make whole rows.
    if (const int rows = wheel_.Add(delta); rows != 0) ScrollRows(rows);
}

// The scene is redrawn only when the scroll actually moved.
void PopupWindow::ScrollRows(int rows) {
    if (transition_ || !scene_ || !scene_->Scroll(rows)) return;
    DrawScene();
    graphics_.Surface->Commit();
}

void PopupWindow::DisposeGraphics() noexcept {
    // Transition, timer, scenes and layers go before the composition they were made on.
    transition_.reset();
    if (window_) KillTimer(window_, AnimationTimer);
    outgoing_.reset();
    scene_.reset();
    background_.reset();
    backgroundHeight_ = 0;
    base_.reset();
    graphics_.Surface.reset();
}

void PopupWindow::Dispose() noexcept {
    if (!window_) return;
    // A null window means the panel is already disposed. std::exchange below nulls it, so a second
    // call returns at once.
    if (auto box = std::move(edit_)) box->Dispose();
    ShowWindow(window_, SW_HIDE);
    DisposeGraphics();
    DestroyWindow(std::exchange(window_, nullptr));
}

bool PopupWindow::Settled() const noexcept {
    // Idle means not closing, not in a transition, no open box and no running settings motion.
    return !closing_ && !transition_ && !edit_ &&
           !(scene_ && scene_->HasSettingsModel() && scene_->SettingsGeometry().Animating());
}

}  // namespace Tovra::Tray::Windows
