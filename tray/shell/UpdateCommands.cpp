/*
 * Maps the update actions of the popup onto the update view, calling the panel's navigation hooks
 * around them, and reports whether the action was one it handles.
 */
#include "tray/shell/UpdateCommands.h"

namespace Tovra::Tray::UpdateCommands {

bool Execute(PopupAction action, int page, IUpdateView& updates, const Navigation& navigation) {
    switch (action) {
    case PopupAction::CheckUpdatesAgain:
        updates.StartUpdateCheck(false);
        return true;
    case PopupAction::InstallUpdate:
        // The main page's restart button shows the progress on the updates page.
        if (page == 0 && navigation.ShowUpdatesPage) navigation.ShowUpdatesPage();
        updates.StartUpdateDownload(true, false);
        return true;
    case PopupAction::OpenReleasePage:
        updates.OpenReleasePage();
        return true;
    case PopupAction::CancelUpdate:
        // Back runs only when CancelUpdate reports true and the hook is set.
        if (updates.CancelUpdate() && navigation.Back) navigation.Back();
        return true;
    default:
        return false;
    }
}

}  // namespace Tovra::Tray::UpdateCommands
