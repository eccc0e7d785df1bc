#pragma once
#include "tray/panel/PanelFeeds.h"
#include "tray/update/UpdateViewState.h"

namespace Tovra::Tray::UpdatePanelFeed {

// What the panel shows of the update client's state: the phase, the release found, whether a
// verified installer waits, and the running copy's label and installed flag.
PanelUpdateView From(const UpdateViewState& state);

}  // namespace Tovra::Tray::UpdatePanelFeed
