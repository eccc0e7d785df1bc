/*
 * Copies the update client's view state into the panel's view record field by field, writing the
 * found release's version as text.
 */
#include "tray/panel/UpdatePanelFeed.h"

namespace Tovra::Tray::UpdatePanelFeed {

PanelUpdateView From(const UpdateViewState& state) {
    PanelUpdateView view;
    // Phase is converted through its integer value, so both enumerations must keep the same
    // numbering.
    view.Phase = static_cast<PanelUpdateView::PhaseKind>(static_cast<int>(state.Phase));
    if (state.Available) {
        view.AvailableVersion = state.Available->Version.ToString();
        view.InstallerSize = state.Available->Installer.Size;
    }
    view.IsReady = state.IsReady();
    view.VersionLabel = state.CurrentVersionLabel;
    view.Installed = state.IsInstalled;
    view.Notes = state.NoteBlocks;
    view.Progress = state.Progress;
    view.ErrorMessage = state.ErrorMessage;
    return view;
}

}  // namespace Tovra::Tray::UpdatePanelFeed
