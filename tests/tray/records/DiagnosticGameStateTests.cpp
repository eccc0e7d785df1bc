/*
 * Checks that a DiagnosticGameState renders its notification state and detection reason as one
 * line of text, and whether it reports itself as active.
 */
#include <gtest/gtest.h>

#include "tray/records/DiagnosticGameState.h"

namespace Tovra::Tray {
namespace {

// The table shows that Active follows the reason, not the state number. Only None gives false,
// even for state 0 or -1. An out-of-range reason value of 9 is described with the None text but is
// still reported as active.
TEST(DiagnosticGameState, DescribesStateAndReason) {
    const struct {
        DiagnosticGameState State;
        const char* Expected;
        bool Active;
    } cases[] = {
        {{3, GameDetectionReason::ProcessName}, "通知状态=3，依据=进程名", true},
        {{0, GameDetectionReason::None}, "通知状态=0，依据=未触发", false},
        {{2, GameDetectionReason::D3dFullscreen}, "通知状态=2，依据=D3D 全屏", true},
        {{4, GameDetectionReason::Presentation}, "通知状态=4，依据=演示模式", true},
        {{-1, GameDetectionReason::BusyFullscreen}, "通知状态=-1，依据=BUSY 且前台全屏", true},
        {{5, GameDetectionReason::ForegroundGeometry}, "通知状态=5，依据=前台几何", true},
        {{1, static_cast<GameDetectionReason>(9)}, "通知状态=1，依据=未触发", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(c.State.Describe(), c.Expected);
        EXPECT_EQ(c.State.Active(), c.Active);
    }
}

}  // namespace
}  // namespace Tovra::Tray
