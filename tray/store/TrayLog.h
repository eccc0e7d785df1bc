#pragma once
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "tray/base/LocalTimeZone.h"
#include "tray/store/FileSystem.h"

namespace Tovra::Tray {

// The application log: "[Tovra日志 3] " + local time + " " + message per line (UTF-8, CR LF),
// rotated once to "<path>.1" at 1 MiB, and the last 160 lines in memory for the diagnostic report.
// Writing never fails the caller. Safe from any thread; the file is opened and closed for every
// line, so other programs may read, move or delete it at any time.
class TrayLog {
public:
    static constexpr std::string_view Prefix = "[Tovra日志 3] ";
    static constexpr std::size_t MaxQueuedLines = 160;
    static constexpr std::uint64_t RotateBytes = 0x100000;

    explicit TrayLog(std::string path, IFileSystem& files = SystemFileSystem(),
                     const Core::IClock& clock = Core::SystemClock::Instance(),
                     const ILocalTimeZone& zone = SystemTimeZone(),
                     std::function<void(std::chrono::milliseconds)> sleep = {});

    void Write(std::string_view message) noexcept;
    // The last count lines without prefix, joined with CR LF; "" when count < 1 or nothing can be read.
    std::string Recent(int count) const;

    // message + "（" + failure type + " HRESULT=0x" + 8 hex digits [+ " Win32=" + code] + "）".
    static std::string Describe(std::string_view message, const std::exception& failure);
    static std::string Describe(std::string_view message, std::exception_ptr failure);
    // A Windows error code in decimal as Windows declares it, a signed 32-bit value: SetupAPI's
    // 0xE000020B reads -536870389, the number the transport and " Win32=" report for it.
    static std::string Win32Code(std::uint32_t code);
    // Who owns the foreground window, for the shell's messages: 0 system, 1 this program, else other.
    static std::string Foreground(int kind);

private:
    std::vector<std::string> ReadLinesShared(const std::string& path) const;
    void Pause(std::chrono::milliseconds duration) const;

    std::string path_;
    IFileSystem& files_;
    const Core::IClock& clock_;
    const ILocalTimeZone& zone_;
    std::function<void(std::chrono::milliseconds)> sleep_;
    mutable std::mutex mutex_;
    std::deque<std::string> queue_;
};

}  // namespace Tovra::Tray
