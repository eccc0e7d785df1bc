/*
 * Builds and draws one page of the popup panel on composition layers, and answers hit tests
 * against it. The constructor makes the page's layer sized for its surface; on the main page it
 * also makes a refresh layer and one layer per visible row. Render snapshots the inputs, rebuilds
 * the row list, devices, reminder target and main buttons from the model, clamps the scroll offset
 * and redraws every layer. Pointer, Tab and Scroll then change hover, press, focus and offsets.
 * Pointer and Tab redraw only the layers affected and commit the composition.
 */
#include "tray/panel/PopupScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/Text.h"
#include "tray/drawing/Glyphs.h"
#include "tray/model/TrayModel.h"
#include "tray/panel/PanelControls.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/panel/SceneStyle.h"
#include "tray/records/DeviceBrand.h"
#include "tray/text/Presentation.h"

namespace Tovra::Tray {

namespace {
using namespace SceneStyle;
// Main-page row slots start at y 202 with a 48 pitch and 336 width at x 4. Devices-page rows start
// at 117 with the same 54.25 pitch that PanelLayout::Size uses.
constexpr float RowTop = 202, RowHeight = 48, RowWidth = 336;
constexpr float DevicesRowTop = 117, DevicesRowHeight = 54.25f;
constexpr float FooterHeight = 37;

// A hit box with a plain action, value 0 and no device id.
PopupScene::HitBox Static(PopupAction action, float x, float y, float w, float h) {
    return PopupScene::HitBox{ PopupTarget{ action, 0, std::nullopt }, PanelRect{ x, y, w, h } };
}

// Header boxes in panel DIP: refresh and settings sit side by side at the top right, 8 DIP apart.
const PopupScene::HitBox RefreshBox = Static(PopupAction::Refresh, 260, 12, 32, 32);
const PopupScene::HitBox SettingsBox = Static(PopupAction::Settings, 300, 12, 32, 32);
const PopupScene::HitBox ManageBox = Static(PopupAction::Manage, 268, 0, 64, 37);

// Function-local statics build the notice buttons once; both notice pages use the same two
// positions.
const std::vector<PopupScene::HitBox>& ReminderButtons() {
    static const std::vector<PopupScene::HitBox> boxes{ Static(PopupAction::Later, 14, 97, 154, 32),
                                                        Static(PopupAction::Dismiss, 176, 97, 154, 32) };
    return boxes;
}

const std::vector<PopupScene::HitBox>& GuideButtons() {
    static const std::vector<PopupScene::HitBox> boxes{ Static(PopupAction::TaskbarSettings, 14, 97, 154, 32),
                                                        Static(PopupAction::Dismiss, 176, 97, 154, 32) };
    return boxes;
}

// These tones are drawn in their status colour on numbers and status lines.
bool IsAlert(BatteryTone tone) {
    return tone == BatteryTone::Warning || tone == BatteryTone::Low || tone == BatteryTone::Charging;
}

// Half-open: a point on the right or bottom edge is outside.
bool Contains(const PanelRect& r, float x, float y) {
    return r.X <= x && x < r.X + r.Width && r.Y <= y && y < r.Y + r.Height;
}

}  // namespace

// Null Labels and Swatches fall back to the shared empty providers. Without a caller's settings
// panel the scene makes its own, and settings_ points at whichever one is in use. The owned
// panel's last argument is true when there is no model, or when the display location is not
// TrayIcons.
PopupScene::PopupScene(const Options& options)
    : composition_(options.Composition), palette_(options.Palette), animations_(options.Animations),
      model_(options.Model), page_(options.Page), reminderKey_(options.ReminderKey), size_(options.Size),
      scroll_(options.Scroll), available_(options.Available), footer_(options.Footer), logo_(options.Logo),
      labels_(options.Labels ? options.Labels : &NoDiagnosticLabels()),
      swatches_(options.Swatches ? options.Swatches : &NoStripSwatches()), ticks_(options.Ticks),
      ownSettings_(options.Settings ? nullptr
                                    : std::make_unique<SettingsPanel>(
                                          options.Available, options.Footer,
                                          !options.Model ||
                                              options.Model->Settings().DisplayLocation != TrayDisplayLocation::TrayIcons)),
      settings_(options.Settings ? options.Settings : ownSettings_.get()) {
    // If any layer creation throws, Dispose releases the layers already made before rethrowing,
    // because the destructor does not run for an object whose constructor threw.
    try {
        layer_ = std::make_unique<Composition::Layer>(*composition_, &composition_->Root(), 0.0f, 0.0f, Width,
                                                      static_cast<float>(SurfaceHeight()));
        // Only the main page gets the refresh and row layers. The number of row layers is fixed at
        // VisibleRows for the scene's life.
        if (page_ == 0) {
            refreshLayer_ = std::make_unique<Composition::Layer>(*composition_, layer_.get(), 260.0f, 12.0f, 32.0f, 32.0f);
            for (int i = 0; i < size_.VisibleRows; ++i) {
                rowLayers_.push_back(std::make_unique<Composition::Layer>(
                    *composition_, layer_.get(), 4.0f, RowTop + RowHeight * static_cast<float>(i), RowWidth, RowHeight));
            }
        }
    } catch (...) {
        Dispose();
        throw;
    }
}

PopupScene::~PopupScene() { Dispose(); }

// Runs from both the constructor's failure path and the destructor. Child layers and animations
// are released before layer_, the layer they were created under.
void PopupScene::Dispose() noexcept {
    for (auto& thumb : thumbs_) thumb.Dispose();
    updatesThumb_.Dispose();
    pulses_.clear();
    checkingBar_.reset();
    rowLayers_.clear();
    refreshLayer_.reset();
    layer_.reset();
}

// Pages 1, 2 and 5, and any other page, share subPageButtons_.
const std::vector<PopupScene::HitBox>& PopupScene::Buttons() const {
    switch (page_) {
    case 0:
        return mainButtons_;
    case 3:
        return ReminderButtons();
    case 4:
        return GuideButtons();
    default:
        return subPageButtons_;
    }
}

// The largest scroll offset in rows: entries beyond the visible rows on pages 0 and 2, and 0
// elsewhere. Example: 9 main entries with 4 visible rows give 5.
int PopupScene::MaxOffset() const {
    int length = 0;
    if (page_ == 0) length = static_cast<int>(rows_.size());
    else if (page_ == 2) length = static_cast<int>(devices_.size());
    else return 0;
    return std::max(0, length - size_.VisibleRows);
}

// Manage and InstallUpdate belong in the main page's footer, whose top depends on the page height.
// Their y is therefore replaced at lookup with Height - 37. Example: a height of 439 puts them at
// 402.
PopupScene::HitBox PopupScene::Box(const HitBox& box) const {
    if (page_ != 0 || (box.Target.Action != PopupAction::Manage && box.Target.Action != PopupAction::InstallUpdate))
        return box;
    HitBox moved = box;
    moved.Rect.Y = static_cast<float>(size_.Height) - FooterHeight;
    return moved;
}

int PopupScene::Threshold(const DeviceStatus& device) const { return model_->Settings().ThresholdFor(device.Device.Id); }

void PopupScene::Render(const Inputs& inputs) {
    inputs_ = inputs;
    if (page_ == 5) {
        // Another release's notes start at their top.
        const bool available = inputs.Update.Phase == PanelUpdateView::PhaseKind::Available;
        const auto version = available ? inputs.Update.AvailableVersion : std::nullopt;
        if (!available || version != shownVersion_) notesOffset_ = 0;
        shownVersion_ = version;
    }
    rows_.clear();
    hero_.reset();
    heroDisconnected_ = false;
    // Other pages list devices in management order and refresh the settings panel's choices. The
    // main page instead splits the model's plan into online rows, an offline heading and, when
    // expanded, the offline rows.
    if (page_ != 0) {
        devices_ = model_->OrderedForManagement();
        if (HasSettingsModel()) {
            settings_->UpdateTrayChoices(*model_);
            settings_->SyncTaskbarRows(model_->Settings().DisplayLocation != TrayDisplayLocation::TrayIcons,
                                       inputs.TickMs);
        }
    } else {
        const MainPanelPlan plan = model_->BuildMainPanel();
        hero_ = plan.Hero;
        heroDisconnected_ = plan.HeroDisconnected;
        for (const auto& device : plan.OnlineRows) rows_.push_back(MainRowEntry{ device, 0, false });
        if (!plan.OfflineRows.empty()) {
            // The heading entry has no device; it carries the offline count and the expanded flag.
            rows_.push_back(MainRowEntry{ std::nullopt, static_cast<int>(plan.OfflineRows.size()), inputs.OfflineExpanded });
            if (inputs.OfflineExpanded) {
                for (const auto& device : plan.OfflineRows) rows_.push_back(MainRowEntry{ device, 0, false });
            }
        }
        devices_ = model_->PanelDevices();
    }

    reminderDevice_.reset();
    reminderKind_ = ReminderKind::LowBattery;
    // The key is parsed into a device id and a kind, and the device is matched case-insensitively.
    // With no match reminderDevice_ stays empty, and DrawNotice stops after the logo and title.
    if (reminderKey_) {
        const auto [id, kind] = ReminderKeys::Parse(*reminderKey_);
        reminderKind_ = kind;
        for (const auto& device : model_->OrderedDevices()) {
            if (Core::EqualsIgnoreCase(device.Device.Id, id)) {
                reminderDevice_ = device;
                break;
            }
        }
    }

    // Clamped after rows_ and devices_ are rebuilt, because MaxOffset reads their sizes. It must
    // also come before RebuildMainButtons, which maps visible slots through scroll_.
    scroll_ = std::min(scroll_, MaxOffset());
    RebuildMainButtons();
    // Pulses are rebuilt from nothing on each render, so they follow the current charging states
    // and scroll.
    pulses_.clear();
    UpdateCheckingBar();
    Redraw();
    DrawRows();
    DrawRefresh();
    UpdatePulses();
}

// Tab walks this vector in order: diagnostics when a preview is pending, refresh, settings, any
// visible offline toggle, install, manage.
void PopupScene::RebuildMainButtons() {
    mainButtons_.clear();
    if (page_ != 0) return;
    // Covers the same rect as the status text, which it replaces while a preview is pending.
    if (inputs_.PreviewPending) mainButtons_.push_back(Static(PopupAction::OpenDiagnostics, 80, 12, 172, 32));
    mainButtons_.push_back(RefreshBox);
    mainButtons_.push_back(SettingsBox);
    // The offline toggle gets a box only while its heading is in a visible slot; the box's y
    // follows the slot, not the entry.
    for (std::size_t i = 0; i < rowLayers_.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>(scroll_) + i;
        if (index < rows_.size() && rows_[index].IsOfflineToggle()) {
            mainButtons_.push_back(
                Static(PopupAction::ToggleOffline, 4, RowTop + RowHeight * static_cast<float>(i), RowWidth, RowHeight));
        }
    }
    if (inputs_.Update.IsReady) mainButtons_.push_back(Static(PopupAction::InstallUpdate, 6, 0, 254, 37));
    mainButtons_.push_back(ManageBox);
    // Focus survives a render only while its button does.
    const bool kept = std::any_of(mainButtons_.begin(), mainButtons_.end(),
                                  [&](const HitBox& box) { return box.Target == focused_; });
    if (!kept) focused_ = PopupTarget{};
}

// Pulse positions match the DrawCells arguments used for the hero and the rows, so each pulse
// lands on the first unfilled cell.
void PopupScene::UpdatePulses() {
    if (page_ != 0) return;
    if (hero_ && hero_->IsCharging()) AddPulse(*layer_, *hero_, 172, 120, 12, 22, 3, 10);
    for (std::size_t i = 0; i < rowLayers_.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>(scroll_) + i;
        if (index < rows_.size() && rows_[index].Device && rows_[index].Device->IsCharging()) {
            AddPulse(*rowLayers_[i], *rows_[index].Device, 217, 17, 5, 14, 1.5f, 5);
        }
    }
}

// The bar exists only on page 5 with animations on and while the checking look applies. Leaving
// any of those drops it.
void PopupScene::UpdateCheckingBar() {
    if (page_ != 5 || !animations_ || !IsCheckingLook()) {
        checkingBar_.reset();
        return;
    }
    if (checkingBar_) return;  // kept breathing across renders
    checkingBar_ = std::make_unique<Composition::Layer>(*composition_, layer_.get(), 112.0f, 174.0f, 120.0f, 4.0f);
    const Color ink = palette_.Accent;
    checkingBar_->Draw([&](ICanvas& canvas) { canvas.Fill(0, 0, 120, 4, 2, ink); });
    checkingBar_->Breathe();
}

// Nothing is added when animations are off or every cell is filled. Example: 10 cells of width 12
// with 6 filled put the pulse at x = 15 * 6 + 172 = 262, one DIP wider and taller than the cell.
void PopupScene::AddPulse(Composition::Layer& parent, const DeviceStatus& device, float x, float y, float w, float h,
                          float r, int count) {
    const int filled = Presentation::FilledCells(device, count);
    if (!animations_ || filled >= count) return;
    auto pulse = std::make_unique<Composition::Layer>(*composition_, &parent, (w + 3) * static_cast<float>(filled) + x,
                                                      y, w + 1, h + 1);
    const Color ink = palette_.Charging;
    pulse->Draw([&](ICanvas& canvas) { canvas.Fill(0, 0, w, h, r, ink); });
    pulse->Breathe();
    pulses_.push_back(std::move(pulse));
}

void PopupScene::Redraw() {
    DrawFrame();
    if (page_ == 5) DrawUpdatesSwitchThumb();
}

void PopupScene::DrawFrame() {
    layer_->Draw([&](ICanvas& canvas) {
        if (IsNotice()) DrawNotice(canvas);
        else if (page_ == 0) DrawMain(canvas);
        else if (IsSubPage()) DrawSubPage(canvas);
    });
}

void PopupScene::Open() {
    if (!animations_) return;
    if (IsNotice()) {
        composition_->Root().SlideIn(368);
    } else {
        composition_->Root().Open(0, false);
        for (std::size_t i = 0; i < rowLayers_.size(); ++i) rowLayers_[i]->Open(0.04 + 0.025 * static_cast<double>(i), true);
    }
    Commit();
}

void PopupScene::Close() {
    composition_->Root().Close();
    Commit();
}

// Only the main page has a refresh layer, so this does nothing on other pages.
void PopupScene::Spin() {
    if (!animations_ || !refreshLayer_) return;
    refreshLayer_->Spin(16);
    Commit();
}

void PopupScene::Commit() { composition_->Commit(); }

// The first box in button order whose placed rect holds the point wins. An empty PopupTarget means
// nothing was hit.
PopupTarget PopupScene::Hit(float x, float y) const {
    for (const auto& box : Buttons()) {
        const HitBox placed = Box(box);
        if (Contains(placed.Rect, x, y)) return placed.Target;
    }
    return PopupTarget{};
}

// Returns the placed rect, so footer boxes report their moved y.
std::optional<PanelRect> PopupScene::TargetRect(const PopupTarget& target) const {
    for (const auto& box : Buttons()) {
        if (box.Target == target) return Box(box).Rect;
    }
    return std::nullopt;
}

// The row index comes from y inside the visible rows on pages 0 and 2, and is -1 elsewhere. A
// press change sets pressed to the hit on down and clears it on up; a negative x with no press
// change clears it too. When nothing changed the method returns without drawing or committing.
void PopupScene::Pointer(float x, float y, bool pressChanged, bool down) {
    const PopupTarget hit = Hit(x, y);
    int row = -1;
    if (page_ == 0 || page_ == 2) {
        const float height = page_ == 2 ? DevicesRowHeight : RowHeight;
        const float top = page_ == 2 ? DevicesRowTop : RowTop;
        if (x >= 4 && x < 340 && y >= top && y < top + static_cast<float>(size_.VisibleRows) * height) {
            row = static_cast<int>((y - top) / height);
        }
    }
    PopupTarget pressed = pressed_;
    if (pressChanged) pressed = down ? hit : PopupTarget{};
    else if (x < 0) pressed = PopupTarget{};

    const bool changed = hovered_ != hit || pressed_ != pressed;
    if (!changed && row == hoveredRow_) return;
    const PopupAction oldHover = hovered_.Action;
    const PopupAction oldPress = pressed_.Action;
    const int oldRow = hoveredRow_;
    hovered_ = hit;
    pressed_ = pressed;
    hoveredRow_ = row;

    // Sub-pages redraw the frame on every call that gets this far, even when only the row changed.
    if (changed || IsSubPage()) DrawFrame();
    if (oldHover == PopupAction::Refresh || hit.Action == PopupAction::Refresh) DrawRefresh();
    if (page_ == 0) {
        // The offline heading shows hover and press of its button, not only of its row.
        const bool offline = changed && (oldHover == PopupAction::ToggleOffline || oldPress == PopupAction::ToggleOffline ||
                                         hit.Action == PopupAction::ToggleOffline ||
                                         pressed.Action == PopupAction::ToggleOffline);
        // Besides the heading case, only the slot the pointer left and the slot it entered are
        // redrawn.
        for (int i = 0; i < static_cast<int>(rowLayers_.size()); ++i) {
            const std::size_t index = static_cast<std::size_t>(scroll_ + i);
            const bool heading = index < rows_.size() && rows_[index].IsOfflineToggle();
            if ((row != oldRow && (i == oldRow || i == row)) || (offline && heading)) DrawRow(i);
        }
    }
    Commit();
}

void PopupScene::ClearPointerState() {
    hovered_ = PopupTarget{};
    pressed_ = PopupTarget{};
    hoveredRow_ = -1;
}

void PopupScene::Tab(bool backwards) {
    const auto& buttons = Buttons();
    if (buttons.empty()) return;
    const int n = static_cast<int>(buttons.size());
    int index = -1;
    for (int i = 0; i < n; ++i) {
        if (buttons[static_cast<std::size_t>(i)].Target == focused_) {
            index = i;
            break;
        }
    }
    // Wraps both ways. With no focus, forward gives (n - 1 + 1) % n = 0 and backward gives (n - 1)
    // % n, the last button. Example: n = 5 with focus at 4 going forward gives (5 + 4 + 1) % 5 =
    // 0.
    const int next = (((index < 0 && backwards) ? n : n + index) + (backwards ? -1 : 1)) % n;
    focused_ = buttons[static_cast<std::size_t>(next)].Target;
    DrawFrame();
    // Rows are redrawn too, because the offline heading draws its own focus ring.
    if (page_ == 0) DrawRows();
    Commit();
}

float PopupScene::DisplayHeight() const noexcept {
    return HasSettingsModel() ? settings_->ContentHeight() : static_cast<float>(size_.Height);
}

int PopupScene::SurfaceHeight() const noexcept {
    // With a settings panel the surface uses its largest base height plus 204, not the current
    // content height that DisplayHeight reports.
    return HasSettingsModel() ? settings_->MaxBaseHeight() + 204 : size_.Height;  // room for six options
}

// The settings panel scrolls itself. The updates page moves the notes by 28 DIP per row within [0,
// notesMaximum_] and counts only a move of half a DIP or more. Other pages move scroll_, widened
// to long long so a huge row count cannot overflow before the clamp. Returns whether anything
// moved; nothing is redrawn here.
bool PopupScene::Scroll(int rows) {
    if (HasSettingsModel()) return settings_->Scroll(rows);
    if (page_ == 5) {
        if (notesMaximum_ <= 0) return false;
        const float old = notesOffset_;
        notesOffset_ = std::clamp(old + 28.0f * static_cast<float>(rows), 0.0f, notesMaximum_);
        return std::abs(notesOffset_ - old) >= 0.5f;
    }
    const int old = scroll_;
    const long long moved = static_cast<long long>(scroll_) + rows;
    scroll_ = static_cast<int>(std::clamp<long long>(moved, 0, MaxOffset()));
    return scroll_ != old;
}

void PopupScene::DrawRows() {
    for (int i = 0; i < static_cast<int>(rowLayers_.size()); ++i) DrawRow(i);
}

// Slots past the last entry still get a Draw call that paints nothing.
void PopupScene::DrawRow(int index) {
    if (index < 0 || index >= static_cast<int>(rowLayers_.size())) return;
    const std::size_t entry = static_cast<std::size_t>(scroll_ + index);
    rowLayers_[static_cast<std::size_t>(index)]->Draw([&](ICanvas& canvas) {
        if (entry >= rows_.size()) return;
        if (rows_[entry].Device) DrawDeviceRow(canvas, *rows_[entry].Device, index);
        else DrawOfflineRow(canvas, rows_[entry], index);
    });
}

void PopupScene::DrawRefresh() {
    if (!refreshLayer_) return;
    const Color ink = hovered_.Action == PopupAction::Refresh ? palette_.Ink : palette_.Secondary;
    refreshLayer_->Draw([&](ICanvas& canvas) {
        canvas.Arc(16, 16, 5.5f, 0, 7 * std::numbers::pi_v<float> / 4, ink, 1.4f);
        canvas.Line(20.2f, 9.8f, 20.2f, 12.4f, ink, 1.4f);
        canvas.Line(20.2f, 12.4f, 17.6f, 12.4f, ink, 1.4f);
    });
}

// Alert tones use their status colour, idle is muted, and every other tone uses ink.
Color PopupScene::NumberColor(BatteryTone tone) const {
    if (IsAlert(tone)) return palette_.Status(tone);
    return tone == BatteryTone::Idle ? palette_.Muted : palette_.Ink;
}

// Order of precedence: a pending preview, then a non-empty diagnostics label, then a non-empty
// settings error, then the last-updated text.
std::string PopupScene::StatusLine() const {
    if (inputs_.PreviewPending) return "查看诊断报告";
    // An exported report says so in the sub-pages' footer, not here.
    if (inputs_.DiagnosticsStatus != 2) {
        std::string label = labels_->Label(inputs_.DiagnosticsStatus);
        if (!label.empty()) return label;
    }
    if (inputs_.SettingsError && !inputs_.SettingsError->empty()) return *inputs_.SettingsError;
    return Presentation::Updated(model_->LastUpdated(), inputs_.Now, inputs_.Refreshing, model_->ScanFailed());
}

void PopupScene::DrawMain(ICanvas& canvas) {
    const auto h = static_cast<float>(size_.Height);
    if (!logo_.empty()) Glyphs::PanelLogo(canvas, logo_, 15, 18);
    canvas.Text("Tovra", 40, 12, 38, 32, 14, palette_.Ink, SemiBold, false, Leading, false);
    for (const auto& box : mainButtons_) {
        if (box.Target.Action != PopupAction::ToggleOffline) ButtonBackground(canvas, Box(box), 5);
    }
    canvas.Text(StatusLine(), 80, 12, 172, 32, 12, inputs_.PreviewPending ? palette_.Accent : palette_.Muted, Normal,
                false, Trailing, true);
    Glyphs::SettingsGear(canvas, 316, 28, hovered_.Action == PopupAction::Settings ? palette_.Ink : palette_.Secondary,
                         1, 1.3f);
    if (hero_) {
        DrawHero(canvas, *hero_, heroDisconnected_);
    } else {
        canvas.Text("未找到支持的设备", 16, 60, 312, 46, 14, palette_.Secondary, Normal, false, Centred, false);
    }
    // The half-DIP offset centres a 1 DIP line on a pixel row at scale 1.
    const float divider = h - FooterHeight + 0.5f;
    canvas.Line(0, divider, Width, divider, palette_.Border, 1);
    canvas.Text("管理设备", 268, h - 36, 64, 34, 12, palette_.Accent, Normal, false, Centred, false);
    if (inputs_.Update.IsReady && inputs_.Update.AvailableVersion) {
        canvas.Dot(19, h - FooterHeight + 18.5f, 3, palette_.Accent);
        canvas.Text("新版 v" + *inputs_.Update.AvailableVersion + " 已就绪 · 点此重启升级", 28, h - 36, 228, 34, 12,
                    palette_.Accent, Normal, false, Leading, true);
    }
    // The thumb length is the visible share of the track, at least 10 DIP. Its y maps scroll
    // 0..maxOffset onto the track starting at 206. Example: 4 row layers and 10 entries give a
    // track of 184 and a thumb of 73.6; at scroll 3 of 6, y = 55.2 + 206 = 261.2.
    const int maxOffset = MaxOffset();
    if (maxOffset > 0 && !rowLayers_.empty()) {
        const auto n = static_cast<float>(rowLayers_.size());
        const float track = n * RowHeight - 8;
        const float thumb = std::max(10.0f, n * track / static_cast<float>(rows_.size()));
        const float y = (track - thumb) * static_cast<float>(scroll_) / static_cast<float>(maxOffset) + 206;
        canvas.Fill(339, y, 2, thumb, 1, WithAlpha(palette_.Muted, 0x96));
    }
}

// A disconnected hero moves its name and chip up by 9 to make room for the extra line at y 86, and
// switches to muted colours.
void PopupScene::DrawHero(ICanvas& canvas, const DeviceStatus& hero, bool disconnected) {
    canvas.Fill(8, 52, 328, 144, 7, palette_.Layer);
    canvas.Stroke(8.5f, 52.5f, 327, 143, 6.5f, palette_.LayerStroke, 1);
    Glyphs::BrandTile(canvas, DeviceBrandResolver::Resolve(hero.Device), 23, 67, 36,
                      disconnected ? palette_.Chip : palette_.AccentSoft, disconnected ? palette_.Muted : palette_.Accent);
    const float w = canvas.Text(model_->Name(hero.Device), 69, disconnected ? 65.0f : 74.0f, 210, 22, 14,
                                disconnected ? palette_.Secondary : palette_.Ink, SemiBold, false, Leading, true);
    // The chip follows the measured name width, capped at the 210 DIP name box, with 6 DIP between
    // them.
    const float chipX = std::min(210.0f, w) + 75;
    const float chipY = disconnected ? 68.0f : 77.0f;
    canvas.Fill(chipX, chipY, 34, 16, 4, palette_.Chip);
    canvas.Text(Presentation::Connection(hero.Device), chipX, chipY, 34, 16, 10.5f, palette_.Secondary, SemiBold, false,
                Centred, false);
    if (disconnected) canvas.Text("已断开", 69, 86, 80, 18, 11.5f, palette_.Muted, Normal, false, Leading, false);
    const int threshold = Threshold(hero);
    const BatteryTone tone = Presentation::Tone(hero, threshold);
    DrawNumber(canvas, hero, 23, 109, 145, 52, 44, 18, 24, NumberColor(tone), false);
    DrawCells(canvas, hero, 172, 120, 12, 22, 3, 10);
    canvas.Dot(26, 172, 3, palette_.Status(tone));
    canvas.Text(Presentation::Status(hero, threshold, model_->Runtime(hero, inputs_.Now), false), 35, 162, 284, 22, 12,
                IsAlert(tone) ? palette_.Status(tone) : palette_.Secondary, Normal, false, Leading, true);
}

// The idle tone mutes the name and brand glyph; alert tones colour the status line.
void PopupScene::DrawDeviceRow(ICanvas& canvas, const DeviceStatus& device, int index) {
    if (index == hoveredRow_) canvas.Fill(0, 0, RowWidth, RowHeight, 6, palette_.Hover);
    const int threshold = Threshold(device);
    const BatteryTone tone = Presentation::Tone(device, threshold);
    const bool idle = tone == BatteryTone::Idle;
    Glyphs::BrandTile(canvas, DeviceBrandResolver::Resolve(device.Device), 12, 8, 32, palette_.Chip,
                      idle ? palette_.Muted : palette_.Ink);
    canvas.Text(model_->Name(device.Device), 56, 5, 153, 19, 13.5f, idle ? palette_.Muted : palette_.Ink, Normal, false,
                Leading, true);
    canvas.Text(Presentation::Status(device, threshold, model_->Runtime(device, inputs_.Now), true), 56, 23, 155, 19, 12,
                IsAlert(tone) ? palette_.Status(tone) : palette_.Muted, Normal, false, Leading, true);
    DrawCells(canvas, device, 217, 17, 5, 14, 1.5f, 5);
    DrawNumber(canvas, device, 260, 7, 64, 34, 20, 12, 11, NumberColor(tone), true);
}

// The background shows while the toggle button is hovered even when hoveredRow_ points at another
// slot, and it uses the press colour while the toggle is pressed.
void PopupScene::DrawOfflineRow(ICanvas& canvas, const MainRowEntry& entry, int index) {
    if (index == hoveredRow_ || hovered_.Action == PopupAction::ToggleOffline) {
        canvas.Fill(0, 0, RowWidth, RowHeight, 6,
                    pressed_.Action == PopupAction::ToggleOffline ? palette_.Press : palette_.Hover);
    }
    if (focused_.Action == PopupAction::ToggleOffline) canvas.Stroke(0.5f, 0.5f, 335, 47, 5.5f, palette_.Accent, 1);
    canvas.Line(12, 0.5f, 324, 0.5f, palette_.Border, 1);
    canvas.Text("离线设备（" + std::to_string(entry.OfflineCount) + "）", 14, 0, 240, 48, 12.5f, palette_.Muted, SemiBold,
                false, Leading, false);
    PanelControls::DrawChevron(canvas, palette_, 316, 24, entry.OfflineExpanded ? 1.0f : 0.0f);
}

// Lays out an optional approximation mark, the number and a percent sign in one row. Right
// aligned, the group is shifted so it ends at x + width, but never starts left of x. The mark
// needs an estimated reading with a percentage. Without a percentage the empty value text is drawn
// with no percent sign.
void PopupScene::DrawNumber(ICanvas& canvas, const DeviceStatus& device, float x, float y, float width, float height,
                            float numberSize, float percentSize, float approxSize, Color color, bool rightAligned) {
    const auto percentage = device.Percentage();
    const std::string number = percentage ? std::to_string(*percentage) : Presentation::EmptyValue(device);
    const bool estimated = percentage && device.Last && device.Last->IsEstimated;
    const std::string approx = estimated ? "≈" : "";
    const float a = approx.empty() ? 0 : canvas.Measure(approx, approxSize, Medium, false) + 2;
    const float n = canvas.Measure(number, numberSize, SemiBold, true);
    const float p = percentage ? canvas.Measure("%", percentSize, SemiBold, false) + 2 : 0;
    const float shift = rightAligned ? std::max(0.0f, width - a - (n + 1) - p) : 0;
    if (!approx.empty()) {
        canvas.Text(approx, x + shift, y + (rightAligned ? 2.0f : 0.0f), a, height, approxSize, palette_.Muted, Medium,
                    false, Leading, false);
    }
    canvas.Text(number, x + shift + a, y, n + 1, height, numberSize, color, SemiBold, true, Leading, false);
    if (percentage) {
        canvas.Text("%", x + shift + a + n + 1, y + (rightAligned ? 3.0f : 8.0f), p, height, percentSize, color, SemiBold,
                    false, Leading, false);
    }
}

// Cells are w wide with 3 DIP between them. For a charging device the first unfilled cell is left
// to the pulse layer, or drawn at reduced alpha when animations are off.
void PopupScene::DrawCells(ICanvas& canvas, const DeviceStatus& device, float x, float y, float w, float h, float r,
                           int count) {
    const int filled = Presentation::FilledCells(device, count);
    const Color ink = palette_.Status(Presentation::Tone(device, Threshold(device)));
    for (int j = 0; j < count; ++j) {
        const float cx = x + static_cast<float>(j) * (w + 3);
        if (j < filled) {
            canvas.Fill(cx, y, w, h, r, ink);
        } else if (j == filled && device.IsCharging()) {
            // With animations the pulse layer breathes over this cell.
            if (!animations_) canvas.Fill(cx, y, w, h, r, WithAlpha(ink, 0x8C));
        } else {
            canvas.Fill(cx, y, w, h, r, palette_.Empty);
        }
    }
}

// The hover fill shows only for the hovered target, in the press colour when that target is also
// pressed. Focus adds an accent ring inset by half a DIP.
void PopupScene::ButtonBackground(ICanvas& canvas, const HitBox& box, float radius) {
    const PanelRect& r = box.Rect;
    if (box.Target == hovered_) {
        canvas.Fill(r.X, r.Y, r.Width, r.Height, radius, box.Target == pressed_ ? palette_.Press : palette_.Hover);
    }
    if (box.Target == focused_) {
        canvas.Stroke(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1, radius - 0.5f, palette_.Accent, 1);
    }
}

void PopupScene::DrawNoticeButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary) {
    DrawButton(canvas, box, label, primary, Normal);
}

