// The updates page of the panel: the update client's state in one of six looks (checking, up to
// date, available with its release notes, downloading, verifying, error), the automatic-update row
// and the buttons the application carries out.
#include <algorithm>
#include <cmath>
#include <string>

#include "tray/model/TrayModel.h"
#include "tray/panel/PanelControls.h"
#include "tray/panel/PopupScene.h"
#include "tray/panel/SceneStyle.h"

namespace Tovra::Tray {

namespace {
using namespace SceneStyle;
// Top of the release-notes card in the available look: its heading is drawn at 125, the separator
// at 147.5, and the notes viewport starts at 152.
constexpr float NotesTop = 118;
constexpr float NotesSize = 12.5f;

using Phase = PanelUpdateView::PhaseKind;

// Every action button on this page is 34 tall and carries no device id. Only Back is given value
// 1; all others get 0.
PopupScene::HitBox Button(PopupAction action, int value, float x, float y, float w) {
    return PopupScene::HitBox{ PopupTarget{ action, value, std::nullopt }, PanelRect{ x, y, w, 34 } };
}

// Gives a static empty list when the view has no notes, so the measuring and drawing loops run
// zero times instead of checking.
const std::vector<UpdateNoteBlock>& NotesOf(const PanelUpdateView& view) {
    static const std::vector<UpdateNoteBlock> none;
    return view.Notes ? *view.Notes : none;
}

// One block's place in the notes: its wrapped height and the gaps around it.
struct NoteSpacing {
    // Before is the gap above the block, Height its wrapped text height, and After the gap below
    // it. Their sum is the block's share of the notes' total height.
    float Before = 0, Height = 0, After = 0;
};

// Bullets wrap at 278 instead of 290 because their text starts at x 36, leaving room for the dot.
// Height is rounded up and never below 18. A paragraph measuring 30.2 takes 0 + 31 + 5 = 36. A
// heading measuring 15 that is not first takes 4 + 18 + 4 = 26.
NoteSpacing Spacing(ICanvas& canvas, const UpdateNoteBlock& block, bool first) {
    const bool heading = block.Kind == UpdateNoteKind::Heading;
    const float width = block.Kind == UpdateNoteKind::Bullet ? 278.0f : 290.0f;
    const float wrapped = canvas.MeasureWrappedHeight(block.Text, width, NotesSize, heading ? SemiBold : Normal);
    return NoteSpacing{ heading && !first ? 4.0f : 0.0f, std::max(18.0f, std::ceil(wrapped)), heading ? 4.0f : 5.0f };
}
}  // namespace

// Idle and Checking share the checking look. So does Available without a version, so
// DrawUpdatesPage only takes the available branch once a version is known.
bool PopupScene::IsCheckingLook() const noexcept {
    const PanelUpdateView& u = inputs_.Update;
    return u.Phase == Phase::Idle || u.Phase == Phase::Checking || (u.Phase == Phase::Available && !u.AvailableVersion);
}

// The 40-tall row sits above the bottom buttons. Normally it is at h-100, below the fixed status
// card. In the available look it is at h-94 when installed. When not installed it is at h-116,
// which leaves room for the extra line of text at h-70 above the button at h-46. With h = 400 and
// an installed update, the row spans 306 to 346.
PanelRect PopupScene::UpdatesAutoUpdateRect() const {
    const auto h = static_cast<float>(size_.Height);
    const PanelUpdateView& u = inputs_.Update;
    float y = h - 100;
    if (u.Phase == Phase::Available && u.AvailableVersion) y = u.Installed ? h - 94 : h - 116;
    return PanelRect{ 12, y, 320, 40 };
}

// A 40x20 switch, 12 in from the row's right edge and centred vertically. For the row at x 12,
// width 320 and height 40, it lands at x 280, row.Y + 10.
PanelRect PopupScene::UpdatesAutoUpdateSwitchRect(const PanelRect& row) {
    return PanelRect{ row.X + row.Width - 52, row.Y + (row.Height - 20) / 2, 40, 20 };
}

// The version chip is right-aligned to end at x 332. Its width is the measured label plus 14,
// capped at 138, and the text is inset 5 on each side.
void PopupScene::DrawUpdatesPage(ICanvas& canvas) {
    const PanelUpdateView& u = inputs_.Update;
    if (!u.VersionLabel.empty()) {
        const float w = std::min(138.0f, std::ceil(canvas.Measure(u.VersionLabel, 11, SemiBold, false)) + 14);
        canvas.Fill(332 - w, 18, w, 18, 4, palette_.Chip);
        canvas.Text(u.VersionLabel, 337 - w, 18, w - 10, 18, 11, palette_.Muted, SemiBold, false, Centred, true);
    }
    // The available look has its own layout with a scrolling notes card. Every other look resets
    // the notes scroll so that an old offset never carries over into a later available look.
    if (u.Phase == Phase::Available && u.AvailableVersion) {
        DrawUpdateAvailable(canvas, *u.AvailableVersion);
        return;
    }
    SetNotesMaximum(0);
    notesOffset_ = 0;
    canvas.Fill(12, 54, 320, 148, 7, palette_.Layer);
    canvas.Stroke(12.5f, 54.5f, 319, 147, 6.5f, palette_.LayerStroke, 1);
    DrawUpdatesAutoUpdateRow(canvas);
    DrawUpdateStatus(canvas);
}

void PopupScene::DrawUpdateStatus(ICanvas& canvas) {
    const PanelUpdateView& u = inputs_.Update;
    // All the status looks share one button line, 48 above the panel's bottom.
    const float y = static_cast<float>(size_.Height) - 48;
    const auto title = [&](const std::string& text, float top) {
        canvas.Text(text, 24, top, 296, 22, 14.5f, palette_.Ink, SemiBold, false, Centred, false);
    };
    // When animations are on, only the grey track is drawn here and the moving segment comes from
    // elsewhere. Cancel spans the full width.
    if (IsCheckingLook()) {
        canvas.Dot(172, 92, 21, palette_.AccentSoft);
        DrawUpdateArrowGlyph(canvas, 172, 92, palette_.Accent, false);
        title("正在检查更新…", 122);
        canvas.Text("正在查询最新正式版（优先国内镜像）", 24, 146, 296, 18, 12, palette_.Muted, Normal, false, Centred,
                    false);
        canvas.Fill(82, 174, 180, 4, 2, palette_.Empty);
        // With animations the breathing layer over the track stands in for this segment.
        if (!animations_) canvas.Fill(112, 174, 120, 4, 2, palette_.Accent);
        DrawActionButton(canvas, Button(PopupAction::CancelUpdate, 0, 12, y, 320), "取消", false);
        return;
    }
    // Idle, Checking and a versionless Available have already returned through IsCheckingLook, and
    // a versioned Available never reaches this method.
    switch (u.Phase) {
    case Phase::UpToDate: {
        canvas.Dot(172, 92, 21, WithAlpha(palette_.Charging, 36));
        canvas.Line(163.5f, 92.5f, 169.2f, 98.2f, palette_.Charging, 2);
        canvas.Line(169.2f, 98.2f, 180.8f, 86.4f, palette_.Charging, 2);
        title("已是最新版本", 122);
        canvas.Text("当前版本 " + u.VersionLabel, 24, 146, 296, 20, 12.5f, palette_.Secondary, Normal, false, Centred,
                    true);
        // Read from the model on each draw, so the line follows the switch in the row below
        // without any other refresh.
        const bool automatic = model_->Settings().AutoUpdateEnabled();
        canvas.Text(automatic ? "正式版通道 · 每天自动检查" : "正式版通道 · 仅手动检查时联网", 24, 169, 296, 18, 11.5f,
                    palette_.Muted, Normal, false, Centred, false);
        DrawActionButton(canvas, Button(PopupAction::CheckUpdatesAgain, 0, 12, y, 156), "重新检查", false);
        DrawActionButton(canvas, Button(PopupAction::Back, 1, 176, y, 156), "返回", false);
        return;
    }
    case Phase::Downloading:
    case Phase::Verifying: {
        // The arrow glyph points down while downloading and up while verifying.
        const bool verifying = u.Phase == Phase::Verifying;
        canvas.Dot(172, 92, 21, palette_.AccentSoft);
        DrawUpdateArrowGlyph(canvas, 172, 92, palette_.Accent, !verifying);
        // Verifying takes precedence; otherwise the title names the version being downloaded when
        // one is known.
        title(verifying             ? std::string("正在校验安装包…")
              : u.AvailableVersion ? "正在下载 v" + *u.AvailableVersion + "…"
                                   : std::string("正在下载更新…"),
              122);
        DrawUpdateProgress(canvas);
        DrawActionButton(canvas, Button(PopupAction::CancelUpdate, 0, 12, y, 320), "取消下载", false);
        return;
    }
    // Every phase not handled above lands here and is drawn as an error.
    default: {  // Error
        canvas.Dot(172, 90, 21, WithAlpha(palette_.Low, 36));
        canvas.Line(172, 81, 172, 93, palette_.Low, 2);
        canvas.Dot(172, 98.5f, 1.3f, palette_.Low);
        title("更新未完成", 118);
        // An absent or empty message falls back to a generic one. Retry is the primary button
        // here, unlike the up-to-date look.
        const std::string message =
            u.ErrorMessage && !u.ErrorMessage->empty() ? *u.ErrorMessage : std::string("检查或更新时发生错误。");
        canvas.TextWrapped(message, 26, 144, 292, 50, 12.5f, palette_.Secondary, Normal, Centred);
        DrawActionButton(canvas, Button(PopupAction::Back, 1, 12, y, 156), "返回", false);
        DrawActionButton(canvas, Button(PopupAction::CheckUpdatesAgain, 0, 176, y, 156), "重试", true);
        return;
    }
    }
}

void PopupScene::DrawUpdateProgress(ICanvas& canvas) {
    const PanelUpdateView& u = inputs_.Update;
    // Without a progress report, a zero-byte one is made against the installer size, with its
    // verifying flag taken from the phase, so that the summary text still has something to show.
    const UpdateProgress progress =
        u.Progress ? *u.Progress : UpdateProgress{ 0, u.InstallerSize, u.Phase == Phase::Verifying };
    canvas.Fill(32, 152, 280, 6, 3, palette_.Empty);
    const double fraction = progress.Fraction().value_or(0);
    // Verifying fills the whole 280-wide track. A download fills fraction × 280 but at least 8
    // once any progress exists: 0.01 gives 8, not 2.8, while 0.5 gives 140. No progress, or an
    // unknown fraction, draws no fill.
    const float width = progress.Verifying ? 280.0f
                                           : std::max(fraction > 0 ? 8.0f : 0.0f, static_cast<float>(fraction * 280));
    if (width > 0) canvas.Fill(32, 152, width, 6, 3, progress.Verifying ? palette_.Charging : palette_.Accent);
    canvas.Text(progress.SummaryText(), 24, 166, 296, 20, 12, palette_.Muted, Normal, false, Centred, true);
}

void PopupScene::DrawUpdateAvailable(ICanvas& canvas, const std::string& version) {
    const PanelUpdateView& u = inputs_.Update;
    // Buttons sit 46 above the bottom here, 2 lower than in the status looks.
    const float y = static_cast<float>(size_.Height) - 46;

    canvas.Fill(12, 54, 320, 56, 7, palette_.Layer);
    canvas.Stroke(12.5f, 54.5f, 319, 55, 6.5f, palette_.LayerStroke, 1);
    canvas.Fill(22, 65, 34, 34, 7, palette_.AccentSoft);
    DrawUpdateArrowGlyph(canvas, 39, 82, palette_.Accent, false);
    canvas.Text(u.IsReady ? "新版本 v" + version + " 已就绪" : "发现新版本 v" + version, 66, 62, 254, 20, 14,
                palette_.Ink, SemiBold, false, Leading, true);
    canvas.Text(u.VersionLabel + " → v" + version +
                    (u.IsReady ? std::string(" · 已下载并通过校验") : " · " + UpdateProgress::FormatBytes(u.InstallerSize)),
                66, 83, 254, 18, 12, palette_.Muted, Normal, false, Leading, true);

    // The notes card stretches from NotesTop down to 8 above the auto-update row, and is never
    // shorter than 68. With h = 400 and an installed update, the row is at 306, so the card is 180
    // tall. The notes viewport is then 140 tall, from 152 to 292.
    const PanelRect row = UpdatesAutoUpdateRect();
    const float card = std::max(68.0f, row.Y - 8 - NotesTop);
    canvas.Fill(12, NotesTop, 320, card, 7, palette_.Layer);
    canvas.Stroke(12.5f, NotesTop + 0.5f, 319, card - 1, 6.5f, palette_.LayerStroke, 1);
    canvas.Text("更新说明", 24, 125, 200, 18, 11.5f, palette_.Muted, SemiBold, false, Leading, false);
    canvas.Line(22, 147.5f, 322, 147.5f, palette_.LayerStroke, 1);
    // The viewport takes away 40 for the card's heading and padding, and is never below 20.
    DrawReleaseNotes(canvas, 152, std::max(20.0f, card - 40));

    DrawUpdatesAutoUpdateRow(canvas);
    // Only an installed copy offers to install. Otherwise a note and a single full-width
    // release-page button replace the pair of buttons.
    if (u.Installed) {
        DrawActionButton(canvas, Button(PopupAction::OpenReleasePage, 0, 12, y, 134), "查看 Release", false);
        DrawActionButton(canvas, Button(PopupAction::InstallUpdate, 0, 154, y, 178),
                         u.IsReady ? "重启并升级" : "下载并安装", true);
    } else {
        canvas.Text("当前运行的是独立构建，请前往 Release 获取正式安装器", 16, y - 24, 312, 18, 11.5f, palette_.Muted,
                    Normal, false, Centred, true);
        DrawActionButton(canvas, Button(PopupAction::OpenReleasePage, 0, 12, y, 320), "前往 Release 下载", true);
    }
}

// The notes scroll inside a viewport under the card's heading; every draw measures them again, so
// a shrinking panel never leaves them scrolled past their end.
void PopupScene::DrawReleaseNotes(ICanvas& canvas, float top, float viewport) {
    // All blocks are measured before drawing, because the scroll maximum and the thumb both need
    // the total height.
    const auto& notes = NotesOf(inputs_.Update);
    std::vector<NoteSpacing> spacing;
    float total = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        spacing.push_back(Spacing(canvas, notes[i], i == 0));
        total += spacing.back().Before + spacing.back().Height + spacing.back().After;
    }
    // The maximum is how far the content overhangs the viewport. Clamping the offset right after
    // keeps it inside the new range.
    SetNotesMaximum(total - viewport);
    notesOffset_ = std::clamp(notesOffset_, 0.0f, notesMaximum_);

