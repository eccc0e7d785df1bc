#pragma once
#include <optional>
#include <string>

namespace Tovra::Tray::Windows::NativeCheck {

// "Tovra.exe --check": proves without a window that COM, the tray icon renderers, the JSON
// contracts and UI Automation work here. 0 when everything passes, 1 on the first failure, whose
// text goes to the file named by TOVRA_CHECK_LOG.
int Run();
// Writes message to the TOVRA_CHECK_LOG file (UTF-8, no byte-order mark, replacing it) and
// returns 1. The variable must name an absolute path of a regular file (or of none yet): the
// check never writes into a device, a pipe, a folder or a path relative to wherever it started.
int Fail(const std::string& message);
// The failure text of the UI Automation probe on a multithreaded apartment; none when it passed.
std::optional<std::string> VerifyUiAutomationOnMta();
// Whether TOVRA_CHECK_LOG's value may be written (exposed for tests).
bool IsAcceptableLogPath(const std::wstring& path);

}  // namespace Tovra::Tray::Windows::NativeCheck
