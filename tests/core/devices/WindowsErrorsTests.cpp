/*
 * Checks how WindowsErrors::FromCode turns a Win32 code, the operation's text and whether a serial
 * port is involved into a failure with a ReadIssue, a message and the native code. The message is
 * always the operation, "失败，", a description, then the code in "（Win32 …）". The description comes
 * from a fixed table, from the system text the fake native layer supplies, or from an "Unknown
 * error" fallback. The second test checks that codes with the top bit set are kept and printed as
 * signed 32-bit values.
 */
#include <gtest/gtest.h>

#include "core/devices/WindowsErrors.h"
#include "tests/support/FakeNative.h"

namespace Tovra::Core {
namespace {

// The same code can map to different issues depending on the serial flag. Code 5 on a serial open
// becomes Busy, with a hint that the port may be taken. Code 5 on a HID open becomes AccessDenied.
TEST(WindowsErrors, MapsCodesToIssuesAndTexts) {
    Testing::FakeNative native;
    // Only code 31 gets a system text, so it alone takes its description from the fake; 12345 has
    // none and falls back to "Unknown error".
    native.SystemText(31, "A device attached to the system is not functioning.");
    struct Case {
        int Code;
        const char* Operation;
        bool Serial;
        ReadIssue Issue;
        const char* Message;
    };
    // In the fallback, 12345 is shown in lowercase hex as 0x3039, which is 3×4096 + 3×16 + 9.
    const Case cases[] = {
        {32, "打开串口", true, ReadIssue::Busy, "打开串口失败，设备或端口被占用（Win32 32）"},
        {5, "打开串口", true, ReadIssue::Busy, "打开串口失败，串口可能被占用（例如 INZONE Hub），也可能是端口权限不足（Win32 5）"},
        {5, "打开 HID 接口", false, ReadIssue::AccessDenied, "打开 HID 接口失败，访问权限不足（Win32 5）"},
        {1314, "读取串口参数", false, ReadIssue::AccessDenied, "读取串口参数失败，访问权限不足（Win32 1314）"},
        {1167, "接收报文", false, ReadIssue::Disconnected, "接收报文失败，设备找不到或已断开（Win32 1167）"},
        {2, "打开 HID 接口", false, ReadIssue::Disconnected, "打开 HID 接口失败，设备找不到或已断开（Win32 2）"},
        {1460, "发送报文", false, ReadIssue::Timeout, "发送报文失败，操作超时（Win32 1460）"},
        {31, "发送 HID 特征报告", false, ReadIssue::IoError,
         "发送 HID 特征报告失败，A device attached to the system is not functioning.（Win32 31）"},
        {12345, "接收报文", false, ReadIssue::IoError, "接收报文失败，Unknown error (0x3039)（Win32 12345）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const auto e = WindowsErrors::FromCode(native, c.Code, c.Operation, c.Serial);
        EXPECT_EQ(e.Issue(), c.Issue);
        EXPECT_STREQ(e.what(), c.Message);
        // The original code must survive the mapping unchanged, so callers can still act on the
        // raw value.
        EXPECT_EQ(e.NativeCode(), c.Code);
    }
}

// SetupAPI and HRESULT-style codes have the top bit set. Windows hands them over as an unsigned
// DWORD, but the failure's code is the signed 32-bit value and the text must show that one.
TEST(WindowsErrors, CodesWithTheTopBitSetReadAsSigned) {
    Testing::FakeNative native;
    native.SystemText(0x80070005u, "Access is denied.");
    struct Case {
        // A 64-bit field lets each test feed both the unsigned DWORD form and its negative signed
        // form of the same code.
        std::int64_t Code;
        const char* Message;
        int Native;
    };
    // For example, 0xE000020B is 3758096907; subtracting 2^32 gives -536870389. The unsigned and
    // signed inputs must produce the identical message. The hex part comes from the unsigned bits
    // in lowercase.
    const Case cases[] = {
        {0xE000020Bu, "枚举 HID 设备失败，Unknown error (0xe000020b)（Win32 -536870389）", -536870389},
        {-536870389, "枚举 HID 设备失败，Unknown error (0xe000020b)（Win32 -536870389）", -536870389},
        {0x80070005u, "枚举 HID 设备失败，Access is denied.（Win32 -2147024891）", -2147024891},
        {0x80000000u, "枚举 HID 设备失败，Unknown error (0x80000000)（Win32 -2147483648）", -2147483647 - 1},
        {0x7FFFFFFF, "枚举 HID 设备失败，Unknown error (0x7fffffff)（Win32 2147483647）", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        // The serial flag is left at its default here, and none of these codes has a table entry,
        // so each case must land on IoError.
        const auto e = WindowsErrors::FromCode(native, c.Code, "枚举 HID 设备");
        EXPECT_EQ(e.Issue(), ReadIssue::IoError);
        EXPECT_STREQ(e.what(), c.Message);
        // The value -2147483648 is written as -2147483647 - 1 because 2147483648 does not fit in
        // an int literal.
        EXPECT_EQ(e.NativeCode(), c.Native);
    }
}

}  // namespace
}  // namespace Tovra::Core