    {
        ClipScope clip(canvas, PanelRect{ 22, top, 298, viewport });
        // Blocks start at the viewport's top, shifted up by the scroll offset.
        float y = top - notesOffset_;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const UpdateNoteBlock& block = notes[i];
            const NoteSpacing& s = spacing[i];
            y += s.Before;
            // Only blocks that overlap the viewport, with 2 of slack, are drawn. The clip cuts off
            // the parts that stick out.
            if (y + s.Height >= top - 2 && y <= viewport + top + 2) {
                switch (block.Kind) {
                case UpdateNoteKind::Heading:
                    // Headings get 2 extra of height so their semibold text is not cut at the
                    // bottom.
                    canvas.TextWrapped(block.Text, 22, y, 290, s.Height + 2, NotesSize, palette_.Ink, SemiBold, Leading);
                    break;
                case UpdateNoteKind::Bullet:
                    canvas.Dot(26.5f, y + 8, 2.1f, palette_.Accent);
                    canvas.TextWrapped(block.Text, 36, y, 278, s.Height, NotesSize, palette_.Secondary, Normal, Leading);
                    break;
                default:
                    canvas.TextWrapped(block.Text, 22, y, 290, s.Height, NotesSize, palette_.Secondary, Normal, Leading);
                    break;
                }
            }
            y += s.Height + s.After;
        }
    }

    if (notesMaximum_ > 0) {
        // The thumb runs along a track 4 shorter than the viewport, with its length in proportion
        // to how much of the notes is visible, and never below 18. With a viewport of 140 and a
        // total of 280, it is 140 × 136 / 280 = 68 long. At an offset of 70 out of 140, it sits 2
        // + (136 − 68) × 0.5 = 36 below the top.
        const float length = std::max(18.0f, viewport * (viewport - 4) / total);
        const float thumbY = top + 2 + (viewport - 4 - length) * notesOffset_ / notesMaximum_;
        canvas.Fill(325, thumbY, 2.5f, length, 1.25f, WithAlpha(palette_.Muted, 150));
    }
}

