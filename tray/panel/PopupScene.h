#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Time.h"
#include "tray/drawing/Color.h"
#include "tray/drawing/Composition.h"
#include "tray/drawing/Geometry.h"
#include "tray/model/DeviceStatus.h"
#include "tray/model/ReminderKeys.h"
#include "tray/panel/PanelControls.h"
#include "tray/panel/PanelFeeds.h"
#include "tray/panel/PanelGeometry.h"
#include "tray/panel/PopupTarget.h"

namespace Tovra::Tray {

class TrayModel;
class SettingsPanel;

// One page of the pop-up panel (344 DIP wide, DIP coordinates, y down): its layers, hit boxes,
// rows, hover, press and keyboard focus, and scroll offset. It draws the main page and the two
// notices; the sub-pages (settings, devices, updates) draw into the same layer and hit boxes.
// The panel window builds one scene per page and size and hands it every input. UI thread only;
// drawing and layer failures propagate from the composition.
class PopupScene {
public:
    static constexpr float Width = 344;

    struct HitBox {
        PopupTarget Target{};
        PanelRect Rect{};
        PopupAction Action() const noexcept { return Target.Action; }
        bool operator==(const HitBox&) const = default;
    };

    // A row under the hero: a device, or (no device) the heading of the offline group.
    struct MainRowEntry {
        std::optional<DeviceStatus> Device{};
        int OfflineCount = 0;
        bool OfflineExpanded = false;
        bool IsOfflineToggle() const noexcept { return !Device; }
        bool operator==(const MainRowEntry&) const = default;
    };

    struct Options {
        Tray::Composition* Composition = nullptr;  // must outlive the scene
        Tray::Palette Palette{};
        bool Animations = false;
        TrayModel* Model = nullptr;  // must outlive the scene
        int Page = 0;
        std::optional<std::string> ReminderKey{};
        PanelSize Size{};
        int Scroll = 0;
        int Available = 0;
        bool Footer = false;
        std::span<const std::uint8_t> Logo{};  // the panel logo's pixels (Glyphs::LogoBytes); none draws no logo
        const IDiagnosticLabels* Labels = &NoDiagnosticLabels();
        // The settings page's geometry and open lists; none: the scene keeps its own.
        SettingsPanel* Settings = nullptr;  // must outlive the scene
        const IStripSwatches* Swatches = &NoStripSwatches();
        // The clock the switch thumbs slide by, read when a thumb moves; none: the last render's.
        std::function<std::int64_t()> Ticks{};
    };

    // What the panel passes on every render.
    struct Inputs {
        Core::DateTimeOffset Now{};
        bool Refreshing = false;  // a poll is running
        std::optional<std::string> SettingsError{};
        std::optional<std::string> EditingDeviceId{};  // the device whose name is being edited
        int DiagnosticsStatus = 0;
        bool PreviewPending = false;  // a diagnostic report waits to be looked at
        bool OfflineExpanded = false;
        PanelUpdateView Update = PanelUpdateView::Idle();
        std::optional<std::string> FallbackReason{};
        bool TaskbarPrefersDark = true;
        std::int64_t TickMs = 0;  // the clock the switch thumbs slide by
    };

    // A footer link: its text and what it asks for.
    struct Link {
        std::string_view Label;
        PopupAction Action = PopupAction::None;
    };

    // Builds the scene layer (and on the main page the refresh button and row layers).
    explicit PopupScene(const Options& options);
    ~PopupScene();
    PopupScene(const PopupScene&) = delete;
    PopupScene& operator=(const PopupScene&) = delete;

    // Rebuilds rows, hit boxes, pulses and every drawing from the model.
    void Render(const Inputs& inputs);
    void Open();
    void Close();
    // One turn of the refresh button, when the user asked for a refresh.
    void Spin();

    PopupTarget Hit(float x, float y) const;
    std::optional<PanelRect> TargetRect(const PopupTarget& target) const;
    // pressChanged with down: a button went down; without: it came up. x < 0: the pointer left.
    void Pointer(float x, float y, bool pressChanged, bool down);
    void Tab(bool backwards);
    bool Scroll(int rows);
    void Redraw();
    void DrawFrame();
    void DrawRow(int index);
    // A scene turned back to while it slid out: no hover or press left over.
    void ClearPointerState();
    void Dispose() noexcept;

