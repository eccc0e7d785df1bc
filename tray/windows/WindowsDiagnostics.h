#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <stop_token>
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
    // Without a launcher: the one set by UseLauncher, else Launch.
    explicit WindowsDiagnosticsDesktop(HWND owner, ProcessLauncher launcher = {});

    // How every later desktop without its own launcher starts programs. A test build of the
    // program sets one before it runs, so that the editor it opens never shows.
    static void UseLauncher(ProcessLauncher launcher);

    void StartEditor(const std::string& file) override;
    bool SetClipboardText(const std::string& text) override;
    void OpenInBrowser(const std::string& url) override;

    // CreateProcessW without inheriting handles; both handles are closed at once.
    static void Launch(const std::wstring& application, std::wstring commandLine);

private:
    HWND owner_;
    ProcessLauncher launcher_;
};

// The devices the report reads. Left unset, this machine's own (GenerateWindows); a test build of
// the program sets devices simulated in process before it runs.
struct ReportDevices {
    std::shared_ptr<Core::IReceiverTransport> Transport{};
    std::function<Core::DeviceInventory(std::stop_token)> Scan{};
};
void UseReportDevices(ReportDevices devices);

// The report of the devices above: the header, the devices and the context of the options.
std::string GenerateMachineReport(std::shared_ptr<Core::Native> native, std::stop_token stop,
                                  const Core::Diagnostics::DiagnosticReport::ReportOptions& options);

// The system directory ("C:\Windows\system32"); throws DesktopCallError when Windows does not say.
std::wstring SystemDirectory();

// Private bytes, working set, handles, GDI and USER objects, processor time, and the uptime.
Core::Diagnostics::DiagnosticProcessMetrics CollectProcessMetrics(Core::UtcTime processStart);

// The header's "10.0.22631" and "X64".
Core::Diagnostics::DiagnosticReport::PlatformDescription DescribePlatform();

// The user's and the computer's names, which the report's log tail must not show.
std::vector<std::string> LocalIdentityNames();

}  // namespace Tovra::Tray::Windows
