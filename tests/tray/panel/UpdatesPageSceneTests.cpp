/*
 * Renders the popup scene's updates page (page 5) into a recording composition and checks the
 * drawn commands, hit boxes, scroll offsets and focus for each update look. The UpdatesPage
 * fixture builds a PopupScene sized by PopupPanelRules::SizeOf for the view's phase and renders it
 * once. It also remembers where its visuals start in the shared record, so Page() reads that
 * page's canvas and Thumb() reads the last recorded layer. Helpers match text and fills by exact
 * arguments and ink, so most expectations pin exact DIP coordinates. Tests call Make several times
 * or re-render one scene to see how state carries across frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/tray/TrayTestSupport.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/PopupPanelRules.h"
#include "tray/panel/PopupScene.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;
using Phase = PanelUpdateView::PhaseKind;
using HitBox = PopupScene::HitBox;

// Text drawn on one line or wrapped.
const CanvasCommand* FindText(const RecordingCanvas& canvas, const std::string& text) {
    // Returns the first command that draws exactly this string, single-line or wrapped, or
    // nullptr; callers use it as a yes or no.
    for (const auto& c : canvas.Commands()) {
        if ((c.Op == CanvasOp::Text || c.Op == CanvasOp::TextWrapped) && c.Text == text) return &c;
    }
    return nullptr;
}

// Gives the wrapped texts in draw order; the notes tests use front and back as the first and last
// block drawn.
std::vector<std::string> Wrapped(const RecordingCanvas& canvas) {
    std::vector<std::string> texts;
    for (const auto& c : canvas.CommandsOf(CanvasOp::TextWrapped)) texts.push_back(c.Text);
    return texts;
}

// True when some command of that op has exactly these float arguments and this ink; the tests give
// fills as x, y, width, height and corner radius.
bool Has(const RecordingCanvas& canvas, CanvasOp op, const std::vector<float>& args, Color ink) {
    const auto commands = canvas.CommandsOf(op);
    return std::any_of(commands.begin(), commands.end(),
                       [&](const CanvasCommand& c) { return c.Args == args && c.Ink == ink; });
}

// Builds an expected hit box with height 34 and value 0 by default and std::nullopt as the
// target's third field, so it compares equal to what Buttons() and Hit() return.
HitBox Box(PopupAction action, float x, float y, float w, float h = 34, int value = 0) {
    return HitBox{ PopupTarget{ action, value, std::nullopt }, PanelRect{ x, y, w, h } };
}

const HitBox BackBox = Box(PopupAction::Back, 9, 11, 32, 32);
// The automatic-update row's hit box, 1 DIP inside the row at y.
HitBox AutoBox(float y) { return Box(PopupAction::AutoUpdate, 13, y + 1, 318, 38); }

std::shared_ptr<const std::vector<UpdateNoteBlock>> Notes(std::vector<UpdateNoteBlock> blocks) {
    return std::make_shared<const std::vector<UpdateNoteBlock>>(std::move(blocks));
}

// An installed copy running v0.2.28 whose installer is 12,582,912 bytes, which the page prints as
// 12.0 MB (12 × 1,048,576).
PanelUpdateView View(Phase phase, std::optional<std::string> version = std::nullopt, bool installed = true) {
    return PanelUpdateView{ .Phase = phase, .AvailableVersion = std::move(version), .VersionLabel = "v0.2.28",
                            .Installed = installed, .InstallerSize = 12'582'912 };
}

// No release known: no installer size either.
PanelUpdateView Unknown(PanelUpdateView view) {
    view.InstallerSize = 0;
    return view;
}

class UpdatesPage : public testing::Test {
protected:
    // The composition writes every visual it creates into record, which outlives any scene and is
    // read back by Page() and Thumb().
    UpdatesPage() : composition(std::make_unique<RecordingCompositionDevice>(record), 1.0f, nullptr) {}

    // The page as the panel sizes it for this update state.
    std::unique_ptr<PopupScene> Make(const PanelUpdateView& view, int available = 555, bool animations = false) {
        // Sizing by phase alone means Available always gets the taller page, even with no version.
        // available is the room offered, 555 unless a test shrinks it.
        PopupScene::Options options{ .Composition = &composition,
                                     .Palette = palette,
                                     .Animations = animations,
                                     .Model = &h->model,
                                     .Page = 5,
                                     .Size = PopupPanelRules::SizeOf(5, h->model, available, { .UpdatePhase = view.Phase }),
                                     .Available = available };
        // Taken before the scene exists, so that its first visual, the page canvas, is found even
        // when earlier scenes in the same test left visuals in record.
        firstVisual = record->Visuals.size();
        auto scene = std::make_unique<PopupScene>(options);
        scene->Render(For(view));
        return scene;
    }
    static PopupScene::Inputs For(const PanelUpdateView& view) {
        PopupScene::Inputs inputs{ .Now = At(1min) };
        inputs.Update = view;
        return inputs;
    }
    const RecordingCanvas& Page() const { return record->Visuals.at(firstVisual)->Canvas; }
    // The last visual recorded, which in these tests is the automatic-update switch's thumb layer.
    const RecordedVisual& Thumb() const { return *record->Visuals.back(); }

    // Optional so that a test can emplace a harness with other settings before the next Make; Make
    // reads its model through h.
    std::optional<ModelHarness> h{ std::in_place };
    std::shared_ptr<CompositionRecord> record = std::make_shared<CompositionRecord>();
    Composition composition;
    Palette palette = Palette::Create(false);
    std::size_t firstVisual = 0;
};

struct LookCase {
    const char* Name;
    PanelUpdateView View;
    // Expected page height in DIP: 310 for the short looks and 452 for Available, whether or not
    // it carries a release.
    int Height;
    std::vector<std::string> Texts;
    std::vector<HitBox> Boxes;  // after the back button
    std::string Primary;        // the one primary button's label, empty when none
};

TEST_F(UpdatesPage, EachLookShowsItsTextsAndButtons) {
    auto error = View(Phase::Error);
    error.ErrorMessage = "请求或下载超时，请检查网络后重试。";
    auto ready = View(Phase::Available, "0.3.0");
    ready.IsReady = true;
    auto downloading = View(Phase::Downloading, "0.3.0");
    downloading.Progress = UpdateProgress{ 6'291'456, 12'582'912, false };
    const LookCase cases[] = {
        { "idle", View(Phase::Idle), 310, { "正在检查更新…", "正在查询最新正式版（优先国内镜像）", "取消" },
          { AutoBox(210), Box(PopupAction::CancelUpdate, 12, 262, 320) }, "" },
        { "checking", View(Phase::Checking), 310, { "正在检查更新…", "取消" },
          { AutoBox(210), Box(PopupAction::CancelUpdate, 12, 262, 320) }, "" },
        // A phase that says available but carries no release: still checking, in the taller page.
        { "available without a release", View(Phase::Available), 452, { "正在检查更新…" },
          { AutoBox(352), Box(PopupAction::CancelUpdate, 12, 404, 320) }, "" },
        { "up to date", View(Phase::UpToDate), 310,
          { "已是最新版本", "当前版本 v0.2.28", "正式版通道 · 每天自动检查", "重新检查", "返回" },
          { AutoBox(210), Box(PopupAction::CheckUpdatesAgain, 12, 262, 156), Box(PopupAction::Back, 176, 262, 156, 34, 1) },
          "" },
        { "downloading", downloading, 310, { "正在下载 v0.3.0…", "已下载 6.0 MB / 12.0 MB · 50%", "取消下载" },
          { AutoBox(210), Box(PopupAction::CancelUpdate, 12, 262, 320) }, "" },
        { "downloading, release unknown", Unknown(View(Phase::Downloading)), 310, { "正在下载更新…", "正在连接下载服务器…" },
          { AutoBox(210), Box(PopupAction::CancelUpdate, 12, 262, 320) }, "" },
        { "verifying", View(Phase::Verifying, "0.3.0"), 310, { "正在校验安装包…", "正在核对大小与 SHA-256…", "取消下载" },
          { AutoBox(210), Box(PopupAction::CancelUpdate, 12, 262, 320) }, "" },
        { "error", error, 310, { "更新未完成", "请求或下载超时，请检查网络后重试。", "返回", "重试" },
          { AutoBox(210), Box(PopupAction::Back, 12, 262, 156, 34, 1), Box(PopupAction::CheckUpdatesAgain, 176, 262, 156) },
          "重试" },
        { "error without a text", View(Phase::Error), 310, { "更新未完成", "检查或更新时发生错误。" },
          { AutoBox(210), Box(PopupAction::Back, 12, 262, 156, 34, 1), Box(PopupAction::CheckUpdatesAgain, 176, 262, 156) },
          "重试" },
        { "available", View(Phase::Available, "0.3.0"), 452,
          { "发现新版本 v0.3.0", "v0.2.28 → v0.3.0 · 12.0 MB", "更新说明", "查看 Release", "下载并安装" },
          { AutoBox(358), Box(PopupAction::OpenReleasePage, 12, 406, 134), Box(PopupAction::InstallUpdate, 154, 406, 178) },
          "下载并安装" },
        { "ready", ready, 452, { "新版本 v0.3.0 已就绪", "v0.2.28 → v0.3.0 · 已下载并通过校验", "重启并升级" },
          { AutoBox(358), Box(PopupAction::OpenReleasePage, 12, 406, 134), Box(PopupAction::InstallUpdate, 154, 406, 178) },
          "重启并升级" },
        // A copy that is not installed: the row moves up 22 DIP for the note, one wide button.
        { "available, not installed", View(Phase::Available, "0.3.0", false), 452,
          { "发现新版本 v0.3.0", "当前运行的是独立构建，请前往 Release 获取正式安装器", "前往 Release 下载" },
          { AutoBox(336), Box(PopupAction::OpenReleasePage, 12, 406, 320) }, "前往 Release 下载" },
    };
    // Each case builds a fresh scene, and firstVisual keeps Page() on that scene's canvas.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto scene = Make(c.View);
        EXPECT_EQ(scene->Size().Height, c.Height);
        // The title and the switch label are drawn in every look.
        EXPECT_TRUE(FindText(Page(), "检查更新"));
        EXPECT_TRUE(FindText(Page(), "自动检查更新"));
        for (const auto& text : c.Texts) EXPECT_TRUE(FindText(Page(), text)) << text;
        std::vector<HitBox> boxes{ BackBox };
        boxes.insert(boxes.end(), c.Boxes.begin(), c.Boxes.end());
        // Buttons() lists the back button first, then the case's boxes in order; the focus test
        // relies on this same order.
        EXPECT_EQ(scene->Buttons(), boxes);
        for (const auto& box : c.Boxes) {
            const PanelRect& r = box.Rect;
            // The centre of each box must resolve to that box's own target.
            EXPECT_EQ(scene->Hit(r.X + r.Width / 2, r.Y + r.Height / 2), box.Target);
            // The automatic-update row has no button label or fill to check.
            if (box.Action() == PopupAction::AutoUpdate) continue;
            // Primary buttons are Accent with a semibold label, the others Card with an outline.
            const auto* label = [&]() -> const CanvasCommand* {
                // A button's label is the Text command whose x, y and width equal the button
                // rect's.
                for (const auto& t : Page().Commands()) {
                    if (t.Op == CanvasOp::Text && t.Args[0] == r.X && t.Args[1] == r.Y && t.Args[2] == r.Width) return &t;
                }
                return nullptr;
            }();
            ASSERT_TRUE(label);
            // An empty Primary matches no label, so every button in such a look must be Card with
            // weight 400.
            const bool primary = label->Text == c.Primary;
            EXPECT_EQ(label->Weight, primary ? 600 : 400) << label->Text;
            EXPECT_EQ(label->Ink, primary ? palette.ButtonText : palette.Ink) << label->Text;
            EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { r.X, r.Y, r.Width, r.Height, 5 }, primary ? palette.Accent : palette.Card));
        }
        EXPECT_EQ(Page().ClipDepth(), 0);
        EXPECT_FALSE(Page().HadUnbalancedPop());
    }
}

TEST_F(UpdatesPage, TheLookFollowsTheHeightItIsGiven) {
    auto scene = Make(View(Phase::Available, "0.3.0"), 400);
    EXPECT_EQ(scene->Size().Height, 400);
    // At the default 452 the row sits at 358 and the buttons at 406; 52 DIP less height moves both
    // up by 52, to 306 and 354.
    EXPECT_EQ(scene->UpdatesAutoUpdateRect(), (PanelRect{ 12, 306, 320, 40 }));
    EXPECT_EQ(scene->TargetRect({ PopupAction::InstallUpdate }), (PanelRect{ 154, 354, 178, 34 }));
    // The notes card fills the room above the row.
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 12, 118, 320, 306 - 8 - 118, 7 }, palette.Layer));
}

TEST_F(UpdatesPage, VersionChipFitsTheRunningLabel) {
    Make(View(Phase::UpToDate));
    // Seven characters at 11 DIP measure 38.5 on the recording canvas: 39 + 14 wide.
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 332 - 53, 18, 53, 18, 4 }, palette.Chip));
    // The text box starts 5 DIP inside the chip's left edge at 279 and is 43 wide, ending at 327,
    // 5 DIP short of the chip's right edge at 332.
    const auto* chip = FindText(Page(), "v0.2.28");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->Args, (std::vector<float>{ 337 - 53, 18, 43, 18, 11 }));
    EXPECT_EQ(chip->Alignment, 2);
    EXPECT_EQ(chip->Weight, 600);

    auto nameless = View(Phase::UpToDate);
    // Eighty characters would measure far past the limit, so the chip is clamped.
    nameless.VersionLabel = std::string(80, 'x');
    Make(nameless);
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 332 - 138, 18, 138, 18, 4 }, palette.Chip));  // at most 138 wide
    // An empty label draws no chip: no fill lands at the chip's y of 18.
    nameless.VersionLabel.clear();
    Make(nameless);
    const auto fills = Page().CommandsOf(CanvasOp::Fill);
    EXPECT_TRUE(std::none_of(fills.begin(), fills.end(), [](const CanvasCommand& f) { return f.Args[1] == 18; }));
}

struct BarCase {
    const char* Name;
    Phase Kind;
    std::optional<UpdateProgress> Progress;
    float Width;  // 0: no fill
    bool Charging;
    std::string Summary;
};

TEST_F(UpdatesPage, ProgressBarShowsTheFractionWithAStubAndFullWhileVerifying) {
    // The track is 280 wide, so half of 100 bytes fills 140, while 1 of 100 would be 2.8 and is
    // raised to an 8-DIP stub. With a total of 0 no fill is drawn and only the byte count shows.
    // With no progress at all, the installer size stands in as the total. Verifying always fills
    // the full 280 in the Charging colour.
    const BarCase cases[] = {
        { "size not known yet", Phase::Downloading, UpdateProgress{ 4096, 0, false }, 0, false, "已下载 4 KB" },
        { "one percent", Phase::Downloading, UpdateProgress{ 1, 100, false }, 8, false, "已下载 1 B / 100 B · 1%" },
        { "half", Phase::Downloading, UpdateProgress{ 50, 100, false }, 140, false, "已下载 50 B / 100 B · 50%" },
        { "no progress yet", Phase::Downloading, std::nullopt, 0, false, "已下载 0 B / 12.0 MB · 0%" },
        { "verifying", Phase::Verifying, UpdateProgress{ 100, 100, true }, 280, true, "正在核对大小与 SHA-256…" },
        { "verifying, no progress", Phase::Verifying, std::nullopt, 280, true, "正在核对大小与 SHA-256…" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto view = View(c.Kind, "0.3.0");
        view.Progress = c.Progress;
        Make(view);
        // The empty track, 280 × 6 at (32, 152) with radius 3, is drawn in every case.
        EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 32, 152, 280, 6, 3 }, palette.Empty));
        std::vector<CanvasCommand> fills;
        for (const auto& f : Page().CommandsOf(CanvasOp::Fill)) {
            if (f.Args[0] == 32 && f.Args[1] == 152 && f.Ink != palette.Empty) fills.push_back(f);
        }
        if (c.Width == 0) {
            EXPECT_TRUE(fills.empty());
        } else {
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].Args[2], c.Width);
            EXPECT_EQ(fills[0].Ink, c.Charging ? palette.Charging : palette.Accent);
        }
        EXPECT_TRUE(FindText(Page(), c.Summary)) << c.Summary;
        // The badge's arrow points down while downloading and up while verifying.
        const bool down = c.Kind == Phase::Downloading;
        // This is the badge's centre y. The checked stroke runs from x 168 to 172: while
        // downloading it goes down from 91.2 to 95.2, and while verifying it goes up from 89.5 to
        // 85.5.
        const float cy = 92;
        EXPECT_TRUE(Has(Page(), CanvasOp::Line, { 168, down ? cy - 0.8f : cy - 2.5f, 172, down ? cy + 3.2f : cy - 6.5f, 1.6f },
                        palette.Accent));
    }
}

TEST_F(UpdatesPage, CheckingBarIsFixedWithoutAnimations) {
    Make(View(Phase::Checking));
    // Without animations the 180-wide track at (82, 174) gets a fixed 120-wide segment starting 30
    // DIP in, so it is centred with 30 DIP on each side.
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 82, 174, 180, 4, 2 }, palette.Empty));
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 112, 174, 120, 4, 2 }, palette.Accent));
    // With animations its own breathing layer replaces the segment, also for an available phase
    // that lacks its release.
    Make(View(Phase::Available), 555, true);
    EXPECT_FALSE(Has(Page(), CanvasOp::Fill, { 112, 174, 120, 4, 2 }, palette.Accent));
    // The layer recorded right after the page is the animated bar, placed at the track's y of 174.
    EXPECT_EQ(record->Visuals.at(firstVisual + 1)->OffsetY, 174);
}

// Notes as the formatter makes them: one-line blocks are 18 DIP high on the recording canvas.
std::vector<UpdateNoteBlock> LongNotes(int bullets) {
    // Builds a heading, the given number of bullets, a second heading and a paragraph, which is
    // bullets + 3 blocks.
    std::vector<UpdateNoteBlock> blocks{ { UpdateNoteKind::Heading, "新功能" } };
    for (int i = 0; i < bullets; ++i) blocks.push_back({ UpdateNoteKind::Bullet, "支持新设备 " + std::to_string(i) });
    blocks.push_back({ UpdateNoteKind::Heading, "修复" });
    blocks.push_back({ UpdateNoteKind::Paragraph, "若干稳定性问题。" });
    return blocks;
}

TEST_F(UpdatesPage, NotesLayOutHeadingsBulletsAndParagraphsWithTheirGaps) {
    auto view = View(Phase::Available, "0.3.0");
    view.Notes = Notes(LongNotes(2));
    auto scene = Make(view);
    // Heading 18 + 4; bullets 18 + 5 each; 4 before the second heading, 18 + 4; paragraph 18 + 5.
    const auto texts = Page().CommandsOf(CanvasOp::TextWrapped);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].Args, (std::vector<float>{ 22, 152, 290, 20, 12.5f }));  // no gap above the first heading
    EXPECT_EQ(texts[0].Weight, 600);
    EXPECT_EQ(texts[0].Ink, palette.Ink);
    // Bullets start at 174 = 152 + 22 and are indented to x 36, with the accent dot at y 182, 8
    // DIP into the line.
    EXPECT_EQ(texts[1].Args, (std::vector<float>{ 36, 174, 278, 18, 12.5f }));
    EXPECT_EQ(texts[1].Ink, palette.Secondary);
    EXPECT_TRUE(Has(Page(), CanvasOp::Dot, { 26.5f, 182, 2.1f }, palette.Accent));
    EXPECT_EQ(texts[2].Args[1], 197);
    // The second bullet ends at 197 + 23 = 220, and the 4-DIP gap puts the heading at 224.
    EXPECT_EQ(texts[3].Args, (std::vector<float>{ 22, 224, 290, 20, 12.5f }));  // 4 DIP above a later heading
    EXPECT_EQ(texts[4].Args, (std::vector<float>{ 22, 246, 290, 18, 12.5f }));
    for (const auto& t : texts) EXPECT_EQ(t.Alignment, 0);
    // 117 DIP of notes fit the 192-DIP viewport of a 452-DIP page.
    EXPECT_EQ(scene->NotesMaximum(), 0);
    const auto clips = Page().CommandsOf(CanvasOp::PushClip);
    ASSERT_EQ(clips.size(), 1u);
    // The clip is the viewport: 298 wide and 192 high from (22, 152).
    EXPECT_EQ(clips[0].Args, (std::vector<float>{ 22, 152, 298, 192 }));
    EXPECT_EQ(Page().ClipDepth(), 0);
}

TEST_F(UpdatesPage, ShortNotesHaveNoThumbAndIgnoreTheWheel) {
    auto view = View(Phase::Available, "0.3.0");
    view.Notes = Notes({ { UpdateNoteKind::Paragraph, "此版本未附更新说明。" } });
    auto scene = Make(view);
    EXPECT_EQ(scene->NotesMaximum(), 0);
    const auto fills = Page().CommandsOf(CanvasOp::Fill);
    // The scrollbar thumb is the fill at x 325, and none is drawn when everything fits.
    EXPECT_TRUE(std::none_of(fills.begin(), fills.end(), [](const CanvasCommand& f) { return f.Args[0] == 325; }));
    // Scroll reports false when the offset does not change.
    EXPECT_FALSE(scene->Scroll(3));
    EXPECT_EQ(scene->NotesOffset(), 0);
}

TEST_F(UpdatesPage, LongNotesScrollByTheWheelAndClampAtTheirEnd) {
    auto view = View(Phase::Available, "0.3.0");
    view.Notes = Notes(LongNotes(20));  // 22 + 20 × 23 + 4 + 22 + 23 = 531 DIP
    auto scene = Make(view);
    // The furthest offset is the content height minus the 192-DIP viewport: 531 − 192 = 339.
    const float maximum = 531 - 192;
    ASSERT_EQ(scene->NotesMaximum(), maximum);
    const auto thumbAt = [&]() -> std::vector<float> {
        for (const auto& f : Page().CommandsOf(CanvasOp::Fill)) {
            if (f.Args[0] == 325) {
                EXPECT_EQ(f.Ink, (Color{ palette.Muted.Rgb, 150 }));
                return f.Args;
            }
        }
        return {};
    };
    // The thumb runs in a 188-DIP track from y 154 and takes the visible share of it: 192 × 188 /
    // 531 ≈ 68.
    const float length = 192.0f * 188.0f / 531.0f;
    EXPECT_EQ(thumbAt(), (std::vector<float>{ 325, 154, 2.5f, length, 1.25f }));

    EXPECT_TRUE(scene->Scroll(3));  // three notches down
    // Each notch moves 28 DIP: 3 × 28 = 84.
    EXPECT_EQ(scene->NotesOffset(), 84);
    scene->Render(For(view));
    // Blocks scrolled out above the viewport are not drawn: the first one now is bullet 2.
    EXPECT_EQ(Wrapped(Page()).front(), "支持新设备 2");
    // Scrolling far past the end clamps at 339, and another notch then changes nothing and reports
    // false.
    EXPECT_TRUE(scene->Scroll(100));
    EXPECT_EQ(scene->NotesOffset(), maximum);
    EXPECT_FALSE(scene->Scroll(1));
    scene->Render(For(view));
    const auto end = thumbAt();
    ASSERT_EQ(end.size(), 5u);
    EXPECT_NEAR(end[1], 154 + 188 - length, 1e-3);
    EXPECT_EQ(Wrapped(Page()).back(), "若干稳定性问题。");
    EXPECT_TRUE(scene->Scroll(-100));
    EXPECT_EQ(scene->NotesOffset(), 0);

    // Notes that shrink under an offset take it back to their new end on the next draw.
    EXPECT_TRUE(scene->Scroll(100));
    // 22 + 10 × 23 + 4 + 22 + 23 = 301, so the maximum drops to 109 and the offset of 339 is
    // clamped on this render.
    view.Notes = Notes(LongNotes(10));  // 301 DIP
    scene->Render(For(view));
    EXPECT_EQ(scene->NotesOffset(), 301 - 192);
    // Any other look has nothing to scroll.
    scene->Render(For(View(Phase::Downloading, "0.3.0")));
    EXPECT_EQ(scene->NotesMaximum(), 0);
    EXPECT_FALSE(scene->Scroll(1));
}

TEST_F(UpdatesPage, AutomaticUpdateSwitchFollowsTheSetting) {
    // Unset in the settings file counts as on.
    auto scene = Make(View(Phase::UpToDate));
    const PanelRect row = scene->UpdatesAutoUpdateRect();
    // On the 310-DIP page the row sits at 210; the switch is 40 × 20, 12 DIP in from the row's
    // right edge and centred in its 40-DIP height.
    EXPECT_EQ(row, (PanelRect{ 12, 210, 320, 40 }));
    EXPECT_EQ(PopupScene::UpdatesAutoUpdateSwitchRect(row), (PanelRect{ 280, 220, 40, 20 }));
    EXPECT_TRUE(Has(Page(), CanvasOp::Fill, { 280, 220, 40, 20, 10 }, palette.Accent));
    EXPECT_TRUE(FindText(Page(), "正式版通道 · 每天自动检查"));
    // The thumb layer sits at x 304 when on and 284 when off, 20 DIP apart, and at y 224, 14 below
    // the row.
    EXPECT_EQ(Thumb().OffsetX, 304);
    EXPECT_EQ(Thumb().OffsetY, 224);
    EXPECT_EQ(Thumb().Canvas.CommandsOf(CanvasOp::Dot).at(0).Ink, palette.Solid);

    TraySettings off{};
    off.AutoCheckUpdates = false;
    // Replacing the harness gives a model with automatic checks off, which the next Make reads.
    h.emplace(off);
    scene = Make(View(Phase::UpToDate));
    EXPECT_FALSE(Has(Page(), CanvasOp::Fill, { 280, 220, 40, 20, 10 }, palette.Accent));
    // The off state draws a 1-DIP outline inset by half a DIP, so it stays inside the 40 × 20
    // switch.
    EXPECT_TRUE(Has(Page(), CanvasOp::Stroke, { 280.5f, 220.5f, 39, 19, 9.5f, 1 }, palette.Secondary));
    EXPECT_TRUE(FindText(Page(), "正式版通道 · 仅手动检查时联网"));
    EXPECT_EQ(Thumb().OffsetX, 284);
    EXPECT_EQ(Thumb().Canvas.CommandsOf(CanvasOp::Dot).at(0).Ink, palette.Secondary);
}

TEST_F(UpdatesPage, SwitchThumbSlidesWhenTheSettingFlipsAndFollowsTheRow) {
    TraySettings off{};
    off.AutoCheckUpdates = false;
    h.emplace(off);
    auto scene = Make(View(Phase::UpToDate), 555, true);
    // Records the visual count after the first frame, to show that the next render reuses the
    // thumb layer instead of adding one.
    const std::size_t visuals = record->Visuals.size();
    EXPECT_EQ(Thumb().OffsetX, 284);
    EXPECT_FALSE(Thumb().OffsetXCurve.has_value());

    TraySettings on = off;
    on.AutoCheckUpdates = true;
    // Flipping the setting on the live model and then rendering is what starts the slide from 284
    // to 304.
    h->model.ApplySettings(on, At(1min));
    scene->Render(For(View(Phase::UpToDate)));
    EXPECT_EQ(record->Visuals.size(), visuals);  // the same thumb layer
    ASSERT_TRUE(Thumb().OffsetXCurve.has_value());
    ASSERT_TRUE(scene->UpdatesThumb().Motion().has_value());
    EXPECT_EQ(scene->UpdatesThumb().Motion()->From, 284);
    EXPECT_EQ(scene->UpdatesThumb().Motion()->To, 304);
    // Another look moves the row, and the thumb with it.
    scene->Render(For(View(Phase::Available, "0.3.0")));
    EXPECT_EQ(Thumb().OffsetY, scene->UpdatesAutoUpdateRect().Y + 14);
}

TEST_F(UpdatesPage, FocusWalksTheButtonsAndEnterGivesTheirTargets) {
    auto scene = Make(View(Phase::Error));
    // Each Tab(false) steps one button along Buttons() order: back, the switch row, the second
    // back, then retry.
    scene->Tab(false);
    EXPECT_EQ(scene->Focused(), (PopupTarget{ PopupAction::Back }));
    scene->Tab(false);
    EXPECT_EQ(scene->Focused().Action, PopupAction::AutoUpdate);
    scene->Tab(false);
    EXPECT_EQ(scene->Focused(), (PopupTarget{ PopupAction::Back, 1 }));
    scene->Tab(false);
    EXPECT_EQ(scene->Focused().Action, PopupAction::CheckUpdatesAgain);
    // The focused button is outlined in Accent.
    EXPECT_TRUE(Has(Page(), CanvasOp::Stroke, { 176.5f, 262.5f, 155, 33, 4.5f, 1 }, palette.Accent));
    // A look without that button drops the focus.
    scene->Render(For(View(Phase::Checking)));
    // The checking look lists only back, the row and cancel, none of which is the focused retry
    // button.
    EXPECT_TRUE(scene->Focused().IsEmpty());
}

}  // namespace
}  // namespace Tovra::Tray
