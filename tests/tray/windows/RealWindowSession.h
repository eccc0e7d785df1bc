#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/tray/app/AppSession.h"
#include "tray/windows/GameBannerWindow.h"
#include "tray/windows/PopupSupport.h"
#include "tray/windows/PopupWindow.h"

namespace Tovra::Tray::Testing {

// A whole application session whose panel and game-entry banner are the program's own windows
// (PopupWindow, GameBannerWindow) over hidden windows the test makes, drawn through the given
// composition: DirectComposition, which Wine lacks, or a recording one. The window orchestration,
// model and settings are the session's real ones; the hover card and the menu stay recorded.
class RealWindowSession final : public AppSession {
public:
    using MakeWindowFn = std::function<HWND(DWORD exStyle)>;

    RealWindowSession(std::optional<std::string> configJson, MakeWindowFn makeWindow,
                      Windows::CompositionFactory compositions)
        : AppSession(std::move(configJson)), makeWindow_(std::move(makeWindow)), compositions_(std::move(compositions)) {}

    std::unique_ptr<IPanelWindow> MakePanel(const PanelSetup& setup) override {
        PanelWindows.push_back(makeWindow_(setup.Interactive ? Windows::PopupWindow::InteractiveExStyle
                                                             : Windows::PopupWindow::NoticeExStyle));
        return std::make_unique<Windows::PopupWindow>(Windows::PopupWindow::Setup{.Model = setup.Model,
                                                                                  .Window = PanelWindows.back(),
                                                                                  .Anchor = setup.Anchor,
                                                                                  .Page = setup.Page,
                                                                                  .ReminderKey = setup.ReminderKey,
                                                                                  .Compositions = compositions_,
                                                                                  .Logo = Logo,
                                                                                  .Ticks = Ticks});
    }
    std::unique_ptr<IBannerWindow> MakeBanner() override {
        BannerWindows.push_back(makeWindow_(Windows::GameBannerWindow::ExStyle));
        return std::make_unique<Windows::GameBannerWindow>(BannerWindows.back(), *model, compositions_);
    }

    // The panel now, when one is open.
    Windows::PopupWindow* Panel() { return windows ? dynamic_cast<Windows::PopupWindow*>(windows->Panel()) : nullptr; }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::vector<HWND> PanelWindows, BannerWindows;  // every window made, in order
    std::span<const std::uint8_t> Logo{};
    std::function<std::int64_t()> Ticks{};  // the panels' clock; GetTickCount64 when empty

private:
    MakeWindowFn makeWindow_;
    Windows::CompositionFactory compositions_;
};

}  // namespace Tovra::Tray::Testing
