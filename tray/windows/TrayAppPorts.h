/*
 * Adapts TrayApp's icon set to the ITrayIconsPort interface that its window orchestration calls.
 * It holds only a reference to the application and reads icons_ on every call, so the port can
 * exist before the icons do and after they are gone. Every method but StopIconRetry first checks
 * icons_. While there are no icons, queries answer nullopt or false and commands do nothing.
 */
#pragma once
// The application's icons as its window orchestration reaches them. Only the application's own
// sources include this.
#include <windows.h>

#include <optional>
#include <string>

#include "tray/windows/TrayApp.h"
#include "tray/windows/TrayIcons.h"
#include "tray/windows/TrayParts.h"

namespace Tovra::Tray::Windows {

class TrayApp::IconsPort final : public ITrayIconsPort {
public:
    explicit IconsPort(TrayApp& app) : app_(app) {}
    std::optional<std::string> KeyForId(std::uint32_t iconId) const override {
        return app_.icons_ ? app_.icons_->Manager().KeyForId(iconId) : std::nullopt;
    }
    std::optional<Bounds> TryGetRect(std::optional<std::uint32_t> preferredId) const override {
        return app_.icons_ ? app_.icons_->Manager().TryGetRect(preferredId) : std::nullopt;
    }
    bool AnyRegistered() const override { return app_.icons_ && app_.icons_->Manager().AnyRegistered(); }
    // Unpacks the point into the separate X and Y that the manager's hit test takes.
    bool ContainsCursor(TrayPoint cursor) const override {
        return app_.icons_ && app_.icons_->Manager().ContainsCursor(cursor.X, cursor.Y);
    }
    void MarkUsed(std::uint32_t iconId) override {
        if (app_.icons_) app_.icons_->MarkUsed(iconId);
    }
    void Sync(bool darkTaskbar) override {
        // The icons are matched against the model held by parts_, and darkTaskbar selects their
        // appearance.
        if (app_.icons_) app_.icons_->Refresh(app_.parts_->Model(), darkTaskbar);
    }
    void Clear() override {
        if (app_.icons_) app_.icons_->Hide();
    }
    void Recover() override {
        // Only resets the driver after a shell restart; the icons come back on the Sync that
        // follows.
        if (app_.icons_) app_.icons_->OnTaskbarCreated();
    }
    // The recovery has already dropped a pending retry with its timer.
    void StopIconRetry() override {}
    void IconRetryExpired() override {
        if (app_.icons_) app_.icons_->OnRetryTimer();
    }

private:
    TrayApp& app_;
};

}  // namespace Tovra::Tray::Windows
