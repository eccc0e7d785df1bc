#pragma once
#include <functional>

#include "tray/panel/PopupTarget.h"
#include "tray/update/UpdateOrchestrator.h"

namespace Tovra::Tray::UpdateCommands {

// Where the panel goes for an update command. UpdatesPage and Back are called on the UI thread
// before (install from the main page) or after (a cancelled check) the command reaches the client.
struct Navigation {
    std::function<void()> ShowUpdatesPage{};
    std::function<void()> Back{};
};

// Carries out the updates page's actions (CheckUpdatesAgain, InstallUpdate, OpenReleasePage,
// CancelUpdate) shown on `page`. False for every other action, which is left to the caller.
bool Execute(PopupAction action, int page, IUpdateView& updates, const Navigation& navigation);

}  // namespace Tovra::Tray::UpdateCommands
