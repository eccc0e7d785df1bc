#pragma once
// The application's icons and strip as its window orchestration reaches them, and the strip's
// pop-ups carried out by that orchestration. Only the application's own sources include this.
#include <windows.h>

#include <optional>
#include <string>

#include "tray/windows/TaskbarStripController.h"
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
    bool ContainsCursor(TrayPoint cursor) const override {
        return app_.icons_ && app_.icons_->Manager().ContainsCursor(cursor.X, cursor.Y);
    }
    void MarkUsed(std::uint32_t iconId) override {
        if (app_.icons_) app_.icons_->MarkUsed(iconId);
    }
    void Sync(bool darkTaskbar) override {
        if (app_.icons_) app_.icons_->Refresh(app_.parts_->Model(), darkTaskbar);
    }
    void Clear() override {
        if (app_.icons_) app_.icons_->Hide();
    }
    void Recover() override {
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

class TrayApp::StripPort final : public IStripPort {
public:
    explicit StripPort(TrayApp& app) : app_(app) {}
    std::optional<Bounds> ShownRect() const override {
        const TaskbarStripWindow* window = app_.strip_ ? app_.strip_->Window() : nullptr;
        if (!window || !window->Visible()) return std::nullopt;
        return window->VisibleRect();
    }
    bool Contains(TrayPoint cursor) const override {
        const TaskbarStripWindow* window = app_.strip_ ? app_.strip_->Window() : nullptr;
        return window && window->Contains(POINT{cursor.X, cursor.Y});
    }
    bool PanelOnStrip() const override { return app_.strip_ && app_.strip_->PanelOnStrip(); }
    void SetPanelOnStrip(bool value) override {
        if (app_.strip_) app_.strip_->SetPanelOnStrip(value);
    }
    std::optional<std::string> DisplayLocationFallbackReason() const override {
        return app_.strip_ ? app_.strip_->DisplayLocationFallbackReason() : std::nullopt;
    }
    bool DarkTaskbar() const override { return !app_.strip_ || app_.strip_->DarkTaskbar(); }
    void RefreshStrip(const TraySettings& settings, bool gameMode, bool covered) override {
        if (!app_.strip_) return;
        app_.strip_->UpdateSettings(settings);
        app_.strip_->SetGameMode(gameMode);
        app_.strip_->SetSuppressed(covered);
        app_.strip_->RefreshStrip(app_.parts_->Model());
    }
    StripIconState IconState() const override {
        return app_.strip_ ? app_.strip_->IconState()
                           : StripIconState{.Display = {.Kind = TaskbarStripDisplay::UserChoseIcons}};
    }
    void RefreshTaskbarTheme(bool force) override {
        if (app_.strip_) app_.strip_->RefreshTaskbarTheme(force);
    }
    void RefreshStripGeometry(bool forceRead, bool reset) override {
        if (app_.strip_) app_.strip_->RefreshStripGeometry(forceRead, reset);
    }
    void NotifyStripBackdropTransition() override {
        if (app_.strip_) app_.strip_->NotifyStripBackdropTransition();
    }
    bool ShouldRefreshStripOnForeground() override { return app_.strip_ && app_.strip_->ShouldRefreshStripOnForeground(); }
    bool StripGeometryPending() const override { return app_.strip_ && app_.strip_->StripGeometryPending(); }
    void RecoverStrip() override {
        if (app_.strip_) app_.strip_->RecoverStrip();
    }
    void ResetRendered() override {
        if (app_.strip_) app_.strip_->ResetRendered();
    }
    void ClearSampledFlags() override {
        if (app_.strip_) app_.strip_->ClearSampledFlags();
    }
    void HandleStripRetryTimer() override {
        if (app_.strip_) app_.strip_->HandleStripRetryTimer();
    }
    void HandleStripBackdropTimer() override {
        if (app_.strip_) app_.strip_->HandleStripBackdropTimer(app_.parts_->Model());
    }
    void CompleteStripGeometry() override {
        if (app_.strip_) app_.strip_->CompleteStripGeometry();
    }
    void HandleStripAppBar(std::uint32_t code) override {
        if (app_.strip_) app_.strip_->HandleStripAppBar(code);
    }
    void ReTopmostStep(bool windowsOpen) override {
        if (app_.strip_ && !windowsOpen) app_.strip_->EnsureTopmost();
    }
    void RequestReTopmost() override {
        if (app_.strip_) app_.strip_->RequestReTopmost();
    }

private:
    TrayApp& app_;
};

// The strip's hovers and clicks, carried out by the window orchestration.
class TrayApp::StripPopupBinding final : public IStripPopups {
public:
    explicit StripPopupBinding(TrayApp& app) : app_(app) {}
    void ShowHoverCard(const Bounds& anchor) override {
        if (app_.windows_) app_.windows_->ShowStripHoverCard(anchor);
    }
    void CloseHoverCard() override {
        if (app_.windows_) app_.windows_->CloseStripHoverCard();
    }
    void DestroyHoverCard() override {
        if (app_.windows_) app_.windows_->DestroyHoverCard();
    }
    void DestroyStripHoverCard() override {
        if (app_.windows_) app_.windows_->DestroyStripHoverCard();
    }
    void RerenderHoverCard() override {
        if (app_.windows_) app_.windows_->RerenderStripHoverCard();
    }
    bool AnyPopupOpen() const override { return app_.windows_ && app_.windows_->AnyWindowOpen(); }
    std::int64_t LastDismissal() const override { return app_.windows_ ? app_.windows_->LastDismissTick() : 0; }
    void RequestTrayAction(int action, POINT point) override {
        if (!app_.windows_) return;
        // The strip has set its panel-on-strip flag, so the panel and menu anchor at the strip. A
        // right click destroys an open panel first, which clears the flag; the menu it opens is
        // still the strip's, and follows the strip when it moves.
        app_.windows_->RequestTrayAction(action, TrayPoint{static_cast<std::int32_t>(point.x),
                                                           static_cast<std::int32_t>(point.y)});
        if (app_.strip_) app_.strip_->SetPanelOnStrip(true);
    }
    void ReanchorStripPopup() override {
        if (app_.windows_) app_.windows_->ReanchorStripPopup();
    }
    void RerenderPanel() override {
        if (app_.windows_) app_.windows_->RenderPopup(false);
    }

private:
    TrayApp& app_;
};

}  // namespace Tovra::Tray::Windows
