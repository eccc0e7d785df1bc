#pragma once
#include <windows.h>

#include <string>

#include "tray/diagnostics/DiagnosticsDesktop.h"

namespace Tovra::Testing {

// Starts the program suspended and ends it at once: Windows has accepted the application and the
// command line, and no window of it (Notepad's, say) is left behind. Throws DesktopCallError as
// the real launcher does. Windows builds only.
inline void StartSuspendedAndEnd(const std::wstring& application, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        throw Tray::DesktopCallError("CreateProcessW", static_cast<int>(GetLastError()));
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace Tovra::Testing
