/*
 * Decides whether a verified installer may be started and builds its Windows command line; Refusal
 * gives the reason text for a refusal, or none when the package is in the update cache and
 * reverify confirms it.
 */
#include "tray/update/InstallerLaunch.h"

namespace Tovra::Tray::InstallerLaunch {

std::optional<std::string> Refusal(const VerifiedPackage& package, const UpdateCache& cache,
                                   const std::function<bool(const VerifiedPackage&)>& reverify) {
    if (!cache.Contains(package.Path)) return "安装包不在更新目录中";
    if (!reverify(package)) return "安装包在校验后被修改或删除";
    return std::nullopt;
}

std::string QuoteArgument(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote (or the closing quote).
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string CommandLine(std::string_view program, const std::vector<std::string_view>& arguments) {
    std::string line = QuoteArgument(program);
    for (const auto argument : arguments) {
        line += ' ';
        // Empty arguments and those with blanks, quotes or backslashes are quoted; others pass as
        // written.
        const bool plain = !argument.empty() && argument.find_first_of(" \t\"\\") == std::string_view::npos;
        line += plain ? std::string(argument) : QuoteArgument(argument);
    }
    return line;
}

}  // namespace Tovra::Tray::InstallerLaunch
