#include "tray/windows/PopupSupport.h"

#include <shellapi.h>

#include "tray/windows/DesktopQueries.h"
#include "tray/windows/DirectComposition.h"

namespace Tovra::Tray::Windows {

CompositionFactory DirectCompositionFactory() {
    return [](HWND window, float scale) { return CreateComposition(window, scale, Desktop::LogSink()); };
}

std::optional<int> ReadTaskbarEdge() {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data)) return std::nullopt;
    if (data.uEdge > ABE_BOTTOM) return std::nullopt;
    return static_cast<int>(data.uEdge);
}

bool MoveWindowTo(HWND window, const Bounds& rect) {
    return SetWindowPos(window, nullptr, rect.Left, rect.Top, rect.Width(), rect.Height(),
                        SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

}  // namespace Tovra::Tray::Windows
