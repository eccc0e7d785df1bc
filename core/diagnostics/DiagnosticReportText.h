#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/adapters/DetectedDevice.h"
#include "core/Text.h"
#include "core/diagnostics/DiagnosticTransport.h"

// The shared pieces of the report's text: CR LF lines, hexadecimal fields (an absent number is an
// empty field) and the aliases that stand for endpoints and receivers in every line.
namespace Tovra::Core::Diagnostics::DiagnosticReport::Detail {

inline void Line(std::string& report, std::string_view text) {
    report += text;
    report += "\r\n";
}

inline std::string X4(std::optional<std::uint16_t> value) {
    if (!value) return {};
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(*value));
    return text;
}

inline std::string X2(std::optional<std::uint8_t> value) {
    if (!value) return {};
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(*value));
    return text;
}

// "H1", "S2", "R3". Built by appending: g++ 12 (mingw, Release) misreads `"R" + std::to_string(n)`
// as an overlapping copy and fails the build with -Werror=restrict.
inline std::string Numbered(std::string_view prefix, std::size_t n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

template <typename T>
std::string Decimal(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Endpoint aliases ("H1", "S1") by value equality over the whole record, in listing order.
class EndpointAliases {
public:
    void Add(ReceiverEndpoint endpoint, std::string alias) {
        entries_.emplace_back(std::move(endpoint), std::move(alias));
    }
    const std::string* Find(const ReceiverEndpoint& endpoint) const {
        for (const auto& [key, alias] : entries_)
            if (key == endpoint) return &alias;
        return nullptr;
    }

private:
    std::vector<std::pair<ReceiverEndpoint, std::string>> entries_;
};

// Receiver aliases ("R1", ...) by receiver id ignoring case, numbered at first sight.
class ReceiverAliases {
public:
    const std::string& Get(const std::string& receiverId) {
        auto [it, added] = aliases_.try_emplace(receiverId, std::string());
        if (added) it->second = Numbered("R", aliases_.size());
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string, IgnoreCaseHash, IgnoreCaseEqual> aliases_;
};

// A collection as listed: the opened copies (read-only, feature-only, required report ids) map
// back to it.
ReceiverEndpoint NormalizeEndpoint(const ReceiverEndpoint& endpoint);

// The "OP" lines of one read (serial replies masked as one stream here) and its per-collection
// counts.
void WriteTransfers(std::string& report, std::vector<DiagnosticTransfer>& transfers, const EndpointAliases& aliases);
void WriteCollectionSummary(std::string& report, const std::vector<DiagnosticTransfer>& transfers,
                            const EndpointAliases& aliases);

struct AdaptationInputs {
    const DeviceInventory& Inventory;
    const std::vector<HidInterface>& Relevant;
    const EndpointAliases& Endpoints;
    ReceiverAliases& Receivers;
    const std::vector<Adapters::DetectedDevice>& Detected;
};
void AppendAdaptationSummary(std::string& report, const AdaptationInputs& inputs);

}  // namespace Tovra::Core::Diagnostics::DiagnosticReport::Detail
