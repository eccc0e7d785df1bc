#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows {
namespace {

std::wstring OwnExecutable() {
    std::wstring self(MAX_PATH, L'\0');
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
    shortName.resize(GetShortPathNameW(self.c_str(), shortName.data(), static_cast<DWORD>(shortName.size())));
    std::wstring slashes = self;
    for (auto& c : slashes)
        if (c == L'\\') c = L'/';
    for (const auto& spelling : {L"\\\\?\\" + self, shortName, slashes}) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        EXPECT_EQ(Desktop::FileIdentityOf(spelling), identity);
    }
    EXPECT_EQ(Desktop::ProcessImagePath(GetCurrentProcessId()).empty(), false);
    EXPECT_EQ(Desktop::FileIdentityOf(Desktop::ProcessImagePath(GetCurrentProcessId())), identity);

    // Another file beside it is another identity; a missing file has none.
    const std::wstring other = self + L".identity-check";
    HANDLE file = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const auto otherIdentity = Desktop::FileIdentityOf(other);
    DeleteFileW(other.c_str());
    ASSERT_TRUE(otherIdentity.has_value());
    EXPECT_NE(otherIdentity, identity);
    EXPECT_EQ(Desktop::FileIdentityOf(other), std::nullopt);
    EXPECT_EQ(Desktop::FileIdentityOf(L""), std::nullopt);
}

}  // namespace
}  // namespace Tovra::Tray::Windows
