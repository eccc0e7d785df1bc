/*
 * Turns a HID reply that no masking rule recognized into a one-line summary for the report.
 * SummarizeUnrecognizedHidReply picks the layout from the adapter's dynamic type: empty replies,
 * short replies and the passive adapters get fixed lines, and the other adapters go to a family
 * helper. Each helper checks the frame's length, product id or receiver route and returns nothing
 * when the frame does not fit. The caller then falls back to length and report id. Bytes print
 * through X2 as two hex digits, and checksums print only as OK or FAIL.
 */
#include <cstdio>
#include <string>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/razer/RazerFeatureAdapter.h"
#include "core/adapters/razer/RazerFeatureProtocol.h"
#include "core/adapters/razer/RazerHeadsetAdapter.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverAdapter.h"
#include "core/adapters/receivers/PassiveMouseAdapter.h"
#include "core/adapters/receivers/RapooVt9Adapter.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

// The one-line description of a reply no masking rule explained. Only bytes that every frame of
// the family carries in the open (report id, command, status, lengths) are shown, and a checksum
// only as whether it holds, so the line helps adapting a new model without carrying a payload.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

using Adapters::MouseFamily;
using Bytes = std::span<const std::uint8_t>;

// Two uppercase hex digits plus the terminator fill the three-byte buffer, so every byte value
// fits.
std::string X2(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

const char* Verdict(bool holds) { return holds ? "OK" : "FAIL"; }

// Uses dynamic_cast, so subclasses of T match as well, and a null adapter yields false; the report
// file's own Is matches the exact type only.
template <typename T>
bool Is(const Adapters::IDeviceAdapter* adapter) {
    return dynamic_cast<const T*>(adapter) != nullptr;
}

// Only exact 64-byte frames are summarized. The magic 'r' is looked for at byte 2 first, then at
// byte 1, and the other fields are read relative to it. For example, magic at 2 gives st=r[3],
// tgt=r[5], cmd=r[6] and plen=r[7], so the highest index read is 7. The checksum is compared with
// byte 1 whichever offset the magic has.
std::optional<std::string> BitMouseSummary(Bytes r) {
    if (r.size() != 64) return std::nullopt;
    std::size_t i = 0;
    if (r[2] == 'r') i = 2;
    else if (r[1] == 'r') i = 1;
    // i stays 0 when neither byte holds the magic, so the line carries only the report id.
    if (i == 0) return "BitMouse len=64 rid=" + X2(r[0]) + " magic=none";
    return "BitMouse len=64 rid=" + X2(r[0]) + " magic@" + std::to_string(i) + " st=" + X2(r[i + 1]) +
           " tgt=" + X2(r[i + 3]) + " cmd=" + X2(r[i + 4]) + " plen=" + X2(r[i + 5]) +
           " cksum=" + Verdict(r[1] == Adapters::MouseBatteryProtocol::BitMouseCheck(r));
}

// A reply is summarized only when the endpoint has an allowed receiver route whose family has a
// row here; otherwise nothing is returned and the caller falls back.
std::optional<std::string> ReceiverSummary(const HidInterface& endpoint, Bytes r) {
    const auto route = Adapters::MouseReceiverAdapter::AllowedRoute(endpoint);
    if (!route) return std::nullopt;
    if (route->Family == MouseFamily::BitMouse) return BitMouseSummary(r);
    // More than 16 bytes are required because the checksum byte is read at index 16.
    if ((route->Family == MouseFamily::CompxOut || route->Family == MouseFamily::CompxFeature) && r.size() > 16)
        return "Compx len=" + std::to_string(r.size()) + " rid=" + X2(r[0]) + " cmd=" + X2(r[1]) + " plen=" + X2(r[5]) +
               " cksum=" + Verdict(r[16] == Adapters::MouseBatteryProtocol::CompxCheck(r));
    return std::nullopt;
}

std::optional<std::string> RazerHeadsetSummary(const HidInterface& endpoint, Bytes r) {
    namespace H = Adapters::RazerHeadsetProtocol;
    // Only exact 64-byte replies from an endpoint that reports one of the three listed product ids
    // qualify.
    if (r.size() != 64 || !endpoint.ProductId) return std::nullopt;
    const auto pid = *endpoint.ProductId;
    if (pid != H::PID_V2HyperSpeed && pid != H::PID_V3Pro && pid != H::PID_V3) return std::nullopt;
    // Byte 62 is compared against both checksum variants, 0 and 1, and each verdict is printed,
    // since either may be the one that holds.
    return "RazerMT len=64 rid=" + X2(r[0]) + " flag=" + X2(r[1]) + " seq=" + X2(r[2]) + " flen=" + X2(r[6]) +
           " dir=" + X2(r[8]) + " dom=" + X2(r[9]) + " cmd=" + X2(r[10]) + " st=" + X2(r[11]) + " vlen=" + X2(r[12]) +
           " crc0=" + Verdict(r[62] == H::Checksum(r, 0)) + " crc1=" + Verdict(r[62] == H::Checksum(r, 1));
}

std::optional<std::string> AsusSummary(const HidInterface& endpoint, Bytes r) {
    // A headset product id is summarized at any length; the caller already required 8 bytes, which
    // covers bytes 0 to 2.
    if (Adapters::AsusHidProtocol::FindHeadset(endpoint.ProductId))
        return "AsusHs len=" + std::to_string(r.size()) + " rid=" + X2(r[0]) + " b1=" + X2(r[1]) + " b2=" + X2(r[2]);
    // Other products count only as 65-byte frames, which keeps byte 11 in range.
    if (r.size() != 65) return std::nullopt;
    return "AsusKb len=65 rid=" + X2(r[0]) + " b1=" + X2(r[1]) + " b2=" + X2(r[2]) + " b6=" + X2(r[6]) +
           " b9=" + X2(r[9]) + " b11=" + X2(r[11]);
}

}  // namespace

