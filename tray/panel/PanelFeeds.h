#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tray/drawing/Color.h"
#include "tray/update/UpdateViewState.h"

// What the panel shows of its neighbours: the diagnostic export, the update client and the
// taskbar strip. Each comes through a small seam whose default shows nothing, so that the panel
// works before, and without, the component that fills it.
namespace Tovra::Tray {

// The status line's label of a diagnostic export status 0 to 6; empty shows none.
class IDiagnosticLabels {
public:
    virtual ~IDiagnosticLabels() = default;
    virtual std::string Label(int status) const = 0;
};
const IDiagnosticLabels& NoDiagnosticLabels();

// The update client's state as far as the panel draws it. Idle() is the state before any check.
struct PanelUpdateView {
    enum class PhaseKind : int { Idle = 0, Checking = 1, UpToDate = 2, Available = 3, Downloading = 4, Verifying = 5,
                                 Error = 6 };
    PhaseKind Phase = PhaseKind::Idle;
    std::optional<std::string> AvailableVersion{};  // of the release found, when one was
    bool IsReady = false;  // a verified installer waits: the main page offers the restart
    std::string VersionLabel{};
    bool Installed = false;
    // What the updates page shows of the release and the running task.
    UpdateViewState::NoteList Notes{};  // none: no notes (the page lays out nothing)
    std::optional<UpdateProgress> Progress{};
    std::optional<std::string> ErrorMessage{};
    std::int64_t InstallerSize = 0;  // bytes; 0 while no release is known

    static PanelUpdateView Idle() { return {}; }
    bool operator==(const PanelUpdateView&) const = default;
};

// The three inks the settings page shows beside each taskbar colour scheme.
class IStripSwatches {
public:
    virtual ~IStripSwatches() = default;
    // scheme: the TaskbarStripColorScheme value; lightInk: the taskbar prefers light inks.
    virtual std::optional<std::array<Color, 3>> PreviewSwatches(int scheme, bool lightInk) const = 0;
};
const IStripSwatches& NoStripSwatches();
// The strip's own palette.
const IStripSwatches& TaskbarStripSwatches();

}  // namespace Tovra::Tray
