#pragma once
#include "tray/app/TaskbarStripController.h"
#include "tray/app/TrayWindows.h"

namespace Tovra::Tray {

// The strip's hovers and clicks, carried out by the window orchestration. The windows are made
// after the strip (they reach it through its port) and bound here right after; a hover or click
// before that does nothing.
class StripPopups final : public IStripPopups {
public:
    void Bind(TrayWindows* windows) noexcept { windows_ = windows; }

    void ShowHoverCard(const Bounds& anchor) override {
        if (windows_) windows_->ShowStripHoverCard(anchor);
    }
    void CloseHoverCard() override {
        if (windows_) windows_->CloseStripHoverCard();
    }
    void DestroyHoverCard() override {
        if (windows_) windows_->DestroyHoverCard();
    }
    void DestroyStripHoverCard() override {
        if (windows_) windows_->DestroyStripHoverCard();
    }
    void RerenderHoverCard() override {
        if (windows_) windows_->RerenderStripHoverCard();
    }
    bool AnyPopupOpen() const override { return windows_ && windows_->AnyWindowOpen(); }
    std::int64_t LastDismissal() const override { return windows_ ? windows_->LastDismissTick() : 0; }
    void RequestTrayAction(int action, TrayPoint point) override {
        if (windows_) windows_->RequestTrayAction(action, point);
    }
    void ReanchorStripPopup() override {
        if (windows_) windows_->ReanchorStripPopup();
    }
    void RerenderPanel() override {
        if (windows_) windows_->RenderPopup(false);
    }

private:
    TrayWindows* windows_ = nullptr;
};

}  // namespace Tovra::Tray
