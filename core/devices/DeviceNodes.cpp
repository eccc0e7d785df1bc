/*
 * Reads facts about a device node through the Native bindings: its instance id as UTF-8, its chain
 * of parent ids, a receiver id, and a Bluetooth address found among its ancestors. WalkParents is
 * the shared parent loop; ReadAncestors collects every parent's id, while FindBluetoothAddress
 * stops at the first one that parses. ReadReceiverId prefers the node's container GUID and falls
 * back on the ancestor chain, reading it only when the caller passed none.
 */
#include "core/devices/DeviceNodes.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include "core/HidBusClassifier.h"
#include "core/Utf16Text.h"

namespace Tovra::Core::DeviceNodes {

std::string ReadInstanceId(Native& native, std::uint32_t devInst) {
    std::array<char16_t, 256> buffer{};
    if (native.GetDeviceId(devInst, buffer) != 0) return {};
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0) ++length;
    return Utf16ToUtf8(std::u16string_view(buffer.data(), length));
}

namespace {

template <typename Visit>
void WalkParents(Native& native, std::uint32_t devInst, Visit visit) {
    // The start node is seeded into the set, so a chain that loops back to it also ends.
    std::unordered_set<std::uint32_t> visited{devInst};
    std::uint32_t current = devInst;
    while (true) {
        std::uint32_t parent = 0;
        // The walk ends when GetParent returns non-zero, when a parent repeats, or when visit
        // returns true.
        if (native.GetParent(parent, current) != 0 || !visited.insert(parent).second) return;
        if (visit(parent)) return;
        current = parent;
    }
}

}  // namespace

std::vector<std::string> ReadAncestors(Native& native, std::uint32_t devInst) {
    std::vector<std::string> ancestors;
    WalkParents(native, devInst, [&](std::uint32_t parent) {
        auto id = ReadInstanceId(native, parent);
        // Parents whose id cannot be read are skipped, so a position in the list is not always the
        // parent's depth.
        if (!id.empty()) ancestors.push_back(std::move(id));
        return false;
    });
    return ancestors;
}

std::string ReadReceiverId(Native& native, DeviceInfoSet set, DeviceData& node, const std::string& instanceId,
                           const std::string& fallback, const std::optional<std::vector<std::string>>& ancestors) {
    std::array<std::uint8_t, 16> buffer{};
    std::uint32_t type = 0;
    std::uint32_t required = 0;
    // The property is used only when it is typed as a GUID and exactly 16 bytes long; the bytes
    // are then copied field by field as 4, 2, 2 and 8.
    if (native.GetDeviceProperty(set, node, ContainerIdKey, type, buffer, required) && type == DevPropTypeGuid &&
        required == 16) {
        NativeGuid guid;
        std::memcpy(&guid.Data1, buffer.data(), 4);
        std::memcpy(&guid.Data2, buffer.data() + 4, 2);
        std::memcpy(&guid.Data3, buffer.data() + 6, 2);
        std::memcpy(guid.Data4.data(), buffer.data() + 8, 8);
        // An empty GUID and the NullContainer value both fall through to the ancestor fallback.
        if (guid != NativeGuid{} && guid != NullContainer) return FormatGuidLower(guid);
    }
    // Given ancestors are copied; otherwise the chain is walked now, only on this fallback path.
    const auto chain = ancestors ? *ancestors : ReadAncestors(native, node.DevInst);
    return HidBusClassifier::ResolveFallbackReceiverId(instanceId, fallback, chain);
}

std::optional<std::uint64_t> FindBluetoothAddress(Native& native, std::uint32_t devInst) {
    std::optional<std::uint64_t> found;
    WalkParents(native, devInst, [&](std::uint32_t parent) {
        // found is overwritten at each parent, so a parent that does not parse leaves it empty,
        // and the walk stops at the first match.
        found = BluetoothHidPath::ParseBluetoothAddress(ReadInstanceId(native, parent));
        return found.has_value();
    });
    return found;
}

}  // namespace Tovra::Core::DeviceNodes
