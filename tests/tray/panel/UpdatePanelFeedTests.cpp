/*
 * Checks that UpdatePanelFeed::From turns each UpdateViewState the update client can be in into
 * the PanelUpdateView the panel draws. The first test walks a table of states built with the Idle,
 * Checking, UpToDate, Found and Failed factories, some chained through WithProgress and WithReady.
 * It compares phase, offered version, readiness, installed flag and running label. The second test
 * checks the notes, progress, installer size and error text that the updates page reads.
 */
#include <gtest/gtest.h>

#include "tray/panel/UpdatePanelFeed.h"

using namespace Tovra::Tray;
using Phase = PanelUpdateView::PhaseKind;

// The panel sees each phase of the client as its own, the release found and a waiting installer
// only on an installed copy, and the running copy's label throughout.
TEST(UpdatePanelFeed, FollowsTheClientState) {
    const AvailableUpdate update{.Version = {0, 2, 29}, .Notes = "- 修复"};
    const VerifiedPackage package{.Path = "x", .Size = 1, .Sha256 = {}};
    // The release is one version ahead of the running v0.2.28 and is expected back as "0.2.29",
    // without the leading v.
    const auto found = UpdateViewState::Found("v0.2.28", true, update, {});
    // This is the same release with the second argument false: the table expects Installed false,
    // and IsReady stays false even after WithReady.
    const auto loose = UpdateViewState::Found("v0.2.28", false, update, {});
    // In the rows, progress whose third field is false maps to Downloading and true maps to
    // Verifying. A ready package keeps the phase Available and only sets Ready.
    const struct {
        const char* Name;
        UpdateViewState State;
        Phase Expected;
        std::optional<std::string> Version;
        bool Ready;
        bool Installed;
    } cases[] = {
        {"idle", UpdateViewState::Idle("v0.2.28", true), Phase::Idle, std::nullopt, false, true},
        {"checking", UpdateViewState::Checking("v0.2.28", false), Phase::Checking, std::nullopt, false, false},
        {"up to date", UpdateViewState::UpToDate("v0.2.28", true, {}), Phase::UpToDate, std::nullopt, false, true},
        {"available", found, Phase::Available, "0.2.29", false, true},
        {"downloading", found.WithProgress({5, 10, false}), Phase::Downloading, "0.2.29", false, true},
        {"verifying", found.WithProgress({10, 10, true}), Phase::Verifying, "0.2.29", false, true},
        {"ready", found.WithProgress({10, 10, true}).WithReady(package), Phase::Available, "0.2.29", true, true},
        {"ready, not installed", loose.WithReady(package), Phase::Available, "0.2.29", false, false},
        {"error with the release", UpdateViewState::Failed("v0.2.28", true, "x", update), Phase::Error, "0.2.29",
         false, true},
        {"error", UpdateViewState::Failed("v0.2.28", true, "x", std::nullopt), Phase::Error, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto view = UpdatePanelFeed::From(c.State);
        EXPECT_EQ(view.Phase, c.Expected);
        EXPECT_EQ(view.AvailableVersion, c.Version);
        EXPECT_EQ(view.IsReady, c.Ready);
        EXPECT_EQ(view.Installed, c.Installed);
        EXPECT_EQ(view.VersionLabel, "v0.2.28");
    }
}

// The updates page draws the release's notes, the running task's progress and the failure's text
// from the same view.
TEST(UpdatePanelFeed, CarriesWhatTheUpdatesPageDraws) {
    AvailableUpdate update{.Version = {0, 2, 29}, .Notes = "## 新功能\n- 修复"};
    update.Installer.Size = 4096;
    const auto found = UpdateViewState::Found("v0.2.28", true, update, {});
    const auto view = UpdatePanelFeed::From(found.WithProgress({1024, 4096, false}));
    EXPECT_EQ(view.Notes, found.NoteBlocks);  // the same list, not a copy
    ASSERT_TRUE(view.Notes);
    EXPECT_EQ(view.Notes->size(), 2u);
    EXPECT_EQ(view.Progress, (UpdateProgress{1024, 4096, false}));
    // Taken from the release's installer, which is set to 4096 bytes above.
    EXPECT_EQ(view.InstallerSize, 4096);
    EXPECT_FALSE(view.ErrorMessage);

    // A failure with no release carries its text but no notes, and an installer size of 0.
    const auto failed = UpdatePanelFeed::From(UpdateViewState::Failed("v0.2.28", true, "无法启动更新程序。", std::nullopt));
    EXPECT_EQ(failed.ErrorMessage, "无法启动更新程序。");
    EXPECT_FALSE(failed.Notes);
    EXPECT_EQ(failed.InstallerSize, 0);
}
