// Runs "Tovra.exe --check" as a user would and checks what it reports: 0 and no failure file on
// Windows; under Wine, which registers no UI Automation, exactly the UI Automation failure (every
// earlier check, the icons drawn through both renderers, the panel logo, the taskbar strip and the
// JSON contracts, must pass there). A copy of the program with a short (and, on Windows, a missing)
// logo resource fails at the logo with its length, before the later checks.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* WineFailure = "CoCreateInstance(CUIAutomation8/IUIAutomation2) 失败 0x80040154";

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A fresh Wine prefix reports Windows 7, which the program refuses before any check.
void ReportWindows10UnderWine() {
    const wchar_t version[] = L"win10";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", REG_SZ, version, sizeof version);
}

int RunCheck(const std::wstring& exe, const wchar_t* logValue) {
    SetEnvironmentVariableW(L"TOVRA_CHECK_LOG", logValue);
    std::wstring commandLine = L"\"" + exe + L"\" --check";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) code = static_cast<DWORD>(-2);
    else GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Expect(bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "self-check smoke: %s\n", what);
    return condition;
}

constexpr const wchar_t* LogoName = L"Tovra.PanelIcon";

BOOL CALLBACK TakeLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// A copy of the program beside it (so it finds what the original finds) whose logo resource holds
// `length` bytes, or none at all for a negative length.
bool CopyWithLogo(const std::wstring& exe, const std::wstring& copy, int length) {
    WORD language = 0;
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return false;
    EnumResourceLanguagesW(image, MAKEINTRESOURCEW(10), LogoName, TakeLanguage, reinterpret_cast<LONG_PTR>(&language));
    FreeLibrary(image);
    if (!CopyFileW(exe.c_str(), copy.c_str(), FALSE)) return false;
    // Removed first and added in a second pass: Wine keeps the old data when one pass replaces it.
    const auto update = [&](const void* data, DWORD size) {
        HANDLE handle = BeginUpdateResourceW(copy.c_str(), FALSE);
        if (!handle) return false;
        const BOOL changed = UpdateResourceW(handle, MAKEINTRESOURCEW(10), LogoName, language, const_cast<void*>(data), size);
        return EndUpdateResourceW(handle, !changed) && changed;
    };
    if (!update(nullptr, 0)) return false;
    if (length < 0) return true;
    const std::string bytes(static_cast<std::size_t>(length), '\x7F');
    return update(bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool CheckBrokenLogo(const std::wstring& exe, const std::wstring& log, int length, const std::string& expected) {
    const std::wstring copy = std::filesystem::path(exe).replace_filename(L"Tovra-logo-check.exe").wstring();
    bool ok = Expect(CopyWithLogo(exe, copy, length), "could not write a copy with another logo resource");
    if (ok) {
        DeleteFileW(log.c_str());
        ok &= Expect(RunCheck(copy, log.c_str()) == 1, "a broken logo does not fail the check");
        const std::string message = ReadAll(log);
        ok &= Expect(message == expected, "the broken logo's failure text differs");
        if (message != expected) std::fprintf(stderr, "got (logo %d): %s\n", length, message.c_str());
    }
    DeleteFileW(copy.c_str());
    DeleteFileW(log.c_str());
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::wstring exe = argv[1];
    const bool wine = UnderWine();
    if (wine) ReportWindows10UnderWine();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tovra-self-check-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(log.c_str());

    bool ok = true;
    const int code = RunCheck(exe, log.c_str());
    const std::string message = ReadAll(log);
    if (wine) {
        ok &= Expect(code == 1, "exit code under Wine is not 1");
        ok &= Expect(message == WineFailure, "failure text under Wine is not the UI Automation one");
        if (message != WineFailure) std::fprintf(stderr, "got: %s\n", message.c_str());
    } else {
        ok &= Expect(code == 0, "exit code is not 0");
        ok &= Expect(GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES, "a failure file was written");
    }
    DeleteFileW(log.c_str());

    // Without the variable, and with a relative name, the result is the same and nothing is written.
    const int unset = RunCheck(exe, nullptr);
    ok &= Expect(unset == code, "the exit code depends on TOVRA_CHECK_LOG");
    const int relative = RunCheck(exe, L"tovra-self-check-relative.txt");
    ok &= Expect(relative == code, "the exit code depends on a relative TOVRA_CHECK_LOG");
    ok &= Expect(GetFileAttributesW(L"tovra-self-check-relative.txt") == INVALID_FILE_ATTRIBUTES,
                 "a relative TOVRA_CHECK_LOG was written");

    ok &= CheckBrokenLogo(exe, log, 16383, "面板图标资源 Tovra.PanelIcon 缺失或大小异常（16383 字节）");
    // Wine's resource updater does not remove a resource, so the missing logo is checked on Windows only.
    if (!wine) ok &= CheckBrokenLogo(exe, log, -1, "面板图标资源 Tovra.PanelIcon 缺失或大小异常（-1 字节）");
    return ok ? 0 : 1;
}
