/*
 * Checks which report ids a HID collection declares by calling a caller-supplied probe that
 * returns a status for one id. ListIds builds the id list recorded at discovery. Require checks,
 * at open time, that a needed id is still declared, and tells apart a descriptor that changed
 * since discovery from an id that was never declared. The two candidate matchers test fixed
 * vendor, product and length conditions.
 */
#include "core/HidReportDescriptor.h"

#include <cstdio>

#include "core/Text.h"
#include "core/Transport.h"

namespace Tovra::Core::HidReportDescriptor {

// All 256 ids are probed. Any status other than success or does-not-exist makes the list unknown
// (none). For example, success at 3 and 5 gives "03,05".
std::optional<std::string> ListIds(const Probe& probe) {
    std::string list;
    for (int id = 0; id <= 255; ++id) {
        const auto status = probe(static_cast<std::uint8_t>(id));
        // Report id 0 is HID's "no numbered reports": the parser accepts it exactly on collections
        // without ids, which the list writes as "00(raw)".
        if (status == StatusSuccess && id != 0) {
            if (!list.empty()) list += ',';
            list += Hex2(static_cast<unsigned>(id));
        } else if (status != StatusSuccess && status != StatusReportDoesNotExist) {
            return std::nullopt;
        }
    }
    return list.empty() ? std::string("00(raw)") : list;
}

// Any other status throws an IoError carrying the status in hex, so a failed probe is never read
// as "not declared".
bool IsDeclared(std::uint8_t reportType, std::uint8_t reportId, std::uint32_t status) {
    if (status == StatusReportDoesNotExist) return false;
    if (status == StatusSuccess) return true;
    char code[16];
    std::snprintf(code, sizeof code, "%08X", status);
    throw TransportException(ReadIssue::IoError,
                             "校验 HID 报告 ID " + Hex2(reportId) + " 失败（类型 " + std::to_string(reportType) +
                                 "，0x" + code + "）",
                             nullptr, static_cast<int>(status));
}

namespace {

// Splits the list on commas and compares each entry ignoring case. For example, "03,05" contains
// "05".
bool ListContains(const std::optional<std::string>& list, const std::string& id) {
    if (!list) return false;
    std::size_t start = 0;
    while (true) {
        const auto comma = list->find(',', start);
        const auto entry = std::string_view(*list).substr(start, comma == std::string::npos ? std::string::npos
                                                                                              : comma - start);
        if (EqualsIgnoreCase(entry, id)) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

}  // namespace

// Returns true when the id is declared. For id 0, it returns false without throwing when no
// numbered id 1..255 is declared either. Errors from IsDeclared propagate out of both probes.
bool Require(std::uint8_t reportType, std::uint8_t reportId, const std::optional<std::string>& recordedList,
             const Probe& probe) {
    if (IsDeclared(reportType, reportId, probe(reportId))) return true;
    if (reportId == 0) {
        bool anyDeclared = false;
        for (int id = 1; id <= 255 && !anyDeclared; ++id)
            anyDeclared = IsDeclared(reportType, static_cast<std::uint8_t>(id), probe(static_cast<std::uint8_t>(id)));
        if (!anyDeclared) return false;
    }
    // An id that discovery recorded but the probe no longer accepts means the descriptor changed,
    // reported as Disconnected so the caller re-enumerates. An id never recorded is an IoError
    // carrying the does-not-exist status.
    const bool recorded = (reportId == 0 && recordedList == std::optional<std::string>("00(raw)")) ||
                          ListContains(recordedList, Hex2(reportId));
    if (recorded)
        throw TransportException(ReadIssue::Disconnected, "枚举时声明的 HID 报告编号已变更，请重新枚举");
    throw TransportException(ReadIssue::IoError,
                             "HID 描述符未声明报告 ID " + Hex2(reportId) + "（类型 " + std::to_string(reportType) + "）",
                             nullptr, static_cast<int>(StatusReportDoesNotExist));
}

}  // namespace Tovra::Core::HidReportDescriptor

namespace Tovra::Core::HidProbeCandidates {

// Every condition is required except the interface number, which passes when unknown. A usage page
// of 0xFF00 or above is in the vendor-defined range, and the output length must be at least 64.
bool IsCloud3SOutputCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                              std::optional<std::uint16_t> usagePage, std::optional<std::uint8_t> interfaceNumber,
                              std::optional<std::uint16_t> outputLength) {
    return vendorId == 0x03F0 && (productId == 0x02CC || productId == 0x06BE) && usagePage && *usagePage >= 0xFF00 &&
           (!interfaceNumber || *interfaceNumber == 3) && outputLength && *outputLength >= 64;
}

// Requires the vendor, a feature length of at least 64, and one of the two product ids. A missing
// value fails.
bool IsStrixGoFeatureCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                               std::optional<std::uint16_t> featureLength) {
    return vendorId == 0x0B05 && featureLength && *featureLength >= 64 && (productId == 0x18D6 || productId == 0x18D7);
}

}  // namespace Tovra::Core::HidProbeCandidates
