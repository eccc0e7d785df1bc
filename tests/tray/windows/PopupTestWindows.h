/*
 * Provides a fixture for pop-up window tests. The window class is registered once per suite, and
 * each test enters a single-threaded COM apartment. MakeWindow creates hidden windows and tracks
 * them so that TearDown can destroy any still alive before COM is released. Recording hands the
 * code under test a composition factory whose compositions all write into the one shared record
 * the test inspects.
 */
#pragma once
#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <memory>
#include <vector>

#include "tray/drawing/RecordingComposition.h"
#include "tray/windows/PopupSupport.h"

namespace Tovra::Tray::Testing {

// Pop-up window tests: COM on the test's thread, hidden windows of a plain class that the test
// destroys whatever happens, and a recording composition in place of DirectComposition.
class PopupTestWindows : public testing::Test {
protected:
    static constexpr const wchar_t* TestClass = L"Tovra.Tests.Popup";

    static void SetUpTestSuite() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = TestClass;
        // The result is ignored; if the class is already registered, the windows still get created
        // with it.
        RegisterClassExW(&windowClass);
    }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override {
        for (HWND w : windows) {
            // IsWindow skips handles that the test or the code under test already destroyed.
            if (IsWindow(w)) DestroyWindow(w);
        }
        CoUninitialize();
    }

    HWND MakeWindow(DWORD exStyle) {
        HWND w = CreateWindowExW(exStyle, TestClass, L"Tovra", WS_POPUP | WS_THICKFRAME, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        // A non-fatal check, so even a null handle is still tracked and returned.
        EXPECT_NE(w, nullptr);
        windows.push_back(w);
        return w;
    }
    Windows::CompositionFactory Recording() {
        // Each call builds a new recording device over the same record, so rebuilt compositions
        // land in one record; the window is ignored, and the lambda captures the fixture, which
        // must outlive it.
        return [this](HWND, float scale) {
            return std::make_unique<Composition>(std::make_unique<RecordingCompositionDevice>(record), scale, nullptr);
        };
    }

    std::vector<HWND> windows;
    // Held shared by every recording device, so it can still be checked after the compositions are
    // released.
    std::shared_ptr<CompositionRecord> record = std::make_shared<CompositionRecord>();
};

}  // namespace Tovra::Tray::Testing
