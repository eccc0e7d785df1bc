/*
 * Hosts a layered Win32 EDIT child over its parent, for renaming a device in place. The
 * constructor creates the control, its font and background brush, and a subclass. The subclass
 * procedure turns Enter, Tab, focus loss and the mouse wheel into a commit, and Esc into a cancel.
 * The result is posted to the parent as FinishMessage. A heap State links the window back to the
 * box. Whichever goes first, Dispose or the window's WM_NCDESTROY, frees the State and clears the
 * other side's handles.
 */
#include "tray/windows/InlineEdit.h"

#include <algorithm>
#include <utility>

#include "core/Utf16Text.h"
#include "tray/drawing/Graphics.h"
#include "tray/windows/TextFactory.h"

namespace Tovra::Tray::Windows {

namespace {
using SubclassProc = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
using SetSubclassFn = BOOL(WINAPI*)(HWND, SubclassProc, UINT_PTR, DWORD_PTR);
using RemoveSubclassFn = BOOL(WINAPI*)(HWND, SubclassProc, UINT_PTR);
using DefSubclassFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// The subclass helpers of the common controls, looked up once: by name (version 6), else by the
// ordinals version 5.8 exports them under.
struct Subclassing {
    SetSubclassFn Set = nullptr;
    RemoveSubclassFn Remove = nullptr;
    DefSubclassFn Default = nullptr;

