/*
 * Assembles the shell, icon manager and retry driver, and routes input to them. Members are built
 * in declaration order, each on the one before. Refresh turns the model into icon inputs for the
 * driver, and OnCallback records the last-used icon.
 */
#include "tray/windows/TrayIcons.h"

#include <shellapi.h>

#include <utility>

#include "tray/icons/TrayIconInputsBuilder.h"

namespace Tovra::Tray::Windows {

TrayIcons::TrayIcons(HWND host, std::uint32_t callbackMessage, TrayIconTimer retryTimer, TrayLineLog logLine,
                     TrayErrorLog logError, std::function<Bounds()> taskbarAnchor)
    : shell_(host, std::move(taskbarAnchor)),
      manager_(shell_, callbackMessage, logError),
      driver_(manager_, std::move(retryTimer), std::move(logLine), std::move(logError)) {}

TrayIconDriver::Outcome TrayIcons::Refresh(const TrayModel& model, bool darkTaskbar) {
    return driver_.Refresh(BuildTrayIconInputs(model, darkTaskbar));
}

void TrayIcons::OnCallback(WPARAM, LPARAM lParam) {
    const UINT event = LOWORD(lParam);
    const std::uint32_t id = HIWORD(lParam);
    if (event == NIN_POPUPOPEN || event == NIN_POPUPCLOSE) return;
    // An id with no key in the manager leaves the last-used id unchanged.
    if (!manager_.KeyForId(id)) return;
    manager_.SetLastUsedId(id);
}

}  // namespace Tovra::Tray::Windows
