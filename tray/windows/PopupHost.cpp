/*
 * Keeps at most one panel for the application. Show destroys any current panel, builds a
 * PopupWindow from the hooks' window, composition factory, labels and logo, renders it and shows
 * it. Render refreshes it with the hooks' inputs and retries once with Force after a lost graphics
 * device. Close starts the panel's closing motion and leaves the end to the close timer, or
 * destroys the panel at once. Every failure destroys the panel and is logged through a wrapper
 * that swallows its own errors. A notice that fails sets a retry time ReminderRetry after now.
 */
#include "tray/windows/PopupHost.h"

#include "tray/drawing/Graphics.h"
#include "tray/model/ReminderKeys.h"
#include "tray/model/TrayModel.h"

namespace Tovra::Tray::Windows {

namespace {
// The log line: page 4 without a key is the guide, no key is the panel, and a key is named by its
// parsed reminder kind. Kinds other than predicted and full charge read as a low-battery notice.
std::string ShownText(const std::optional<std::string>& key, int page) {
    if (page == 4 && !key) return "显示首次使用引导";
    if (!key) return "显示面板";
    switch (ReminderKeys::Parse(*key).second) {
    case ReminderKind::Predicted:
        return "显示预测提醒";
    case ReminderKind::FullCharge:
        return "显示充满提醒";
    default:
        return "显示低电量提醒";
    }
}

}  // namespace

void PopupHost::Log(const std::string& message, std::exception_ptr error) const {
    if (!hooks_.Log) return;
    try {
        hooks_.Log(message, error);
    } catch (...) {
    }
}

PopupWindow::RenderInputs PopupHost::Inputs(bool force) const {
    // Force always comes from the caller. Without an Inputs hook every other field keeps its
    // default.
    PopupWindow::RenderInputs inputs = hooks_.Inputs ? hooks_.Inputs() : PopupWindow::RenderInputs{};
    inputs.Force = force;
    return inputs;
}

void PopupHost::RetryReminderLater(Core::DateTimeOffset now) {
    reminderRetry_ = Core::DateTimeOffset::FromUtc(now.Utc + ReminderRetry);
}

bool PopupHost::Show(TrayModel& model, std::optional<std::string> reminderKey, const Bounds& anchor, int page) {
    // Only a panel that is neither a notice nor the guide gets the interactive style. The key is
    // copied here because reminderKey is moved into Setup, while logging and the retry still need
    // it.
    const bool interactive = !reminderKey && page != 4;
    const std::optional<std::string> key = reminderKey;
    try {
        Destroy();
        model_ = &model;
        HWND window = hooks_.MakeWindow(interactive ? PopupWindow::InteractiveExStyle : PopupWindow::NoticeExStyle);
        panel_ = std::make_unique<PopupWindow>(PopupWindow::Setup{ .Model = &model,
                                                                   .Window = window,
                                                                   .Anchor = anchor,
                                                                   .Page = page,
                                                                   .ReminderKey = std::move(reminderKey),
                                                                   .Compositions = hooks_.Compositions,
                                                                   .Labels = hooks_.Labels,
                                                                   .Logo = hooks_.Logo ? hooks_.Logo()
                                                                                       : std::span<const std::uint8_t>() });
        Render(false);
        // Render destroys the panel itself when the reminder is no longer due or drawing fails, so
        // the panel may be gone here.
        if (!panel_) return false;
        panel_->Show();
        Log(ShownText(key, page));
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        Destroy();
        Log("显示提示或面板失败", error);
        // The Inputs hook may throw as well; this inner guard keeps Show from throwing.
        try {
            if (key) RetryReminderLater(Inputs(false).Now);
        } catch (...) {
        }
        return false;
    }
}

void PopupHost::Render(bool force) {
    if (!panel_ || panel_->Closing()) return;
    const PopupWindow::RenderInputs inputs = Inputs(force);
    // A notice whose reminder is no longer due is removed without a retry.
    if (panel_->ReminderKey() && !model_->ReminderIsDue(*panel_->ReminderKey(), inputs.Now)) {
        Destroy();
        return;
    }
    // Read before drawing, since a failure destroys the panel and the flag is still needed for the
    // retry.
    const bool notice = panel_->IsNotice();
    try {
        panel_->Render(inputs);
        return;
    } catch (...) {
        const auto error = std::current_exception();
        // The second attempt is made only for a lost device on an unforced render. Forcing it
        // makes the panel rebuild its graphics.
        if (force || !Graphics::IsDeviceLost(error)) {
            Destroy();
            Log("刷新面板失败", error);
            if (notice) RetryReminderLater(inputs.Now);
            return;
        }
    }
    try {
        panel_->Render(Inputs(true));
    } catch (...) {
        const auto error = std::current_exception();
        Destroy();
        Log("显卡设备重置后刷新面板仍失败", error);
        if (notice) RetryReminderLater(inputs.Now);
    }
}

void PopupHost::Close() {
    if (!panel_ || panel_->Closing()) return;
    Log("收起面板");
    bool animated = false;
    try {
        // True means a closing motion plays and the close timer destroys the panel later. An
        // exception leaves animated false, so the panel is destroyed at once.
        animated = panel_->BeginClose();
    } catch (...) {
        Log("关闭面板失败", std::current_exception());
    }
    if (animated) {
        if (hooks_.ArmCloseTimer) hooks_.ArmCloseTimer(CloseMs);
        return;
    }
    Destroy();
    if (hooks_.ArmWorkTimer) hooks_.ArmWorkTimer(WorkAfterCloseMs);
}

void PopupHost::Destroy() noexcept {
    if (hooks_.KillCloseTimer) {
        try {
            hooks_.KillCloseTimer();
        } catch (...) {
        }
    }
    // panel_ is emptied before Dispose runs, so Panel() returns null even during the teardown.
    if (auto panel = std::move(panel_)) panel->Dispose();
}

}  // namespace Tovra::Tray::Windows
