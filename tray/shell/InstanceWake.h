#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A second start wakes the running copy by posting a message to its host window. Any program
// may register a window under our class name, so only a window of this same program is woken
// (and allowed to take the foreground). Same program means the same executable file, however
// its path is spelled: an 8.3 short name, a "\\?\" prefix or another drive letter mapped to the
// same folder name one file.
namespace Tovra::Tray {

// A file's identity on its volume (volume serial number and file index), the same for every
// path that reaches the file.
struct FileIdentity {
    std::uint32_t VolumeSerial = 0;
    std::uint64_t FileIndex = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What is known of one executable: the path Windows gave for it (empty when it would not say)
// and its identity (none when the file could not be opened).
struct ExecutableFacts {
    std::string Path{};
    std::optional<FileIdentity> Identity{};
};

enum class WakeDecision : std::int32_t { Wake = 0, OtherProgram = 1, Unknown = 2 };

namespace InstanceWake {

WakeDecision Decide(const ExecutableFacts& own, const ExecutableFacts& other);
// The log line of a refused wake; none for Wake.
std::optional<std::string> RefusalText(WakeDecision decision);

}  // namespace InstanceWake
}  // namespace Tovra::Tray