    static const Subclassing& Get() {
        // The lambda runs once, on first use. If comctl32 cannot be loaded, all three pointers
        // stay null, and the constructor throws when it finds Set or Default missing.
        static const Subclassing functions = [] {
            Subclassing f;
            HMODULE comctl = LoadLibraryW(L"comctl32.dll");
            if (comctl == nullptr) return f;
            const auto find = [&](const char* name, WORD ordinal) {
                FARPROC p = GetProcAddress(comctl, name);
                return p ? p : GetProcAddress(comctl, MAKEINTRESOURCEA(ordinal));
            };
            f.Set = reinterpret_cast<SetSubclassFn>(reinterpret_cast<void*>(find("SetWindowSubclass", 410)));
            f.Remove = reinterpret_cast<RemoveSubclassFn>(reinterpret_cast<void*>(find("RemoveWindowSubclass", 412)));
            f.Default = reinterpret_cast<DefSubclassFn>(reinterpret_cast<void*>(find("DefSubclassProc", 413)));
            return f;
        }();
        return functions;
    }
};

COLORREF ColorRef(Color color) {
    // Unpacks 0xRRGGBB into COLORREF order. For example, 0x336699 gives RGB(0x33, 0x66, 0x99).
    return RGB((color.Rgb >> 16) & 0xFF, (color.Rgb >> 8) & 0xFF, color.Rgb & 0xFF);
}

constexpr UINT_PTR SubclassId = 1;
}  // namespace

// What the subclass procedure finds the box by; cleared when the box goes first.
struct InlineEdit::State {
    InlineEdit* Owner = nullptr;
};

InlineEdit::InlineEdit(HWND parent, std::string deviceId, const std::string& text, const Bounds& rect, int fontPixels,
                       const Palette& palette)
    : palette_(palette), deviceId_(std::move(deviceId)), parent_(parent) {
    const auto wide = Core::Utf8ToUtf16(text);
    const std::wstring initial(wide.begin(), wide.end());
    try {
        // Clears the last error first, so a failure that sets no code is reported as 0 instead of
        // a stale one.
        SetLastError(0);
        edit_ = CreateWindowExW(WS_EX_LAYERED, L"EDIT", initial.c_str(), WS_CHILD | ES_AUTOHSCROLL, rect.Left, rect.Top,
                                rect.Width(), rect.Height(), parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!edit_ || !SetLayeredWindowAttributes(edit_, 0, 255, LWA_ALPHA)) {
            throw Win32Error(GetLastError(), "无法创建改名输入框");
        }
        const wchar_t* face = WindowsBuild() >= 22000 ? L"Segoe UI Variable Text" : L"Segoe UI";
        // A negative height asks GDI for that character height in pixels. A fontPixels value of 0
        // or less is clamped, giving -1.
        font_ = CreateFontW(-std::max(fontPixels, 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
        brush_ = CreateSolidBrush(ColorRef(palette_.Solid));
        if (!font_ || !brush_) throw InvalidOperationError("无法创建改名输入框样式");
        // The State must exist before the subclass is set, because the procedure receives its
        // address as data.
        state_ = new State{ this };
        const Subclassing& subclassing = Subclassing::Get();
        if (!subclassing.Set || !subclassing.Default ||
            !subclassing.Set(edit_, &InlineEdit::Procedure, SubclassId, reinterpret_cast<DWORD_PTR>(state_))) {
            throw InvalidOperationError("无法注册改名输入框消息处理器");
        }
        SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        SendMessageW(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(2, 2));
        // The limit is at least 256 characters and never shorter than the initial text. For
        // example, a 10-character name gets 256, and a 300-character name gets 300.
        SendMessageW(edit_, EM_LIMITTEXT, std::max<std::size_t>(256, initial.size()), 0);
    } catch (...) {
        // A throwing constructor runs no destructor, so Dispose frees here whatever was already
        // created.
        Dispose();
        throw;
    }
}

LRESULT CALLBACK InlineEdit::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data) {
    const Subclassing& subclassing = Subclassing::Get();
    auto* state = reinterpret_cast<State*>(data);
    InlineEdit* box = state ? state->Owner : nullptr;
    switch (message) {
    // The window's last message. The box's edit_ and state_ are cleared so that a later Dispose
    // neither destroys the window again nor deletes the State twice.
    case WM_NCDESTROY:
        if (subclassing.Remove) subclassing.Remove(window, &InlineEdit::Procedure, SubclassId);
        if (box) {
            box->edit_ = nullptr;
            box->state_ = nullptr;
        }
        delete state;
        return subclassing.Default(window, message, wParam, lParam);
    case WM_SETFOCUS:
    case WM_INPUTLANGCHANGE:
    case WM_IME_ENDCOMPOSITION:
        if (box) box->composing_ = false;
        break;
    case WM_IME_STARTCOMPOSITION:
        if (box) box->composing_ = true;
        break;
    case WM_KILLFOCUS: {
        if (box) box->composing_ = false;
        // The edit control handles the focus loss first. The finish is posted, so the parent acts
        // only after this message returns.
        const LRESULT result = subclassing.Default(window, message, wParam, lParam);
        if (box) box->PostFinish(true);
        return result;
    }
    case WM_KEYDOWN:
        // While an input method composes, Enter and Esc belong to it.
        if (box && !box->composing_ && (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            box->PostFinish(wParam != VK_ESCAPE);
            return 0;
        }
        break;
    case WM_CHAR:
        // Codes 9, 13 and 27 are the characters produced by Tab, Enter and Esc, which WM_KEYDOWN
        // already turned into a finish. 127 is also swallowed.
        if (wParam == 9 || wParam == 13 || wParam == 27 || wParam == 127) return 0;  // no beep, no control character
        break;
    case WM_MOUSEWHEEL:
        // A wheel turn commits the edit, and the wheel message goes no further.
        if (box) box->PostFinish(true);
        return 0;
    default:
        break;
    }
    return subclassing.Default(window, message, wParam, lParam);
}

void InlineEdit::PostFinish(bool commit) {
    // Only the first finish is posted. For example, Enter posts a commit, and the focus loss that
    // follows adds nothing. If the post fails, the flag stays clear, so a later event can try
    // again.
    if (finishPosted_ || !edit_) return;
    if (PostMessageW(parent_, FinishMessage, commit ? 1 : 0, reinterpret_cast<LPARAM>(edit_))) {
        finishPosted_ = true;
        finishCommit_ = commit;
    }
}

void InlineEdit::Focus() {
    if (!edit_) return;
    ShowWindow(edit_, SW_SHOW);
    SetFocus(edit_);
    // A selection from 0 to -1 selects all of the text.
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

std::string InlineEdit::Text() const {
    if (!edit_) return {};
    const auto length = static_cast<int>(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0));
    if (length <= 0) return {};
    // At most 1024 characters are read, plus the terminator, whatever the length the control
    // reports. The buffer is cut to what was actually read.
    std::wstring buffer(static_cast<std::size_t>(std::min(length + 1, 1025)), L'\0');
    const int read = GetWindowTextW(edit_, buffer.data(), static_cast<int>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(std::max(read, 0)));
    return Core::Utf16ToUtf8(std::u16string(buffer.begin(), buffer.end()));
}

// Sets ink text on the solid palette colour in dc. The returned brush stays owned by the box and
// is deleted in Dispose.
HBRUSH InlineEdit::PaintColors(HDC dc) const {
    SetTextColor(dc, ColorRef(palette_.Ink));
    SetBkColor(dc, ColorRef(palette_.Solid));
    return brush_;
}

void InlineEdit::ReturnFocus() const {
    // Focus goes back to the parent only when the parent is foreground and the edit holds focus,
    // so focus is never pulled from another window.
    if (edit_ && GetForegroundWindow() == parent_ && GetFocus() == edit_) SetFocus(parent_);
}

void InlineEdit::Dispose() noexcept {
    if (edit_) {
        const Subclassing& subclassing = Subclassing::Get();
        // The subclass is removed before destruction, so WM_NCDESTROY no longer reaches Procedure
        // and the State is deleted here instead.
        if (subclassing.Remove) subclassing.Remove(edit_, &InlineEdit::Procedure, SubclassId);
        DestroyWindow(std::exchange(edit_, nullptr));
    }
    delete std::exchange(state_, nullptr);
    if (font_) DeleteObject(std::exchange(font_, nullptr));
    if (brush_) DeleteObject(std::exchange(brush_, nullptr));
}

}  // namespace Tovra::Tray::Windows
