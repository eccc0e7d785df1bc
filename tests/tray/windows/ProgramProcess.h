#pragma once
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tray/windows/DesktopQueries.h"

// Starting a build of the program from a test and watching it from outside: its process, its host
// window, and its data folder.
namespace Tovra::Tray::Windows::ProgramProcess {

using namespace std::chrono_literals;

inline std::filesystem::path DataFolder() { return std::filesystem::u8path(Desktop::DataFolder()); }

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// A fresh Wine prefix reports Windows 7, which the program refuses; tell Wine to report Windows 10
// to the processes it starts from now on, as the program's users set it up.
inline void ReportWindows10UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return;
    const wchar_t version[] = L"win10";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", REG_SZ, version, sizeof version);
}

class Process {
public:
    Process(const std::wstring& exe, const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            handle_ = info.hProcess;
            id_ = info.dwProcessId;
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (!handle_) return;
        // Only a process that a failed test left behind is still running here.
        if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) TerminateProcess(handle_, 99);
        CloseHandle(handle_);
    }
    bool Started() const { return handle_ != nullptr; }
    DWORD Id() const { return id_; }
    // The exit code, or none when the process still runs after the limit.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds limit) const {
        if (WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(handle_, &code);
        return code;
    }
    // The hidden host window of this process.
    HWND HostWindow() const {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"Tovra.Tray.Host", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == id_) return window;
        }
        return nullptr;
    }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

}  // namespace Tovra::Tray::Windows::ProgramProcess
