/*
 * Turns Bluetooth battery properties that Windows reports per node into BatteryReading values, and
 * merges them with adapter readings for the same devices. Merge pairs each Bluetooth adapter
 * reading with at most one node, by container or address, and chooses whose level to keep. Nodes
 * left unpaired become property readings of their own. The result is then reduced twice with
 * PickBest: first per device id, then per container key. CombineNodes folds several nodes that
 * describe one device into a single node.
 */
#include "core/BluetoothBattery.h"

#include <algorithm>
#include <cstdio>

#include "core/DisplayNameText.h"
#include "core/OrderedGroups.h"
#include "core/Text.h"
#include "core/crypto/Sha256.h"

namespace Tovra::Core::BluetoothBattery {
namespace {

std::string AddressText(std::uint64_t address) {
    char text[16];
    // Only the low 48 bits are kept and printed as 12 zero-padded upper-case hex digits, so 0x1A2B
    // becomes "000000001A2B". The 16-byte buffer fits the 12 digits and the terminator.
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFull));
    return text;
}

// Returns true if any node is connected, false if at least one is known disconnected and none is
// connected, and no value when every state is unknown or the list is empty.
std::optional<bool> Joint(const std::vector<const BluetoothDevice*>& nodes) {
    bool anyFalse = false;
    for (const auto* node : nodes) {
        if (node->Connected == true) return true;
        if (node->Connected == false) anyFalse = true;
    }
    return anyFalse ? std::optional<bool>(false) : std::nullopt;
}

BatteryReading PickBest(std::vector<BatteryReading> group) {
    std::stable_sort(group.begin(), group.end(), [](const BatteryReading& a, const BatteryReading& b) {
        const auto rank = [](const BatteryReading& r) {
            // Lower tuples win. A reading with a level sorts first: Online (F,F,T), then Offline
            // (F,T,F), then other links such as Asleep (F,T,T), and only after those any reading
            // without a level. The stable sort keeps the input order among equals.
            return std::tuple(!r.Percentage.has_value(), r.Link != LinkState::Online, r.Link != LinkState::Offline);
        };
        return rank(a) < rank(b);
    });
    return group.front();
}

}  // namespace

std::string DeviceId(std::string_view container, std::optional<std::uint64_t> address) {
    // A known address takes precedence over the container. Upper-casing the container means
    // containers that differ only in case produce the same id.
    const std::string key = address ? "bt:" + AddressText(*address) : ToUpperInvariant(container);
    return "bluetooth:" + Crypto::Sha256HexPrefix(key, 12);
}

DeviceKind KindFromCategory(const std::optional<std::string>& category) {
    if (!category) return DeviceKind::Other;
    if (*category == "Input.Mouse") return DeviceKind::Mouse;
    if (*category == "Input.Keyboard") return DeviceKind::Keyboard;
    if (*category == "Audio.Headphones") return DeviceKind::Headset;
    // Headset subcategories are matched by prefix; the other categories must match exactly.
    if (category->starts_with("Communication.Headset")) return DeviceKind::Headset;
    return DeviceKind::Other;
}

BluetoothDevice CombineNodes(const std::vector<BluetoothDevice>& group) {
    std::vector<const BluetoothDevice*> ordered;
    for (const auto& node : group) ordered.push_back(&node);
    // Device nodes come before service or profile nodes, and within each group connected nodes
    // come first. The primary node is the first in this order and supplies Container and
    // DeviceNode.
    std::stable_sort(ordered.begin(), ordered.end(), [](const BluetoothDevice* a, const BluetoothDevice* b) {
        return std::tuple(!a->DeviceNode, a->Connected != true) < std::tuple(!b->DeviceNode, b->Connected != true);
    });
    const auto& primary = *ordered.front();
    BluetoothDevice result{.Container = primary.Container, .DeviceNode = primary.DeviceNode};
    result.Name = std::string(GenericName);
    // Name, address and kind each come from the first node in this order that has a usable value.
    // If no node has a clean name, the generic name is used.
    for (const auto* node : ordered) {
        if (auto clean = CleanDisplayName(node->Name)) {
            result.Name = *clean;
            break;
        }
    }
    for (const auto* node : ordered)
        if (node->Address) {
            result.Address = node->Address;
            break;
        }
    for (const auto* node : ordered)
        if (node->Kind != DeviceKind::Other) {
            result.Kind = node->Kind;
            break;
        }
    std::vector<const BluetoothDevice*> deviceNodes;
    for (const auto* node : ordered)
        if (node->DeviceNode) deviceNodes.push_back(node);
    // Connection is judged from device nodes first. The other nodes are consulted only when that
    // gives no value at all; an explicit false from a device node is kept.
    result.Connected = Joint(deviceNodes);
    if (!result.Connected) result.Connected = Joint(ordered);
    std::vector<const BluetoothDevice*> withLevel;
    for (const auto* node : ordered)
        if (node->Percentage) withLevel.push_back(node);
    // Levels use a different priority from the one above: connected before not, then device node
    // before others. A connected profile node therefore beats a disconnected device node.
    std::stable_sort(withLevel.begin(), withLevel.end(), [](const BluetoothDevice* a, const BluetoothDevice* b) {
        return std::tuple(a->Connected != true, !a->DeviceNode) < std::tuple(b->Connected != true, !b->DeviceNode);
    });
    if (!withLevel.empty()) result.Percentage = withLevel.front()->Percentage;
    return result;
}

