#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tray/drawing/Geometry.h"
#include "tray/drawing/IconAppearance.h"

namespace Tovra::Tray {

// An icon image owned by whoever drew it (an HICON on Windows); 0 is none.
using IconHandle = std::uintptr_t;

// Shell_NotifyIcon's messages and flags, with the shell's numbers.
enum class NotifyCommand : std::uint32_t { Add = 0, Modify = 1, Delete = 2, SetVersion = 4 };
inline constexpr std::uint32_t NIF_MESSAGE_CallbackMessage = 0x1;
inline constexpr std::uint32_t NIF_ICON_Image = 0x2;
inline constexpr std::uint32_t NIF_TIP_Tooltip = 0x4;
inline constexpr std::uint32_t NotifyIconVersion4 = 4;
// szTip holds 128 UTF-16 units with its terminator.
inline constexpr std::size_t MaxTooltipUnits = 127;

// One Shell_NotifyIcon call for an icon of the host window. Delete and SetVersion carry only Id
// (and Version).
struct NotifyIconCall {
    NotifyCommand Command = NotifyCommand::Add;
    std::uint32_t Id = 0;
    std::uint32_t Flags = 0;
    std::uint32_t CallbackMessage = 0;
    IconHandle Icon = 0;
    std::u16string Tip{};
    std::uint32_t Version = 0;
    bool operator==(const NotifyIconCall&) const = default;
};

// What the tray icons need of the shell and of the icon renderer. The Windows implementation talks
// to Shell_NotifyIconW and draws HICONs; tests use a fake shell that records calls and refuses on
// demand.
class ITrayShell {
public:
    virtual ~ITrayShell() = default;
    // False when the shell refuses (no taskbar yet, a restarted explorer that forgot the icon).
    virtual bool Notify(const NotifyIconCall& call) = 0;
    // The icon's rectangle on screen; none when the shell does not know it or it is empty.
    virtual std::optional<Bounds> IconRect(std::uint32_t id) = 0;
    // Near the notification corner of the taskbar, else at the cursor: where a new icon will appear.
    virtual Bounds TaskbarAnchor() = 0;
    // The small-icon width (SM_CXSMICON) at the DPI of the monitor nearest to the rectangle.
    virtual int SmallIconMetric(const Bounds& placement) = 0;
    // A new image of size × size pixels that the caller owns. Throws InvalidOperationError,
    // ComError or Win32Error when it cannot be drawn.
    virtual IconHandle DrawIcon(int size, const IconAppearance& appearance) = 0;
    virtual void DestroyIcon(IconHandle icon) noexcept = 0;
    // Drops the drawing thread's cached renderer (factories and surfaces).
    virtual void ReleaseRenderer() noexcept = 0;
};

}  // namespace Tovra::Tray
