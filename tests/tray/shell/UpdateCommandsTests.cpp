/*
 * Checks how UpdateCommands::Execute turns popup actions into calls on an IUpdateView and on the
 * page navigation callbacks. A recording view and recording navigation lambdas push into one
 * shared list, so each case can check both which calls ran and their order. Actions that do not
 * belong to the update page must return false and touch nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/shell/UpdateCommands.h"

using namespace Tovra::Tray;

namespace {

// Records the client calls and the panel's moves in one order.
struct RecordingUpdates final : IUpdateView {
    // The view and both navigation lambdas write to the same vector, which lets one expected list
    // check the order between view calls and page moves.
    explicit RecordingUpdates(std::vector<std::string>& calls) : calls(calls) {}
    const UpdateViewState& ViewState() const override { return state; }
    void StartUpdateCheck(bool background) override { calls.push_back(background ? "check bg" : "check"); }
    void StartUpdateDownload(bool install, bool background) override {
        calls.push_back(std::string("download") + (install ? " install" : "") + (background ? " bg" : ""));
    }
    bool CancelUpdate() override {
        calls.push_back("cancel");
        // The return value of CancelUpdate is set per case; when it is true, Execute must also
        // call Back.
        return cancelGoesBack;
    }
    void OpenReleasePage() override { calls.push_back("release"); }

    std::vector<std::string>& calls;
    UpdateViewState state{};
    bool cancelGoesBack = false;
};

}  // namespace

// Each case runs an action from a page number and lists the calls expected in order. From page 5
// the install runs directly, but from page 0 ShowUpdatesPage runs first. A cancel is followed by
// Back only when CancelUpdate returns true.
TEST(UpdateCommands, CarryOutThePageActionsInOrder) {
    const struct {
        const char* Name;
        PopupAction Action;
        int Page;
        bool CancelGoesBack;
        std::vector<std::string> Calls;
    } cases[] = {
        {"check again", PopupAction::CheckUpdatesAgain, 5, false, {"check"}},
        {"install on the page", PopupAction::InstallUpdate, 5, false, {"download install"}},
        {"restart from the main page", PopupAction::InstallUpdate, 0, false, {"show page", "download install"}},
        {"release page", PopupAction::OpenReleasePage, 5, false, {"release"}},
        {"cancel a download", PopupAction::CancelUpdate, 5, false, {"cancel"}},
        {"cancel a check", PopupAction::CancelUpdate, 5, true, {"cancel", "back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> calls;
        RecordingUpdates updates(calls);
        updates.cancelGoesBack = c.CancelGoesBack;
        // Both navigation callbacks only record, so any page move appears in the same list as the
        // view calls.
        const UpdateCommands::Navigation navigation{.ShowUpdatesPage = [&] { calls.push_back("show page"); },
                                                    .Back = [&] { calls.push_back("back"); }};
        EXPECT_TRUE(UpdateCommands::Execute(c.Action, c.Page, updates, navigation));
        EXPECT_EQ(calls, c.Calls);
    }
}

TEST(UpdateCommands, LeaveOtherActionsAlone) {
    std::vector<std::string> calls;
    RecordingUpdates updates(calls);
    for (const auto action : {PopupAction::None, PopupAction::AutoUpdate, PopupAction::Updates, PopupAction::Back}) {
        // The navigation is default-constructed with no callbacks; these actions must return false
        // before any callback or view method is used.
        EXPECT_FALSE(UpdateCommands::Execute(action, 5, updates, {}));
    }
    EXPECT_TRUE(calls.empty());
}
