#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The masking of the tray-log tail appended to a diagnostic report. Log lines are free text written
// over months (device names, failures with paths, system error texts), so each line is masked on
// its own: anything that looks like a path, a URL or an address is replaced, and so is every
// occurrence of the given secrets (the user's name, the computer's name, the device names the
// user sees), ignoring ASCII case.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

// One log line with every secret of at least two bytes replaced by "[已遮蔽]" (on the raw line,
// so a name with a blank inside a path goes whole), then every Bluetooth or MAC address and every
// serial-shaped token likewise, then every whitespace-separated word holding a path mark
// ("\", "/", "@" or a look-alike, see HoldsPathMark) or a device path written with "#". Line
// breaks become blanks.
std::string MaskLogLine(std::string_view line, std::span<const std::string> secrets);

// Each line of a CR LF (or LF) joined tail masked; empty lines stay empty.
std::string MaskLogTail(std::string_view tail, std::span<const std::string> secrets);

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
