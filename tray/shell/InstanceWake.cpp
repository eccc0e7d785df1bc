#include "tray/shell/InstanceWake.h"

#include "core/Text.h"
#include "tray/shell/InstallPaths.h"

namespace Tovra::Tray::InstanceWake {

namespace {

// "\\?\C:\x" and "\\?\UNC\server\share\x" name the same files as "C:\x" and "\\server\share\x".
std::string Comparable(std::string_view path) {
    if (Core::StartsWithIgnoreCase(path, R"(\\?\UNC\)"))
        return InstallPaths::NormalizeForComparison(R"(\\)" + std::string(path.substr(8)));
    if (path.starts_with(R"(\\?\)")) path.remove_prefix(4);
    return InstallPaths::NormalizeForComparison(path);
}

}  // namespace

WakeDecision Decide(const ExecutableFacts& own, const ExecutableFacts& other) {
    if (own.Identity && other.Identity)
        return *own.Identity == *other.Identity ? WakeDecision::Wake : WakeDecision::OtherProgram;
    // Without both identities only the same path text is trusted; different text may still be
    // the same file, which cannot be told here.
    if (own.Path.empty() || other.Path.empty()) return WakeDecision::Unknown;
    return Core::EqualsIgnoreCase(Comparable(own.Path), Comparable(other.Path)) ? WakeDecision::Wake
                                                                                : WakeDecision::Unknown;
}

std::optional<std::string> RefusalText(WakeDecision decision) {
    switch (decision) {
        case WakeDecision::Wake:
            break;
        case WakeDecision::OtherProgram:
            return "未唤醒已有实例：其窗口属于另一个程序文件";
        case WakeDecision::Unknown:
            return "未唤醒已有实例：无法确认其程序文件";
    }
    return std::nullopt;
}

}  // namespace Tovra::Tray::InstanceWake