// Primary buttons fill with the accent; the others get a card fill and stroke. Hover and focus are
// drawn over the base fill, and the label goes on top.
void PopupScene::DrawButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary,
                            int primaryWeight) {
    const PanelRect& r = box.Rect;
    canvas.Fill(r.X, r.Y, r.Width, r.Height, 5, primary ? palette_.Accent : palette_.Card);
    if (!primary) canvas.Stroke(r.X + 0.5f, r.Y + 0.5f, r.Width - 1, r.Height - 1, 4.5f, palette_.CardStroke, 1);
    ButtonBackground(canvas, box, 5);
    canvas.Text(label, r.X, r.Y, r.Width, r.Height, 13, primary ? palette_.ButtonText : palette_.Ink,
                primary ? primaryWeight : Normal, false, Centred, false);
}

void PopupScene::DrawNotice(ICanvas& canvas) {
    if (!logo_.empty()) Glyphs::PanelLogo(canvas, logo_, 14, 15);
    canvas.Text("Tovra", 40, 12, 220, 24, 12, palette_.Secondary, Normal, false, Leading, false);
    if (page_ == 4) {
        canvas.Text("Tovra在这里。", 16, 40, 312, 22, 14, palette_.Ink, SemiBold, false, Leading, false);
        canvas.Text("把图标拖到时钟旁，就能一直看到电量", 16, 63, 312, 21, 13, palette_.Secondary, Normal, false, Leading,
                    false);
        DrawNoticeButton(canvas, GuideButtons()[0], "打开任务栏设置", false);
        DrawNoticeButton(canvas, GuideButtons()[1], "知道了", true);
        return;
    }
    if (!reminderDevice_) return;
    const DeviceStatus& device = *reminderDevice_;
    // Predicted reminders use the warning colour, full-charge ones the charging colour, and any
    // other kind the low colour.
    const Color kind = reminderKind_ == ReminderKind::Predicted    ? palette_.Warning
                       : reminderKind_ == ReminderKind::FullCharge ? palette_.Charging
                                                                   : palette_.Low;
    Glyphs::BrandTile(canvas, DeviceBrandResolver::Resolve(device.Device), 14, 46, 36, WithAlpha(kind, 0x24), kind);
    const TextParts parts = Presentation::ReminderParts(reminderKind_, device, model_->Runtime(device, inputs_.Now));
    canvas.Text(parts.Headline, 62, 44, 269, 21, 14, palette_.Ink, SemiBold, false, Leading, true);
    canvas.NameWithSuffix(model_->Name(device.Device), parts.Detail, 62, 64, 268, 20, 13, palette_.Secondary, Normal);
    DrawNoticeButton(canvas, ReminderButtons()[0], "1 小时后提醒", false);
    DrawNoticeButton(canvas, ReminderButtons()[1], "知道了", true);
}