// The whole row is one AutoUpdate target. Its hit box is inset 1 on each side and registered
// before drawing, so the row toggles the setting wherever it is clicked.
void PopupScene::DrawUpdatesAutoUpdateRow(ICanvas& canvas) {
    const PanelRect r = UpdatesAutoUpdateRect();
    canvas.Fill(r.X, r.Y, r.Width, r.Height, 7, palette_.Layer);
    const HitBox box{ PopupTarget{ PopupAction::AutoUpdate, 0, std::nullopt },
                      PanelRect{ r.X + 1, r.Y + 1, r.Width - 2, r.Height - 2 } };
    AddBox(box);
    ButtonBackground(canvas, box, 6);

    // A 16-px icon, 12 in from the row's left edge: an open arc with two short strokes as an
    // arrowhead at one end.
    const float ix = r.X + 12, iy = r.Y + (r.Height - 16) / 2;
    const Color ink = palette_.Secondary;
    canvas.Arc(ix + 8, iy + 8, 5.6f, -1.099557f, 4.24115f, ink, 1.3f);
    canvas.Line(ix + 10.5f, iy + 3, ix + 9.3f, iy + 0.3f, ink, 1.3f);
    canvas.Line(ix + 10.5f, iy + 3, ix + 7.6f, iy + 3.7f, ink, 1.3f);

    // The label's width leaves 96 for the icon on the left and the switch on the right. The
    // outline is stroked last so it lies over the fill and the hover background.
    canvas.Text("自动检查更新", r.X + 38, r.Y, r.Width - 96, r.Height, 13.5f, palette_.Ink, Normal, false, Leading, true);
    PanelControls::DrawSwitch(canvas, palette_, UpdatesAutoUpdateSwitchRect(r), model_->Settings().AutoUpdateEnabled());
    canvas.Stroke(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1, 6.5f, palette_.LayerStroke, 1);
}

