#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "tray/windows/TrayIconRenderer.h"

// Looking at Wine's notification area from a test: a hidden host window to own icons, and what the
// shell knows about an icon of any window, this process's or another's.
namespace Tovra::Tray::Windows::NotifyArea {

// The callback message the program gives its icons.
inline constexpr std::uint32_t IconCallbackMessage = WM_APP + 1;

// A hidden top-level window that owns icons, as the application's host window does.
class HostWindow {
public:
    explicit HostWindow(const wchar_t* className) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, className, L"Tovra tests", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                                nullptr);
    }
    ~HostWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    HWND Get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

inline NOTIFYICONDATAW IconData(HWND host, std::uint32_t id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host;
    data.uID = id;
    return data;
}

// The shell accepts a modification only of an icon it shows. The modification repeats the
// program's own callback message, so nothing changes.
inline bool ShellKnows(HWND host, std::uint32_t id) {
    NOTIFYICONDATAW data = IconData(host, id);
    data.uFlags = NIF_MESSAGE;
    data.uCallbackMessage = IconCallbackMessage;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// What a restarted shell does to an icon: it no longer knows it.
inline bool ShellForgets(HWND host, std::uint32_t id) {
    NOTIFYICONDATAW data = IconData(host, id);
    return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

// A test on the UI thread of icons: COM for drawing, a host window, and the thread's renderer
// released afterwards.
class IconHostTest : public testing::Test {
protected:
    explicit IconHostTest(const wchar_t* className) : host(className) {}
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_NE(host.Get(), nullptr);
    }
    void TearDown() override {
        TrayIconRenderer::DisposeSharedRenderer();
        CoUninitialize();
    }
    HostWindow host;
};

}  // namespace Tovra::Tray::Windows::NotifyArea
