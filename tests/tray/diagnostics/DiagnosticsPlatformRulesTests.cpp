#include <gtest/gtest.h>

#include "tray/diagnostics/EditorCommand.h"
#include "tray/shell/ProcessMetrics.h"

namespace Tovra::Tray {
namespace {

using namespace std::chrono_literals;

// Notepad by its absolute system path, the report as one quoted argument even under a user folder
// with blanks.
TEST(EditorCommand, NamesNotepadByItsSystemPathAndQuotesTheFile) {
    const auto command = NotepadCommand("C:\\Windows\\system32", "C:\\Users\\Ann Lee\\AppData\\Local\\Tovra\\diagnostics.txt");
    EXPECT_EQ(command.Application, "C:\\Windows\\system32\\notepad.exe");
    EXPECT_EQ(command.CommandLine,
              "\"C:\\Windows\\system32\\notepad.exe\" \"C:\\Users\\Ann Lee\\AppData\\Local\\Tovra\\diagnostics.txt\"");
    EXPECT_EQ(NotepadCommand("C:\\Windows\\system32\\", "x").Application, "C:\\Windows\\system32\\notepad.exe");
}

TEST(ProcessMetrics, UptimeIsNeverNegative) {
    const Core::UtcTime start(Core::Ticks(1'000'000'000));
    const ProcessCounters counters{.PrivateBytes = 10, .WorkingSetBytes = 20, .Handles = 3, .GdiObjects = 4,
                                   .UserObjects = 5, .CpuTime = Core::Ticks(6)};
    const auto metrics = MakeProcessMetrics(counters, start + Core::Ticks(90s), start);
    EXPECT_EQ(metrics, (Core::Diagnostics::DiagnosticProcessMetrics{.PrivateMemoryBytes = 10, .WorkingSetBytes = 20,
                                                                     .HandleCount = 3, .GdiObjects = 4,
                                                                     .UserObjects = 5, .TotalCpuTime = Core::Ticks(6),
                                                                     .Uptime = Core::Ticks(90s)}));
    EXPECT_EQ(MakeProcessMetrics(counters, start - Core::Ticks(5s), start).Uptime, Core::Ticks::zero());
}

}  // namespace
}  // namespace Tovra::Tray
