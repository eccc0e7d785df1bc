#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// The failures of platform calls, as every layer of the tray throws and logs them: the log tells
// them apart by type, so they live below everything that throws or describes them.
namespace Tovra::Tray {

// A failing HRESULT from a COM call (Direct2D, DirectWrite, WIC, UI Automation, the shell).
class ComError : public std::runtime_error {
public:
    ComError(std::int32_t hresult, const std::string& message) : std::runtime_error(message), hresult_(hresult) {}
    std::int32_t HResult() const noexcept { return hresult_; }

private:
    std::int32_t hresult_;
};

// A Win32 call that failed with GetLastError(); logged and retried like COM failures.
class Win32Error : public std::runtime_error {
public:
    Win32Error(std::uint32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
    std::uint32_t Code() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// A Windows call that failed (access denied, file not found, any Win32 error); Code is the
// system's error code.
class DesktopCallError : public std::runtime_error {
public:
    DesktopCallError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace Tovra::Tray
