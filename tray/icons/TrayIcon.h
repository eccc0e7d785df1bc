#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tray/icons/TrayShell.h"

namespace Tovra::Tray {

// One notification-area icon (notification-icon version 4) and its current image.
class TrayIcon {
public:
    TrayIcon(ITrayShell& shell, std::uint32_t callbackMessage, std::uint32_t id);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Redraws only when the appearance or the size changed; a tooltip-only change modifies the icon
    // without sending an image. A drawing failure propagates and leaves everything as it was; a
    // shell refusal leaves the icon unregistered, so the next Update adds it again.
    void Update(const IconAppearance& appearance, int size, const std::string& tooltip);
    std::optional<Bounds> TryGetRect() const;
    // The shell forgot every icon (it restarted): the next Update adds this one again.
    void MarkUnregistered() noexcept { registered_ = false; }
    // Deletes the icon from the shell when registered and destroys the image. Repeatable.
    void Dispose() noexcept;

    std::uint32_t Id() const noexcept { return id_; }
    bool IsRegistered() const noexcept { return registered_; }
    int Size() const noexcept { return size_; }
    IconHandle Image() const noexcept { return image_; }
    const std::optional<IconAppearance>& Appearance() const noexcept { return appearance_; }
    const std::string& Tooltip() const noexcept { return tooltip_; }

    // The first 127 UTF-16 units of the tooltip, as szTip holds them.
    static std::u16string TipUnits(const std::string& tooltip);

private:
    ITrayShell& shell_;
    std::uint32_t callbackMessage_;
    std::uint32_t id_;
    std::string tooltip_;
    int size_ = 0;
    bool registered_ = false;
    IconHandle image_ = 0;
    std::optional<IconAppearance> appearance_;
};

}  // namespace Tovra::Tray
