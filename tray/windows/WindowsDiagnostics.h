#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Time.h"
#include "core/diagnostics/DiagnosticContext.h"
#include "core/diagnostics/DiagnosticReport.h"
#include "tray/diagnostics/DiagnosticsDesktop.h"

// The Windows side of the diagnostic commands and of the report's context.
namespace Tovra::Tray::Windows {

// Starts a program without the shell; throws DesktopCallError. Tests pass one that starts the
// program suspended and ends it, to prove Windows accepts the command without leaving a window.
using ProcessLauncher = std::function<void(const std::wstring& application, std::wstring commandLine)>;

class WindowsDiagnosticsDesktop final : public IDiagnosticsDesktop {
public:
    explicit WindowsDiagnosticsDesktop(HWND owner, ProcessLauncher launcher = {});

    void StartEditor(const std::string& file) override;
    bool SetClipboardText(const std::string& text) override;
    void OpenInBrowser(const std::string& url) override;

    // CreateProcessW without inheriting handles; both handles are closed at once.
    static void Launch(const std::wstring& application, std::wstring commandLine);

private:
    HWND owner_;
    ProcessLauncher launcher_;
};

// The system directory ("C:\Windows\system32"); throws DesktopCallError when Windows does not say.
std::wstring SystemDirectory();

// Private bytes, working set, handles, GDI and USER objects, processor time, and the uptime.
Core::Diagnostics::DiagnosticProcessMetrics CollectProcessMetrics(Core::UtcTime processStart);

// The header's "10.0.22631" and "X64".
Core::Diagnostics::DiagnosticReport::PlatformDescription DescribePlatform();

// The user's and the computer's names, which the report's log tail must not show.
std::vector<std::string> LocalIdentityNames();

}  // namespace Tovra::Tray::Windows
