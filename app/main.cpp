#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Utf16Text.h"
#include "tray/shell/EntryRules.h"
#include "tray/windows/NativeCheck.h"
#include "tray/windows/TrayApp.h"

namespace {

using Tovra::Tray::EntryMode;

// RtlGetVersion tells the truth; GetVersionEx answers what the manifest lets it. Without an
// answer the check cannot refuse anything.
bool IsSupportedSystem() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                     reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    if (!rtlGetVersion) return true;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (rtlGetVersion(&version) != 0) return true;
    return Tovra::Tray::IsSupportedWindowsVersion(version.dwMajorVersion, version.dwMinorVersion,
                                                  version.dwBuildNumber);
}

std::vector<std::string> Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument(argv[i]);
        arguments.push_back(Tovra::Core::Utf16ToUtf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(argument.data()), argument.size())));
    }
    return arguments;
}

int Main(const std::vector<std::string>& arguments) {
    if (!IsSupportedSystem()) {
        std::fputs(Tovra::Tray::UnsupportedWindowsText, stderr);
        std::fputs("\n", stderr);
        return Tovra::Tray::ExitUnsupportedWindows;
    }
    switch (Tovra::Tray::ParseEntryArguments(arguments)) {
    case EntryMode::Check:
        return Tovra::Tray::Windows::NativeCheck::Run();
    case EntryMode::AfterSetup:
        return Tovra::Tray::Windows::TrayApp::Run(true);
    case EntryMode::Run:
        break;
    }
    return Tovra::Tray::Windows::TrayApp::Run(false);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int code = Main(Arguments(__argc, __wargv));
    std::fflush(nullptr);
    // Leave through the process exit: background work abandoned at the shut-down deadline may
    // still run, and must neither be joined nor see static objects destroyed under it.
    ExitProcess(static_cast<UINT>(code));
}
