/*
 * Turns a Win32 error code into the transport's TransportException, choosing a ReadIssue kind for
 * known codes and building a Chinese message from the operation, a reason and the code. Last does
 * the same for the thread's last error read through Native. Any code not listed stays IoError,
 * with the system's message text or a hex fallback as its reason.
 */
#include "core/devices/WindowsErrors.h"

#include <cstdio>

namespace Tovra::Core::WindowsErrors {

TransportException FromCode(const Native& native, std::int64_t anyCode, const std::string& operation, bool serial) {
    // Windows hands codes over as a DWORD; SetupAPI and HRESULT-style codes have the top bit set
    // and are known, logged and compared by their signed 32-bit value.
    const std::int32_t code = static_cast<std::int32_t>(static_cast<std::uint32_t>(anyCode));
    // Every code not matched below keeps IoError; only the reason text changes.
    ReadIssue issue = ReadIssue::IoError;
    std::string reason;
    switch (code) {
        case 2: case 3: case 55: case 433: case 1167:
            issue = ReadIssue::Disconnected;
            reason = "设备找不到或已断开";
            break;
        case 5:
            // Only code 5 depends on the serial flag: it becomes Busy for ports and AccessDenied
            // otherwise.
            if (serial) {
                issue = ReadIssue::Busy;
                reason = "串口可能被占用（例如 INZONE Hub），也可能是端口权限不足";
            } else {
                issue = ReadIssue::AccessDenied;
                reason = "访问权限不足";
            }
            break;
        case 1314:
            issue = ReadIssue::AccessDenied;
            reason = "访问权限不足";
            break;
        case 32: case 33: case 170:
            issue = ReadIssue::Busy;
            reason = "设备或端口被占用";
            break;
        case 121: case 1460:
            issue = ReadIssue::Timeout;
            reason = "操作超时";
            break;
        default: {
            // The lookup uses the unsigned form of the code; an absent or empty text falls back to
            // hex, so a code of -1 gives "Unknown error (0xffffffff)".
            const auto text = native.SystemMessage(static_cast<std::uint32_t>(code));
            if (text && !text->empty()) {
                reason = *text;
            } else {
                char unknown[48];
                std::snprintf(unknown, sizeof unknown, "Unknown error (0x%llx)",
                              static_cast<unsigned long long>(static_cast<std::uint32_t>(code)));
                reason = unknown;
            }
        }
    }
    // The code is printed as signed decimal, so a serial open failing with 5 gives
    // "打开串口失败，串口可能被占用…（Win32 5）".
    const std::string message = operation + "失败，" + reason + "（Win32 " + std::to_string(code) + "）";
    return TransportException(issue, message, nullptr, code);
}

TransportException Last(const Native& native, const std::string& operation, bool serial) {
    // The error is read through native here, so nothing may run on this thread between the failing
    // call and this one.
    return FromCode(native, native.LastError(), operation, serial);
}

}  // namespace Tovra::Core::WindowsErrors
