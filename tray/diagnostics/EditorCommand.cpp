/*
 * Builds the Notepad launch: a backslash is added after the system directory only when missing,
 * and both paths are quoted on the command line.
 */
#include "tray/diagnostics/EditorCommand.h"

namespace Tovra::Tray {

EditorCommand NotepadCommand(std::string_view systemDirectory, std::string_view file) {
    std::string application(systemDirectory);
    if (!application.empty() && application.back() != '\\') application += '\\';
    application += "notepad.exe";
    return {.Application = application, .CommandLine = "\"" + application + "\" \"" + std::string(file) + "\""};
}

}  // namespace Tovra::Tray
