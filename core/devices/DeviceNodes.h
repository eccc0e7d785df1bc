#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Native.h"

// Facts about one device node read through the bindings: its instance id, its parent chain, and
// the receiver id that groups all collections of one physical receiver.
namespace Tovra::Core::DeviceNodes {

// DEVPKEY_Device_ContainerId.
inline constexpr DevicePropertyKey ContainerIdKey{
    {0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
// What Windows gives devices without a container of their own; never a receiver id.
inline constexpr NativeGuid NullContainer{0x00000000, 0x0000, 0x0000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

inline constexpr std::uint32_t DevPropTypeGuid = 13;

// CM_Get_Device_IDW into 256 characters; empty when the call fails.
std::string ReadInstanceId(Native& native, std::uint32_t devInst);
// Parents' instance ids, nearest first, until the walk fails or repeats a node.
std::vector<std::string> ReadAncestors(Native& native, std::uint32_t devInst);
// The container GUID in lower case when the node has a real one; otherwise the USB device the
// node hangs under (see HidBusClassifier::ResolveFallbackReceiverId). Ancestors are read when none
// are given.
std::string ReadReceiverId(Native& native, DeviceInfoSet set, DeviceData& node, const std::string& instanceId,
                           const std::string& fallback, const std::optional<std::vector<std::string>>& ancestors);
// The first parent (the node itself excluded) whose instance id carries a Bluetooth address.
std::optional<std::uint64_t> FindBluetoothAddress(Native& native, std::uint32_t devInst);

}  // namespace Tovra::Core::DeviceNodes