BatteryReading FromProperty(const BluetoothDevice& node, DateTimeOffset now) {
    const bool valid = node.Percentage && *node.Percentage >= 0 && *node.Percentage <= 100;
    const bool disconnected = node.Connected == false;
    DeviceIdentity identity{
        .Id = DeviceId(node.Container, node.Address),
        .Name = CleanDisplayName(node.Name).value_or(std::string(GenericName)),
        .Kind = node.Kind,
        .Source = AdaptationSource::Generic,
        .Verification = VerificationTier::DocsOnly,
        .Connection = DeviceConnection::Bluetooth,
        .BluetoothContainerKey = DeviceId(node.Container, std::nullopt),
        .SourceLabel = std::string("Windows 蓝牙"),
    };
    // An explicit disconnect means Offline. Otherwise a level inside 0–100 means Online, and
    // anything else means Asleep. Only an Online reading carries the level, so an out-of-range
    // value never reaches the BatteryReading constructor, which would throw.
    const LinkState link = disconnected ? LinkState::Offline : valid ? LinkState::Online : LinkState::Asleep;
    BatteryReading reading(identity, link == LinkState::Online ? node.Percentage : std::nullopt, false,
                           ChargingState::Unknown, link, now, ReadIssue::None);
    reading.ProtocolSummary = "蓝牙属性（由 Windows 提供）；HID++ —；功能索引 —；电量属性 " +
                              (node.Percentage ? std::to_string(*node.Percentage) : std::string("—"));
    return reading;
}

BatteryReading WithoutWindowsReading(const BatteryReading& reading) {
    // Offline readings, and Online readings that have no level, become Asleep; every other reading
    // is returned unchanged.
    if (reading.Link == LinkState::Offline || (reading.Link == LinkState::Online && !reading.Percentage)) {
        auto copy = reading;
        copy.Link = LinkState::Asleep;
        return copy;
    }
    return reading;
}

std::vector<BatteryReading> Merge(const std::vector<BatteryReading>& readings, const std::vector<BluetoothDevice>& nodes,
                                  DateTimeOffset now) {
    std::vector<BatteryReading> passThrough;
    std::vector<BatteryReading> bluetooth;
    std::vector<bool> used(nodes.size(), false);
    for (const auto& reading : readings) {
        // Non-Bluetooth readings are passed through untouched and come before all Bluetooth
        // results in the returned list.
        if (reading.Device.Connection != DeviceConnection::Bluetooth) {
            passThrough.push_back(reading);
            continue;
        }
        std::optional<std::size_t> match;
        // The first node that matches wins. Containers are compared ignoring case, and an empty
        // container never matches.
        for (std::size_t i = 0; i < nodes.size() && !match; ++i) {
            const bool byContainer = reading.BluetoothContainer && !reading.BluetoothContainer->empty() &&
                                     EqualsIgnoreCase(*reading.BluetoothContainer, nodes[i].Container);
            const bool byAddress = reading.BluetoothAddress && nodes[i].Address &&
                                   *reading.BluetoothAddress == *nodes[i].Address;
            if (byContainer || byAddress) match = i;
        }
        if (!match) {
            bluetooth.push_back(WithoutWindowsReading(reading));
            continue;
        }
        const auto& node = nodes[*match];
        used[*match] = true;
        DeviceIdentity merged = reading.Device;
        // The id is rebuilt from the node's container and address (or the reading's address if the
        // node has none). That way a paired reading gets the same id and container key as a
        // property reading made from the same node.
        merged.Id = DeviceId(node.Container, node.Address ? node.Address : reading.BluetoothAddress);
        merged.BluetoothContainerKey = DeviceId(node.Container, std::nullopt);
        if (!reading.Device.NameFromHidpp) merged.Name = CleanDisplayName(node.Name).value_or(std::string(GenericName));
        if (merged.Kind == DeviceKind::Other) merged.Kind = node.Kind;
        BatteryReading kept;
        // Priority: a node that reports a disconnect overrides the adapter. Next, an Online
        // adapter reading with a level is kept. Next, a node level inside 0–100 is used. Last, the
        // adapter reading is downgraded.
        if (node.Connected == false) kept = FromProperty(node, now);
        else if (reading.Link == LinkState::Online && reading.Percentage) kept = reading;
        else if (node.Percentage && *node.Percentage >= 0 && *node.Percentage <= 100) kept = FromProperty(node, now);
        else kept = WithoutWindowsReading(reading);
        // The merged identity replaces even a property-derived identity, so the adapter's source
        // and verification fields carry through.
        kept.Device = merged;
        bluetooth.push_back(std::move(kept));
    }
    // Only nodes that no reading claimed get a reading of their own. A node claimed by several
    // readings is still emitted only through those readings.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!used[i]) bluetooth.push_back(FromProperty(nodes[i], now));

    std::vector<BatteryReading> byId;
    for (auto& group : GroupIgnoringCase(bluetooth, [](const BatteryReading& r) { return r.Device.Id; }))
        byId.push_back(PickBest(std::move(group)));
    std::vector<BatteryReading> result = std::move(passThrough);
    // The "c:" and "id:" prefixes keep container keys and device ids in separate key spaces. A
    // reading with no container key groups only with readings that share its id.
    for (auto& group : GroupIgnoringCase(byId, [](const BatteryReading& r) {
             const auto& key = r.Device.BluetoothContainerKey;
             return key && !key->empty() ? "c:" + *key : "id:" + r.Device.Id;
         }))
        result.push_back(PickBest(std::move(group)));
    return result;
}

}  // namespace Tovra::Core::BluetoothBattery