    int Page() const noexcept { return page_; }
    const PanelSize& Size() const noexcept { return size_; }
    bool Footer() const noexcept { return footer_; }
    int Available() const noexcept { return available_; }
    int ScrollOffset() const noexcept { return scroll_; }
    const std::optional<std::string>& ReminderKey() const noexcept { return reminderKey_; }
    bool IsNotice() const noexcept { return page_ == 3 || page_ == 4; }
    bool IsSubPage() const noexcept { return page_ == 1 || page_ == 2 || page_ == 5; }
    // The hit boxes in force, before Box.
    const std::vector<HitBox>& Buttons() const;
    int MaxOffset() const;
    // The settings page grows and shrinks with its open list; the drawing surface is sized once
    // for the tallest the page can get.
    float DisplayHeight() const noexcept;
    int SurfaceHeight() const noexcept;
    bool HasSettingsModel() const noexcept { return page_ == 1; }
    // A footer box (Manage, InstallUpdate) moved to the bottom of the main page.
    HitBox Box(const HitBox& box) const;
    int Threshold(const DeviceStatus& device) const;
    const std::vector<MainRowEntry>& Rows() const noexcept { return rows_; }
    const PopupTarget& Hovered() const noexcept { return hovered_; }
    const PopupTarget& Pressed() const noexcept { return pressed_; }
    const PopupTarget& Focused() const noexcept { return focused_; }
    int HoveredRow() const noexcept { return hoveredRow_; }
    Composition::Layer& Layer() { return *layer_; }
    // The updates page's release notes: their scroll offset in DIP and how far they can scroll
    // (set by the page's drawing once it knows the notes' height).
    float NotesOffset() const noexcept { return notesOffset_; }
    float NotesMaximum() const noexcept { return notesMaximum_; }
    void SetNotesMaximum(float maximum) noexcept { notesMaximum_ = maximum > 0 ? maximum : 0; }

    // Shared drawing of every page.
    void DrawNumber(ICanvas& canvas, const DeviceStatus& device, float x, float y, float width, float height,
                    float numberSize, float percentSize, float approxSize, Color color, bool rightAligned);
    void DrawCells(ICanvas& canvas, const DeviceStatus& device, float x, float y, float w, float h, float r, int count);
    void ButtonBackground(ICanvas& canvas, const HitBox& box, float radius);
    void DrawNoticeButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary);

    // The sub-pages (settings, devices, updates): header with the back button, then the body.
    void DrawSubPage(ICanvas& canvas);
    void DrawSettingsPage(ICanvas& canvas);
    void DrawSettingChoices(ICanvas& canvas, int row);
    // corners: -1 rounds the top corners, 1 the bottom ones, 0 none.
    void DrawSettingBackground(ICanvas& canvas, const HitBox& box, int corners);
    bool IsSelected(const PopupTarget& target) const;
    // Opens or closes the row's list, keeping the selected option in view.
    bool ToggleSetting(int row, std::int64_t now);
    SettingsPanel& SettingsGeometry() noexcept { return *settings_; }
    void DrawDevicesPage(ICanvas& canvas);
    void DrawDevice(ICanvas& canvas, int index, const DeviceStatus& device);
    static void DrawEye(ICanvas& canvas, float cx, float cy, bool hidden, Color color);
    // The top of the devices page's footer band.
    int DevicesFooter() const;
    void DrawDiagnosticReportFooter(ICanvas& canvas, float top, std::string_view status, std::string_view second,
                                    std::span<const Link> links);
    // Returns the row's left edge.
    float DrawLinksRight(ICanvas& canvas, float right, float top, float height, float gap, std::span<const Link> links);
    void DrawLink(ICanvas& canvas, const HitBox& box, std::string_view label);

