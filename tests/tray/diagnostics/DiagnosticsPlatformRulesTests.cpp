/*
 * Checks two pure helpers. NotepadCommand builds the editor's absolute path from the system folder
 * and a command line with both paths quoted. WithUptime sets uptime to now minus start, clamped at
 * zero.
 */
#include <gtest/gtest.h>

#include "tray/diagnostics/EditorCommand.h"
#include "tray/shell/ProcessMetrics.h"

namespace Tovra::Tray {
namespace {

using namespace std::chrono_literals;

// Notepad by its absolute system path, the report as one quoted argument even under a user folder
// with blanks.
TEST(EditorCommand, NamesNotepadByItsSystemPathAndQuotesTheFile) {
    // The file path contains a space, so it must stay one quoted argument.
    const auto command = NotepadCommand("C:\\Windows\\system32", "C:\\Users\\Ann Lee\\AppData\\Local\\Tovra\\diagnostics.txt");
    EXPECT_EQ(command.Application, "C:\\Windows\\system32\\notepad.exe");
    EXPECT_EQ(command.CommandLine,
              "\"C:\\Windows\\system32\\notepad.exe\" \"C:\\Users\\Ann Lee\\AppData\\Local\\Tovra\\diagnostics.txt\"");
    // A trailing separator on the system folder is not doubled.
    EXPECT_EQ(NotepadCommand("C:\\Windows\\system32\\", "x").Application, "C:\\Windows\\system32\\notepad.exe");
}

TEST(ProcessMetrics, UptimeIsNeverNegative) {
    const Core::UtcTime start(Core::Ticks(1'000'000'000));
    const Core::Diagnostics::DiagnosticProcessMetrics counters{.PrivateMemoryBytes = 10, .HandleCount = 3};
    auto expected = counters;
    expected.Uptime = Core::Ticks(90s);
    EXPECT_EQ(WithUptime(counters, start + Core::Ticks(90s), start), expected);
    // Now 5 seconds before start, as after a clock change, gives zero uptime, not a negative one.
    EXPECT_EQ(WithUptime(counters, start - Core::Ticks(5s), start).Uptime, Core::Ticks::zero());
}

}  // namespace
}  // namespace Tovra::Tray
