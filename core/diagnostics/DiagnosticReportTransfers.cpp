/*
 * Turns the recorded transfers of a diagnostic read into report text: one OP line per transfer
 * with its data in hex, each reply summary once per alias, per-collection counts of sent,
 * received, timed-out and failed HID transfers, and an adaptation section that groups the relevant
 * HID interfaces by receiver. Aliases are looked up on the form NormalizeEndpoint gives, which
 * drops access flags and required report ids, so sessions opened on one interface with different
 * restrictions share one alias and one count row. WriteTransfers changes its input: serial replies
 * are masked as one stream and their raw bytes are zeroed before any line is written.
 */
#include <algorithm>
#include <set>

#include "core/DeviceCatalog.h"
#include "core/Enums.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DeviceTopologyCache.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "core/diagnostics/DiagnosticReportText.h"

namespace Tovra::Core::Diagnostics::DiagnosticReport::Detail {

namespace {

using Op = DiagnosticOperation;

// Two uppercase hex digits per byte, high nibble first, with no separators; for 0xF3 the index
// 0xF3 >> 4 = 15 gives 'F' and 0xF3 & 0x0F = 3 gives '3'. An empty payload prints as "-" so the
// field is never blank.
std::string HexData(const std::vector<std::uint8_t>& data) {
    if (data.empty()) return "-";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (const auto b : data) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// An alias is found only on the normalized endpoint. An unaliased HID interface falls back to "H?"
// plus its usage page, usage and interface number, with 0 for any that is absent. Every other
// endpoint falls back to "S?".
std::string AliasOf(const ReceiverEndpoint& endpoint, const EndpointAliases& aliases) {
    const auto normalized = NormalizeEndpoint(endpoint);
    if (const auto* alias = aliases.Find(normalized)) return *alias;
    if (const auto* hid = std::get_if<HidInterface>(&endpoint))
        return "H?" + X4(hid->UsagePage.value_or(0)) + ":" + X4(hid->Usage.value_or(0)) + "/" +
               X2(hid->InterfaceNumber.value_or(0));
    return "S?";
}

// The serial replies of one read are masked as one stream (a frame may span two reads); each
// read then takes its slice back, and the raw bytes are wiped.
void MaskSerialReplies(std::vector<DiagnosticTransfer>& transfers) {
    std::vector<std::uint8_t> stream;
    for (const auto& t : transfers)
        if (t.Operation == Op::SerialRead) stream.insert(stream.end(), t.Data.begin(), t.Data.end());
    // Without serial reads there is nothing to mask, and the loop below would leave every transfer
    // unchanged.
    if (stream.empty()) return;
    const auto masked = DiagnosticPrivacy::SerialReplies(stream);
    // The joined copy holds raw reply bytes too, so it is zeroed like each transfer's own data.
    std::fill(stream.begin(), stream.end(), std::uint8_t{0});
    std::size_t offset = 0;
    for (auto& t : transfers) {
        if (t.Operation != Op::SerialRead) continue;
        // Slices are taken in the order the bytes were joined, so each read gets back exactly its
        // own span: reads of 3 and 5 bytes take masked[0,3) and masked[3,8).
        std::vector<std::uint8_t> slice(masked.begin() + static_cast<std::ptrdiff_t>(offset),
                                        masked.begin() + static_cast<std::ptrdiff_t>(offset + t.Data.size()));
        offset += t.Data.size();
        t.Masked = slice != t.Data;
        std::fill(t.Data.begin(), t.Data.end(), std::uint8_t{0});
        t.Data = std::move(slice);
    }
}

// A row matches on its usage page alone when UsageA is empty. Otherwise the usage must equal
// UsageA or UsageB.
struct Roles {
    std::uint16_t UsagePage;
    std::optional<std::uint16_t> UsageA, UsageB;
    std::string_view Role;
};
constexpr Roles RoleRows[] = {
    {0x01, 0x02, std::nullopt, "鼠标"},          {0x01, 0x04, 0x05, "手柄"},
    {0x01, 0x06, 0x07, "键盘"},                  {0x0B, std::nullopt, std::nullopt, "通话耳机"},
    {0x0C, std::nullopt, std::nullopt, "媒体控制"}, {0x0D, 0x04, std::nullopt, "触控屏"},
    {0x0D, 0x05, std::nullopt, "触控板"},
};

// Collects the distinct roles of every inventory HID interface on the receiver (ids compared
// ignoring case), in first-seen order, and joins them with '+'. An interface with usage 0x01:0x06
// and one with page 0x0C give the keyboard role, then the media-control role. When no interface
// matches a row, the vendor-collection text is returned.
std::string DescribeReceiverRoles(const DeviceInventory& inventory, const std::string& receiverId) {
    std::vector<std::string_view> roles;
    for (const auto& hid : inventory.Hid) {
        if (!EqualsIgnoreCase(hid.ReceiverId, receiverId) || !hid.UsagePage) continue;
        for (const auto& row : RoleRows) {
            if (row.UsagePage != *hid.UsagePage) continue;
            // UsageB is compared as an optional: a row with no UsageB differs from any present
            // usage, so only UsageA can match it. 0x01:0x05 matches the 0x04/0x05 row through
            // UsageB.
            if (row.UsageA && (!hid.Usage || (*hid.Usage != *row.UsageA && hid.Usage != row.UsageB))) continue;
            if (std::find(roles.begin(), roles.end(), row.Role) == roles.end()) roles.push_back(row.Role);
            // The first matching row decides an interface's role; later rows are not tried.
            break;
        }
    }
    if (roles.empty()) return "仅厂商集合";
    std::string text;
    for (const auto role : roles) {
        if (!text.empty()) text += '+';
        text += role;
    }
    return text;
}

// Checks are made in priority order, and the first that holds wins: adapter matched; no interface
// on an external receiver bus; any interface's vendor and product on a disabled catalog path (its
// reason shown); first interface known to have no battery; first interface's ids a known HID
// receiver; otherwise an unadapted vendor. `group` must not be empty.
std::string DescribeAdaptationStatus(const std::vector<const HidInterface*>& group, bool matched) {
    if (matched) return "已匹配适配器";
    if (std::none_of(group.begin(), group.end(), [](const HidInterface* c) { return c->IsExternalReceiverBus(); }))
        return "非外设接收器（已忽略）";
    for (const auto* c : group)
        if (const auto* row = DeviceCatalog::FindDisabledPath(c->VendorId, c->ProductId))
            return "暂未启用（" + row->Reason + "）";
    const auto& first = *group.front();
    if (Adapters::DeviceTopologyCache::IsKnownNonBattery(first)) return "已知无电池设备（不计入）";
    if (Adapters::AdapterRegistry::IsKnownHidReceiver(first.VendorId, first.ProductId))
        return "已知厂商但未命中协议描述符";
    return "未适配厂商";
}

// An absent list and the raw-only "00(raw)" both count as declaring no report ids.
bool DeclaresReportIds(const std::optional<std::string>& ids) { return ids && *ids != "00(raw)"; }

}  // namespace

// A serial port is returned as it is. A HID interface is copied with its read-only and
// feature-only flags and its three required report ids cleared, so all restricted openings of one
// collection compare equal.
ReceiverEndpoint NormalizeEndpoint(const ReceiverEndpoint& endpoint) {
    const auto* hid = std::get_if<HidInterface>(&endpoint);
    if (!hid) return endpoint;
    auto listed = *hid;
    listed.ReadOnly = false;
    listed.FeatureOnly = false;
    listed.RequiredInputReportId.reset();
    listed.RequiredOutputReportId.reset();
    listed.RequiredFeatureReportId.reset();
    return listed;
}

// Fields are, in order: alias, operation, elapsed ms, issue, native code, argument, hex data, and
// 1 or 0 for masked. A missing native code or argument prints as "-".
void WriteTransfers(std::string& report, std::vector<DiagnosticTransfer>& transfers, const EndpointAliases& aliases) {
    MaskSerialReplies(transfers);
    std::set<std::string> summaries;
    for (const auto& t : transfers) {
        const auto alias = AliasOf(t.Endpoint, aliases);
        Line(report, "OP|" + alias + "|" + std::string(ToString(t.Operation)) + "|" + std::to_string(t.Milliseconds) +
                         "|" + std::string(ToString(t.Issue)) + "|" +
                         (t.NativeCode ? std::to_string(*t.NativeCode) : std::string("-")) + "|" +
                         (t.Argument ? std::to_string(*t.Argument) : std::string("-")) + "|" + HexData(t.Data) + "|" +
                         (t.Masked ? "1" : "0"));
        // The set is keyed on alias plus summary, so a summary repeated on one endpoint is written
        // once, at its first occurrence.
        if (t.ReplySummary && summaries.insert(alias + "|" + *t.ReplySummary).second)
            Line(report, "回复特征|" + alias + "|" + *t.ReplySummary);
    }
}

void WriteCollectionSummary(std::string& report, const std::vector<DiagnosticTransfer>& transfers,
                            const EndpointAliases& aliases) {
    struct Counts {
        ReceiverEndpoint Key;
        int Sent = 0, Received = 0, Timeouts = 0, Errors = 0;
    };
    std::vector<Counts> groups;
    for (const auto& t : transfers) {
        if (!std::holds_alternative<HidInterface>(t.Endpoint)) continue;
        auto key = NormalizeEndpoint(t.Endpoint);
        // A linear search keeps the groups in first-seen order.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Counts& g) { return g.Key == key; });
        if (it == groups.end()) it = groups.insert(groups.end(), Counts{.Key = std::move(key)});
        // Only successful HID writes and reads are counted as sent or received, so successful
        // opens count nowhere. A timeout or error counts against any operation, an open included.
        if (t.Issue == ReadIssue::None) {
            if (t.Operation == Op::HidOutput || t.Operation == Op::SetFeature) ++it->Sent;
            if (t.Operation == Op::HidInput || t.Operation == Op::GetFeature) ++it->Received;
        } else if (t.Issue == ReadIssue::Timeout) {
            ++it->Timeouts;
        } else {
            ++it->Errors;
        }
    }
    for (const auto& g : groups) {
        const auto* alias = aliases.Find(g.Key);
        // Collections with no alias are left out of the summary.
        if (!alias) continue;
        const auto& hid = std::get<HidInterface>(g.Key);
        Line(report, "集合统计|" + *alias + "|" + X4(hid.UsagePage) + ":" + X4(hid.Usage) + "|发送=" +
                         std::to_string(g.Sent) + "|接收=" + std::to_string(g.Received) + "|超时=" +
                         std::to_string(g.Timeouts) + "|错误=" + std::to_string(g.Errors));
    }
}

void AppendAdaptationSummary(std::string& report, const AdaptationInputs& in) {
    if (in.Relevant.empty()) return;
    std::vector<std::string> matched;
    // Receiver ids of the detected devices; a group counts as matched when its receiver id equals
    // one of them, ignoring case.
    for (const auto& d : in.Detected) matched.push_back(ReceiverIdOf(d.Target.Endpoint));
    Line(report, "");
    Line(report, "# 适配线索摘要（仅硬件公开描述，无个人或设备唯一标识）");
    std::vector<std::vector<const HidInterface*>> groups;
    for (const auto& c : in.Relevant) {
        // Interfaces are grouped by receiver id, ignoring case, in first-seen order. Groups hold
        // pointers into in.Relevant, so it must not change while they are in use.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return EqualsIgnoreCase(g.front()->ReceiverId, c.ReceiverId); });
        if (it == groups.end()) groups.push_back({&c});
        else it->push_back(&c);
    }
    for (const auto& group : groups) {
        const auto& first = *group.front();
        // The connection is Bluetooth when any interface says so; that takes precedence over USB,
        // and a group with neither shows as non-USB (built-in).
        const bool bluetooth = std::any_of(group.begin(), group.end(), [](const HidInterface* c) {
            return c->BluetoothHid || c->Bus == HidBus::Bluetooth;
        });
        const bool usb = std::any_of(group.begin(), group.end(), [](const HidInterface* c) { return c->Bus == HidBus::Usb; });
        const bool isMatched = std::any_of(matched.begin(), matched.end(),
                                           [&](const std::string& id) { return EqualsIgnoreCase(id, first.ReceiverId); });
        // The vendor, product and firmware on the line come from the group's first interface only.
        Line(report, "适配线索|" + in.Receivers.Get(first.ReceiverId) + "|" + X4(first.VendorId) + ":" +
                         X4(first.ProductId) + "|厂商=" + DiagnosticPrivacy::KnownVendorName(first.VendorId) +
                         "|固件=" + (first.FirmwareVersion ? X4(first.FirmwareVersion) : std::string("-")) +
                         "|连接=" + (bluetooth ? "蓝牙HID" : usb ? "USB" : "非USB(内建)") +
                         "|角色=" + DescribeReceiverRoles(in.Inventory, first.ReceiverId) +
                         "|状态=" + DescribeAdaptationStatus(group, isMatched));
        for (const auto* c : group) {
            // Report-id lines are written only for interfaces that declare ids in some direction
            // and have an alias.
            if (!DeclaresReportIds(c->InputReportIds) && !DeclaresReportIds(c->OutputReportIds) &&
                !DeclaresReportIds(c->FeatureReportIds))
                continue;
            const auto* alias = in.Endpoints.Find(*c);
            if (!alias) continue;
            Line(report, "报告ID|" + *alias + "|" + X4(c->UsagePage) + ":" + X4(c->Usage) +
                             "|in=" + c->InputReportIds.value_or("-") + "|out=" + c->OutputReportIds.value_or("-") +
                             "|feat=" + c->FeatureReportIds.value_or("-"));
        }
    }
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticReport::Detail