// Uses the same rectangle as DrawUpdatesAutoUpdateRow's switch, so the separately composed thumb
// lines up with the track drawn on the canvas.
void PopupScene::DrawUpdatesSwitchThumb() {
    updatesThumb_.Update(*composition_, *layer_, palette_, UpdatesAutoUpdateSwitchRect(UpdatesAutoUpdateRect()),
                         model_->Settings().AutoUpdateEnabled(), animations_, ThumbTick());
}

// Registering the hit box before drawing means every button drawn on this page can also be
// clicked.
void PopupScene::DrawActionButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary) {
    AddBox(box);
    DrawButton(canvas, box, label, primary, SemiBold);
}

// A stem from cy-6.5 to cy+3.2, with its head at the bottom when down is set and at the top
// otherwise, drawn over an open tray that spans 13 wide at cy+6.5.
void PopupScene::DrawUpdateArrowGlyph(ICanvas& canvas, float cx, float cy, Color color, bool down) {
    canvas.Line(cx, cy - 6.5f, cx, cy + 3.2f, color, 1.6f);
    if (down) {
        canvas.Line(cx - 4, cy - 0.8f, cx, cy + 3.2f, color, 1.6f);
        canvas.Line(cx + 4, cy - 0.8f, cx, cy + 3.2f, color, 1.6f);
    } else {
        canvas.Line(cx - 4, cy - 2.5f, cx, cy - 6.5f, color, 1.6f);
        canvas.Line(cx + 4, cy - 2.5f, cx, cy - 6.5f, color, 1.6f);
    }
    canvas.Line(cx - 6.5f, cy + 4, cx - 6.5f, cy + 6.5f, color, 1.5f);
    canvas.Line(cx - 6.5f, cy + 6.5f, cx + 6.5f, cy + 6.5f, color, 1.5f);
    canvas.Line(cx + 6.5f, cy + 6.5f, cx + 6.5f, cy + 4, color, 1.5f);
}

}  // namespace Tovra::Tray
