/*
 * Implements the panel's rules that need no window: pose blending and eased height for page
 * motions, the DIP height budget and scale on a monitor, and each page's item count passed to
 * PanelLayout::Size. It also covers the slide direction, focus reclaim, the target of Esc and
 * wheel accumulation. Each function here is pure except WheelSteps::Add, which keeps a remainder
 * between calls.
 */
#include "tray/panel/PopupPanelRules.h"

#include <algorithm>
#include <climits>

#include "tray/model/TrayModel.h"

namespace Tovra::Tray::PopupPanelRules {

Pose Pose::Towards(const Pose& target, double t) const {
    return Pose{ static_cast<float>(X + (target.X - X) * t), static_cast<float>(Opacity + (target.Opacity - Opacity) * t) };
}

// Before the start tick the progress is negative, Ease gives 0 and the height stays at FromHeight.
// From p >= 1 the exact ToHeight is returned, with no float error.
float Transition::HeightAt(std::int64_t now) const {
    const double p = Progress(now);
    if (p >= 1) return static_cast<float>(ToHeight);
    return static_cast<float>(PanelLayout::Ease(p)) * (static_cast<float>(ToHeight) - FromHeight) + FromHeight;
}

bool IsNoticePage(int page, bool hasReminderKey) { return hasReminderKey || page == 4; }

// A scale that is zero, negative or NaN gives 0. Very large quotients saturate before the int
// cast. Example: 1040 px at scale 1.25 gives 832 - 24 = 808.
int AvailableHeight(std::int64_t workHeight, double scale) {
    if (!(scale > 0)) return 0;
    const double quotient = static_cast<double>(workHeight) / scale;
    if (quotient >= 2147483648.0) return INT_MAX - 24;
    return static_cast<int>(quotient) - 24;
}

// Takes the smallest of three scales: the DPI scale, the one that fits Width with 16 px spare, and
// the one that fits the tallest page plus 24. The tallest page is 144 for notices; otherwise it is
// 579 when that fits the budget at the DPI scale, else 539. Example: 96 DPI on a 1920 x 1040 work
// area: raw is 1 and available is 1016, so 579; fitHeight is 1040 / 603 ≈ 1.72 and fitWidth ≈
// 5.53, so the scale is 1.
float Scale(unsigned dpi, const Bounds& work, bool notice) {
    const double raw = dpi / 96.0;
    const int available = AvailableHeight(work.Height(), raw);
    const int maxHeight = notice ? 144 : available >= 579 ? 579 : 539;
    const double fitWidth = (static_cast<double>(work.Width()) - 16) / Width;
    const double fitHeight = static_cast<double>(work.Height()) / (maxHeight + 24);
    return static_cast<float>(std::min({ raw, fitWidth, fitHeight }));
}

int MainCount(const TrayModel& model, bool offlineExpanded) {
    const MainPanelPlan plan = model.BuildMainPanel();
    return plan.Hero ? plan.RowCount(offlineExpanded) + 1 : 0;
}

bool HasFooter(int page, int diagnosticsStatus) {
    return (page == 1 || page == 2) &&
           (diagnosticsStatus == 2 || diagnosticsStatus == 4 || diagnosticsStatus == 5 || diagnosticsStatus == 6);
}

PanelSize SizeOf(int page, const TrayModel& model, int available, const PageInputs& inputs) {
    int count = 0;
    switch (page) {
    case 0:
        count = MainCount(model, inputs.OfflineExpanded);
        break;
    case 1:
        count = model.Settings().DisplayLocation == TrayDisplayLocation::TrayIcons ? 8 : 10;
        break;
    case 2:
        count = static_cast<int>(model.OrderedForManagement().size());
        break;
    case 5:
        count = inputs.UpdatePhase == PanelUpdateView::PhaseKind::Available ? 1 : 0;
        break;
    default:
        break;
    }
    return PanelLayout::Size(page, count, available, HasFooter(page, inputs.DiagnosticsStatus));
}

float Direction(int fromPage, int toPage) {
    if (fromPage == toPage) return 0;
    if (toPage == 0 || (fromPage == 5 && toPage == 1)) return -56;
    return 56;
}

bool MayReclaimFocus(const ReclaimFacts& facts) {
    return !facts.Notice && !facts.AlreadyTried && !facts.RenameBoxOpen && facts.SinceShownMs <= ReclaimMs;
}

PopupTarget EscapeTarget(int page) {
    const bool subPage = page == 1 || page == 2 || page == 5;
    return PopupTarget{ subPage ? PopupAction::Back : PopupAction::Close, 0, std::nullopt };
}

// Integer / and % truncate toward zero, so negative remainders behave like positive ones. Example:
// 60 then 200 gives a remainder of 260, 2 steps returned as -2, and 20 left over. A following -30
// clears the 20 first and leaves -30, with no step.
int WheelSteps::Add(int delta) {
    if (delta == 0) return 0;
    if ((remainder_ > 0 && delta < 0) || (remainder_ < 0 && delta > 0)) remainder_ = 0;
    remainder_ += delta;
    if (remainder_ > -120 && remainder_ < 120) return 0;
    const int steps = remainder_ / 120;
    remainder_ %= 120;
    // Positive deltas become negative rows, and negative deltas positive rows.
    return -steps;
}

}  // namespace Tovra::Tray::PopupPanelRules