// The table is indexed by the action's underlying value, so its order has to follow PopupAction's
// values. Values past the table print as their number.
std::string ToString(PopupAction action) {
    static constexpr std::array<const char*, 39> Names{
        "None", "Refresh", "Settings", "Manage", "Later", "Dismiss", "Close", "Back", "ExpandSetting", "TrayMode",
        "Threshold", "PollInterval", "GameSilent", "Autostart", "AutoUpdate", "ShowBluetooth", "RuntimeEstimate",
        "Diagnostics", "Updates", "Rename", "TrayToggle", "Visibility", "Remove", "TaskbarSettings", "OpenDiagnostics",
        "CopyAndFeedback", "ToggleOffline", "Redetect", "CheckUpdatesAgain", "InstallUpdate", "OpenReleasePage",
        "CancelUpdate", "DisplayLocation", "TaskbarStyle", "TaskbarColor", "Theme", "GameEntryReminder",
        "FullChargeReminder", "DeviceThreshold" };
    const auto index = static_cast<std::size_t>(action);
    return index < Names.size() ? Names[index] : std::to_string(static_cast<int>(action));
}

// An absent device id prints as empty text.
std::string ToString(const PopupTarget& target) {
    return "PopupTarget { Action = " + ToString(target.Action) + ", Value = " + std::to_string(target.Value) +
           ", DeviceId = " + target.DeviceId.value_or("") + " }";
}

}  // namespace Tovra::Tray
