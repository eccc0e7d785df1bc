#pragma once
#include <windows.h>

#include <string>

#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"

namespace Tovra::Tray::Windows {

// The rename box laid over a device row: a child edit control in the panel's colours that ends
// itself by posting FinishMessage to the panel (wParam 1 commit, 0 cancel; lParam the edit
// window) on Enter, Tab, Esc, focus loss or the wheel. The application then calls the panel's
// FinishEdit. UI thread only.
class InlineEdit {
public:
    static constexpr UINT FinishMessage = WM_APP + 17;

    // rect: pixels in the parent's client area. Win32Error "无法创建改名输入框";
    // InvalidOperationError "无法创建改名输入框样式" or "无法注册改名输入框消息处理器".
    InlineEdit(HWND parent, std::string deviceId, const std::string& text, const Bounds& rect, int fontPixels,
               const Palette& palette);
    ~InlineEdit() { Dispose(); }
    InlineEdit(const InlineEdit&) = delete;
    InlineEdit& operator=(const InlineEdit&) = delete;

    void Focus();
    // At most 1024 characters.
    std::string Text() const;
    // WM_CTLCOLOREDIT's answer: the palette's ink on its solid background.
    HBRUSH PaintColors(HDC dc) const;
    // Gives the keyboard back to the panel when the box has it.
    void ReturnFocus() const;
    void Dispose() noexcept;

    const std::string& DeviceId() const noexcept { return deviceId_; }
    HWND Edit() const noexcept { return edit_; }
    // The box asked to be finished, and whether with commit.
    bool FinishPosted() const noexcept { return finishPosted_; }
    bool FinishCommit() const noexcept { return finishCommit_; }

private:
    struct State;
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    void PostFinish(bool commit);

    Palette palette_;
    std::string deviceId_;
    HWND parent_;
    HWND edit_ = nullptr;
    HFONT font_ = nullptr;
    HBRUSH brush_ = nullptr;
    State* state_ = nullptr;
    bool composing_ = false;
    bool finishPosted_ = false, finishCommit_ = false;
};

}  // namespace Tovra::Tray::Windows
