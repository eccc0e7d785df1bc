/*
 * Masks the identifiers the report shows. A product string becomes a keyed hash unless it is a
 * public name. A USB hardware id is cut to its vendor, product, revision and interface part. A
 * vendor id becomes a maker label. Product is keyed by the caller's ReportKey, which NewReportKey
 * fills from the system random source, so one product text gives one mask throughout a report.
 */
#include <array>
#include <random>
#include <regex>
#include <utility>

#include "core/Text.h"
#include "core/crypto/Sha256.h"
#include "core/diagnostics/DiagnosticPrivacy.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"

// The masks of the report's identifiers: product strings, hardware ids and vendor ids.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

using Crypto::Sha256Digest;

// HMAC-SHA-256 (RFC 2104) over the platform SHA-256; the key is shorter than the block.
Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::string_view message) {
    // The key is zero-padded to the 64-byte SHA-256 block, and hashed first when longer, which a
    // 16-byte ReportKey never is. The inner hash covers the key XOR 0x36 followed by the message.
    // The outer hash covers the key XOR 0x5C followed by the 32-byte inner digest.
    constexpr std::size_t kBlock = 64;
    std::array<std::uint8_t, kBlock> padded{};
    if (key.size() > kBlock) {
        const auto digest = Crypto::Sha256(key);
        std::copy(digest.begin(), digest.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::vector<std::uint8_t> inner(kBlock + message.size());
    for (std::size_t i = 0; i < kBlock; ++i) inner[i] = padded[i] ^ 0x36;
    std::copy(message.begin(), message.end(), inner.begin() + kBlock);
    const auto innerDigest = Crypto::Sha256(inner);
    std::vector<std::uint8_t> outer(kBlock + innerDigest.size());
    for (std::size_t i = 0; i < kBlock; ++i) outer[i] = padded[i] ^ 0x5C;
    std::copy(innerDigest.begin(), innerDigest.end(), outer.begin() + kBlock);
    return Crypto::Sha256(outer);
}

// Two upper-case digits per byte, high nibble first: the bytes 0x0F, 0xA0 give "0FA0".
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

struct VendorLabel {
    std::uint16_t VendorId;
    std::string_view Label;
};

// KnownVendorName searches this table front to back. Several ids carry the same label, and the
// labels are shown to the reader as they stand.
constexpr std::array<VendorLabel, 40> VendorLabels{{
    {0x03F0, "HyperX"},       {0x045E, "Microsoft"},       {0x046D, "Logitech"},
    {0x054C, "Sony"},         {0x05AC, "Apple"},           {0x088D, "EWEADN"},
    {0x089D, "EWEADN"},       {0x093A, "PixArt"},          {0x0951, "HyperX"},
    {0x0B05, "ASUS"},         {0x0C45, "AULA / Microdia"}, {0x1038, "SteelSeries"},
    {0x1532, "Razer"},        {0x1B1C, "Corsair"},         {0x2023, "MCHOSE"},
    {0x248A, "AJAZZ"},        {0x249A, "AJAZZ"},           {0x24AE, "Rapoo"},
    {0x258A, "Glorious / AULA"}, {0x25A7, "Areson/Compx"}, {0x260D, "DAREU / Darmoshark"},
    {0x3151, "AJAZZ"},        {0x31E3, "Wooting"},         {0x320F, "Evision"},
    {0x3329, "Audeze"},       {0x3367, "Endgame Gear"},    {0x33E4, "G-Wolves"},
    {0x3434, "Keychron"},     {0x3537, "VGN/ATK"},         {0x3554, "Compx（VXE / VGN / Scyrox / Lamzu 等）"},
    {0x361D, "Finalmouse"},   {0x36A7, "WLmouse"},         {0x3710, "Pulsar"},
    {0x373B, "ATK"},          {0x373E, "Lamzu"},           {0x3770, "Hitscan"},
    {0x3837, "MCHOSE"},       {0x395A, "Scyrox"},          {0x41E4, "MCHOSE"},
    {0x5253, "MCHOSE"},
}};

}  // namespace

ReportKey NewReportKey() {
    // libstdc++'s random_device reads the system generator: getrandom or /dev/urandom on Linux,
    // rand_s (RtlGenRandom) in the mingw-w64 build.
    std::random_device source;
    ReportKey key{};
    // Four 32-bit draws fill the 16 bytes, each spread low byte first: the draw at i = 4 fills
    // key[4] to key[7].
    for (std::size_t i = 0; i < key.size(); i += 4) {
        const auto word = source();
        for (std::size_t j = 0; j < 4; ++j) key[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return key;
}

std::string Product(const std::optional<std::string>& product, std::span<const std::uint8_t> key) {
    if (!product || product->empty()) return "-";
    if (IsPublicProductName(*product)) return *product;
    const auto digest = HmacSha256(key, *product);
    // Six digest bytes give twelve hex digits. Because the key is new for each report, the same
    // product masks differently in another report.
    return "[已遮蔽 " + Hex(std::span(digest).first(6)) + "]";
}

std::optional<std::string> UsbId(std::string_view hardwareId) {
    // The public part is vendor, product, revision and interface; what follows the interface (an
    // instance path, a serial number) names this very unit and never leaves the machine.
    static const std::regex pattern(
        R"(^USB\\(VID_[A-F0-9]{4}&PID_[A-F0-9]{4})(?:&(REV_[A-F0-9]{4}))?(?:&(MI_[A-F0-9]{2}))?(?=&|\\|#|$))",
        std::regex::ECMAScript | std::regex::icase);
    std::match_results<std::string_view::const_iterator> match;
    // The pattern is anchored at the start and ignores case. The lookahead requires the kept part
    // to end at "&", "\", "#" or the end of the id, so "usb\vid_1234&pid_abcd&rev_0100\X" yields
    // "USB\VID_1234&PID_ABCD&REV_0100". A PID followed straight by another character matches
    // nothing and gives nullopt.
    if (!std::regex_search(hardwareId.begin(), hardwareId.end(), match, pattern)) return std::nullopt;
    std::string result = "USB\\";
    bool first = true;
    // Groups 1 to 3 are VID&PID, REV and MI. Unmatched groups are skipped, and the rest are
    // rejoined with "&" and upper-cased, so lower-case input prints in the usual form.
    for (std::size_t group = 1; group < match.size(); ++group) {
        if (!match[group].matched) continue;
        if (!first) result += '&';
        first = false;
        for (const char c : match[group].str()) result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    return result;
}

std::string KnownVendorName(std::optional<std::uint16_t> vendorId) {
    if (vendorId) {
        for (const auto& row : VendorLabels)
            if (row.VendorId == *vendorId) return std::string(row.Label);
    }
    return "未知";
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
