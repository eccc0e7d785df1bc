/*
 * Runs the desktop queries against the live system: file identities for several spellings of one
 * path, theme and accent values set through scoped registry values, monitor and DPI lookups,
 * taskbar detection and a clipboard round trip. Two local helpers read the clipboard and the
 * test's own executable path straight through the Windows API, so the queries' answers can be
 * compared with them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/tray/TrayPrinters.h"
#include "tests/tray/windows/RegistryValue.h"
#include "tray/windows/DesktopQueries.h"

// The desktop queries against Wine's own registry, monitors and clipboard.
namespace Tovra::Tray::Windows {
namespace {

using Testing::RegistryValue;

// Relative key paths that RegistryValue writes its values under.
constexpr const wchar_t* Personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* Accent = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";

// Returns empty when the clipboard cannot be opened or holds no Unicode text. The clipboard is
// closed on every path after a successful open.
std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::wstring OwnExecutable() {
    std::wstring self(MAX_PATH, L'\0');
    // The call returns the length without the terminator, so the resize trims the buffer. A
    // failure returns 0 and leaves an empty string, which the first assertion catches.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self;
}

// The wake of a running copy relies on this: every spelling of one file has one identity.
TEST(DesktopQueries, EverySpellingOfAFileHasOneIdentity) {
    const std::wstring self = OwnExecutable();
    ASSERT_FALSE(self.empty());
    const auto identity = Desktop::FileIdentityOf(self);
    ASSERT_TRUE(identity.has_value());

    std::wstring shortName(MAX_PATH, L'\0');
    // Resized to the returned length the same way.
    shortName.resize(GetShortPathNameW(self.c_str(), shortName.data(), static_cast<DWORD>(shortName.size())));
    std::wstring slashes = self;
    for (auto& c : slashes)
        if (c == L'\\') c = L'/';
    // Three spellings of one file: the long-path prefix, the short name and forward slashes in
    // place of backslashes.
    for (const auto& spelling : {L"\\\\?\\" + self, shortName, slashes}) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        EXPECT_EQ(Desktop::FileIdentityOf(spelling), identity);
    }
    EXPECT_EQ(Desktop::ProcessImagePath(GetCurrentProcessId()).empty(), false);
    // The running process's image path must resolve to the same identity as the module path.
    EXPECT_EQ(Desktop::FileIdentityOf(Desktop::ProcessImagePath(GetCurrentProcessId())), identity);

    // Another file beside it is another identity; a missing file has none.
    const std::wstring other = self + L".identity-check";
    HANDLE file = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // The identity is taken while the file exists. After the deletion the same path must give
    // none.
    const auto otherIdentity = Desktop::FileIdentityOf(other);
    DeleteFileW(other.c_str());
    ASSERT_TRUE(otherIdentity.has_value());
    EXPECT_NE(otherIdentity, identity);
    EXPECT_EQ(Desktop::FileIdentityOf(other), std::nullopt);
    // An empty path has no identity.
    EXPECT_EQ(Desktop::FileIdentityOf(L""), std::nullopt);
}

}  // namespace

TEST(DesktopQueries, ThemeAccentAndPaletteFollowTheRegistry) {
    {
        // The inner block bounds these three values, so the later light-theme value is tested on
        // its own.
        RegistryValue light(Personalize, L"AppsUseLightTheme", 0);
        RegistryValue transparency(Personalize, L"EnableTransparency", 0);
        RegistryValue accent(Accent, L"AccentColorMenu", 0xFF332211);
        EXPECT_TRUE(Desktop::DarkApps());
        EXPECT_FALSE(Desktop::Transparency());
        // A stored 0xFF332211 comes back as 0x112233: the top byte is dropped and the low three
        // bytes are reversed.
        EXPECT_EQ(Desktop::AccentColor(), 0x112233u);
        EXPECT_EQ(Desktop::PanelPalette(true), Palette::Create(true, 0x112233));
        EXPECT_EQ(Desktop::PanelPalette(false), Palette::Create(false));  // not following the apps' theme
    }
    RegistryValue light(Personalize, L"AppsUseLightTheme", 1);
    EXPECT_FALSE(Desktop::DarkApps());
}

TEST(DesktopQueries, MonitorsDpiAndTaskbarWindows) {
    MONITORINFO info{};
    // A null monitor is refused rather than filling the info.
    EXPECT_FALSE(Desktop::TryGetMonitor(nullptr, info));
    const HMONITOR primary = MonitorFromPoint(POINT{ 0, 0 }, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_TRUE(Desktop::TryGetMonitor(primary, info));
    // The query sets cbSize itself before asking the system.
    EXPECT_EQ(info.cbSize, sizeof info);
    EXPECT_GT(Desktop::MonitorBounds(info).Width(), 0);
    EXPECT_GE(Desktop::Dpi(primary), 96u);
    // Even a null monitor reports at least 96 DPI.
    EXPECT_GE(Desktop::Dpi(nullptr), 96u);
    EXPECT_FALSE(Desktop::IsTaskbarWindow(nullptr));
    EXPECT_FALSE(Desktop::IsTaskbarWindow(GetDesktopWindow()));
    // Only checked where a window of the taskbar class exists.
    if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) {
        EXPECT_TRUE(Desktop::IsTaskbarWindow(taskbar));
    }
}

TEST(DesktopQueries, ClipboardTakesUnicodeText) {
    const std::string text = "Tovra 诊断 · 100%";
    // UTF-8 text with CJK characters and a middle dot must come back unchanged as UTF-16. An empty
    // string is also accepted and read back as empty.
    ASSERT_TRUE(Desktop::SetClipboardText(nullptr, text));
    EXPECT_EQ(ClipboardText(), L"Tovra 诊断 · 100%");
    ASSERT_TRUE(Desktop::SetClipboardText(nullptr, ""));
    EXPECT_EQ(ClipboardText(), L"");
}

}  // namespace Tovra::Tray::Windows