    // The updates page: the client's state in one of six looks, the automatic-update row and the
    // page's buttons. Its height comes from PanelLayout::Size (taller with an available update).
    void DrawUpdatesPage(ICanvas& canvas);
    void DrawUpdateAvailable(ICanvas& canvas, const std::string& version);
    PanelRect UpdatesAutoUpdateRect() const;
    static PanelRect UpdatesAutoUpdateSwitchRect(const PanelRect& row);
    void DrawUpdatesAutoUpdateRow(ICanvas& canvas);
    // Places the automatic-update switch's sliding thumb; Redraw calls it after each frame of page 5.
    void DrawUpdatesSwitchThumb();
    void DrawActionButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary);
    static void DrawUpdateArrowGlyph(ICanvas& canvas, float cx, float cy, Color color, bool down);
    const PanelControls::SwitchThumb& UpdatesThumb() const noexcept { return updatesThumb_; }

private:
    // Now on the thumbs' clock: a thumb moved by a redraw starts where it stands, not where it
    // stood at the last render.
    std::int64_t ThumbTick() const { return ticks_ ? ticks_() : inputs_.TickMs; }
    void RebuildMainButtons();
    void UpdatePulses();
    void UpdateCheckingBar();
    void AddPulse(Composition::Layer& parent, const DeviceStatus& device, float x, float y, float w, float h, float r,
                  int count);
    void DrawMain(ICanvas& canvas);
    void DrawHero(ICanvas& canvas, const DeviceStatus& hero, bool disconnected);
    void DrawNotice(ICanvas& canvas);
    // The filled button of the notices and the updates page; primaryWeight: the primary label's weight.
    void DrawButton(ICanvas& canvas, const HitBox& box, std::string_view label, bool primary, int primaryWeight);
    bool IsCheckingLook() const noexcept;
    void DrawUpdateStatus(ICanvas& canvas);
    void DrawUpdateProgress(ICanvas& canvas);
    void DrawReleaseNotes(ICanvas& canvas, float top, float viewport);
    void DrawRefresh();
    void DrawRows();
    void DrawDeviceRow(ICanvas& canvas, const DeviceStatus& device, int index);
    void DrawOfflineRow(ICanvas& canvas, const MainRowEntry& entry, int index);
    Color NumberColor(BatteryTone tone) const;
    void AddBox(const HitBox& box) { subPageButtons_.push_back(box); }
    bool HasBox(const PopupTarget& target) const;
    void FocusFixUp();
    std::string StatusLine() const;
    void Commit();

    Composition* composition_;
    Palette palette_;
    bool animations_;
    TrayModel* model_;
    int page_;
    std::optional<std::string> reminderKey_;
    PanelSize size_;
    int scroll_;
    int available_;
    bool footer_;
    std::span<const std::uint8_t> logo_;
    const IDiagnosticLabels* labels_;
    const IStripSwatches* swatches_;
    std::function<std::int64_t()> ticks_;
    std::unique_ptr<SettingsPanel> ownSettings_;
    SettingsPanel* settings_;

    std::unique_ptr<Composition::Layer> layer_;
    std::unique_ptr<Composition::Layer> refreshLayer_;
    std::vector<std::unique_ptr<Composition::Layer>> rowLayers_;
    std::vector<std::unique_ptr<Composition::Layer>> pulses_;
    std::unique_ptr<Composition::Layer> checkingBar_;  // the updates page's breathing bar while it checks
    std::array<PanelControls::SwitchThumb, 3> thumbs_{};  // settings rows 5, 8 and 9
    PanelControls::SwitchThumb updatesThumb_{};

    std::vector<HitBox> mainButtons_;
    std::vector<HitBox> subPageButtons_;
    Inputs inputs_{};
    std::vector<DeviceStatus> devices_;
    std::optional<DeviceStatus> hero_{};
    bool heroDisconnected_ = false;
    std::vector<MainRowEntry> rows_;
    std::optional<DeviceStatus> reminderDevice_{};
    ReminderKind reminderKind_ = ReminderKind::LowBattery;

    std::optional<std::string> shownVersion_{};  // of the release whose notes the updates page shows
    float notesOffset_ = 0, notesMaximum_ = 0;

    PopupTarget hovered_{}, pressed_{}, focused_{};
    int hoveredRow_ = -1;
};

}  // namespace Tovra::Tray