// The fourth parameter is unnamed and unused.
std::string SummarizeUnrecognizedHidReply(const Adapters::IDeviceAdapter* adapter, const HidInterface& endpoint,
                                          std::span<const std::uint8_t> reply, std::span<const std::uint8_t>) {
    // Checked before anything reads byte 0.
    if (reply.empty()) return "len=0 empty";
    const auto length = std::to_string(reply.size());
    // The passive adapters are answered before the length check, so even a reply under 8 bytes
    // shows its report id.
    if (Is<Adapters::PassiveMouseAdapter>(adapter) || Is<Adapters::RapooVt9Adapter>(adapter))
        return "len=" + length + " rid=" + X2(reply[0]) + " 未识别";
    // Below 8 bytes no family layout is tried.
    if (reply.size() < 8) return "len=" + length + " short";
    // Each family's row; a row whose condition fails falls through to the plain line below.
    std::optional<std::string> specific;
    // Adapter types are tested in order and the first match decides. The 90-byte row also needs
    // the reply's length to equal the protocol's report length, and it takes its checksum from
    // byte 89.
    if (Is<Adapters::MouseReceiverAdapter>(adapter)) specific = ReceiverSummary(endpoint, reply);
    else if (Is<Adapters::RazerHeadsetAdapter>(adapter)) specific = RazerHeadsetSummary(endpoint, reply);
    else if (Is<Adapters::RazerFeatureAdapter>(adapter) && reply.size() == Adapters::RazerFeatureProtocol::ReportLength)
        specific = "Razer90B len=91 rid=" + X2(reply[0]) + " st=" + X2(reply[1]) + " tid=" + X2(reply[2]) +
                   " cls=" + X2(reply[7]) + " cmd=" + X2(reply[8]) +
                   " crc=" + Verdict(reply[89] == Adapters::RazerFeatureProtocol::Checksum(reply));
    else if (Is<Adapters::AsusHidAdapter>(adapter)) specific = AsusSummary(endpoint, reply);
    // A family that returned nothing falls through to length and report id.
    if (specific) return *specific;
    return "len=" + length + " rid=" + X2(reply[0]);
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
