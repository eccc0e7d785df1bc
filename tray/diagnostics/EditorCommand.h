#pragma once
#include <string>
#include <string_view>

namespace Tovra::Tray {

// How Notepad is started on the report: the application named by its absolute path in the system
// directory (so no program of the same name earlier on the search path, or in the current folder,
// is started instead) and a command line whose file argument is quoted (a data folder under a user
// name with blanks stays one argument).
struct EditorCommand {
    std::string Application{};
    std::string CommandLine{};
    bool operator==(const EditorCommand&) const = default;
};

EditorCommand NotepadCommand(std::string_view systemDirectory, std::string_view file);

}  // namespace Tovra::Tray
