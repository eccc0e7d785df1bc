#pragma once
#include <optional>
#include <string_view>

// What the panel and the tray menu see of diagnostics: three commands and the status they draw.
namespace Tovra::Tray {

class IDiagnosticsCommands {
public:
    virtual ~IDiagnosticsCommands() = default;
    // The "export diagnostics" command of the panel's devices page and the menu.
    virtual void ShowDiagnostics() = 0;
    // Opens the saved report in Notepad.
    virtual void OpenDiagnostics() = 0;
    // Copies the saved report and opens the feedback page.
    virtual void CopyAndOpenFeedback() = 0;
    // The status line ("正在导出诊断…", ...), none when there is nothing to say.
    virtual std::optional<std::string_view> StatusLabel() const = 0;
    // An export just succeeded and the report has not been opened yet.
    virtual bool PreviewPending() const = 0;
};

}  // namespace Tovra::Tray
