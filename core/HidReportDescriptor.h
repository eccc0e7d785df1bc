#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Which report ids a HID collection's descriptor declares, asked one id at a time of the HID
// parser (HidP_InitializeReportForID). Adapters open collections with the ids they expect, and the
// transport refuses an open whose ids the descriptor does not declare.
namespace Tovra::Core::HidReportDescriptor {

inline constexpr std::uint32_t StatusSuccess = 0x00110000u;        // HIDP_STATUS_SUCCESS
inline constexpr std::uint32_t StatusReportDoesNotExist = 0xC0110010u;  // HIDP_STATUS_REPORT_DOES_NOT_EXIST

// The parser's status for one report id of the report type being asked about.
using Probe = std::function<std::uint32_t(std::uint8_t reportId)>;

// "01,02,10" for the declared ids, "00(raw)" when none is declared; none when the parser gives
// any other status.
std::optional<std::string> ListIds(const Probe& probe);

// Throws TransportException(IoError) for a status other than success / does-not-exist.
bool IsDeclared(std::uint8_t reportType, std::uint8_t reportId, std::uint32_t status);

// Returns when the id is declared. For id 0 on a descriptor without any id of that type, false.
// Otherwise throws: Disconnected when discovery had recorded the id (the collection changed since
// it was listed), IoError "HID 描述符未声明报告 ID …" when it never had.
bool Require(std::uint8_t reportType, std::uint8_t reportId, const std::optional<std::string>& recordedList,
             const Probe& probe);

}  // namespace Tovra::Core::HidReportDescriptor

// Two headset families whose collections discovery probes for one report id each. The rows are
// those of the HyperX Cloud III S and the ASUS ROG Strix Go tables; the headset adapters use the
// same tests when they match collections.
namespace Tovra::Core::HidProbeCandidates {

// 03F0:02CC or 03F0:06BE, usage page >= 0xFF00, interface absent or 3, output length >= 64.
bool IsCloud3SOutputCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                              std::optional<std::uint16_t> usagePage, std::optional<std::uint8_t> interfaceNumber,
                              std::optional<std::uint16_t> outputLength);

// 0B05:18D6 or 0B05:18D7 with a feature length >= 64.
bool IsStrixGoFeatureCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                               std::optional<std::uint16_t> featureLength);

}  // namespace Tovra::Core::HidProbeCandidates
