/*
 * Builds the masked copy of an extended peripheral reply. ExtendedPeripheralReply finds the model
 * by vendor and product id and runs that protocol's decoder. Only when the decoder succeeds does
 * it copy the bytes that decoder reads into a zeroed buffer of the reply's length. The copy
 * helpers clip at the reply's end, and each per-protocol rule applies the same report-id offset
 * its decoder uses.
 */
#include "core/adapters/extended/DiagnosticPrivacyExtended.h"

#include <algorithm>

#include "core/adapters/extended/ExtendedPeripheralProtocol.h"

// The masking of the extended peripherals' exchanges. A reply keeps only the bytes its decoder
// reads; where the protocol has a check byte it is recomputed over what was kept, so the masked
// frame still decodes.
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

using Result = std::vector<std::uint8_t>;
using Reply = std::span<const std::uint8_t>;
using K = Adapters::ExtendedProtocolKind;
namespace X = Adapters::ExtendedPeripheralProtocol;

// Clipped to both lengths, so a short reply copies only what it has.
void CopyFirst(Reply reply, Result& result, std::size_t count) {
    std::copy_n(reply.begin(), std::min({count, reply.size(), result.size()}), result.begin());
}

// Copies bytes first..last (inclusive) as far as the reply reaches.
void CopyRange(Reply reply, Result& result, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last && i < reply.size(); ++i) result[i] = reply[i];
}

void CopyAt(Reply reply, Result& result, std::initializer_list<std::size_t> indexes) {
    for (auto i : indexes)
        if (i < reply.size()) result[i] = reply[i];
}

void EweadnRule(Reply reply, Result& result, bool asleep) {
    // o is 1 when a 33-byte reply carries report id 0 in front, the same offset the decoder's
    // unwrapping applies.
    const std::size_t o = reply.size() == 33 && reply[0] == 0 ? 1 : 0;
    // The marker bytes are kept even for a sleeping device, so the masked frame still reads as
    // asleep.
    CopyRange(reply, result, 0, o + 1);
    if (asleep || reply.size() < o + 14) return;
    // Awake: the header through the four model-code bytes, then charging at o+12 and the level at
    // o+13.
    CopyRange(reply, result, 0, o + 7);
    CopyAt(reply, result, {o + 12, o + 13});
}

void AjazzV2MaxRule(Reply reply, Result& result) {
    const std::size_t o = reply.size() == 33 && reply[0] == 0 ? 1 : 0;
    // The short C0 form carries its level in its third byte and has no checksum.
    if (reply[o] == 0xC0) {
        CopyRange(reply, result, 0, o + 2);
        return;
    }
    if (reply.size() < o + 32) return;
    CopyRange(reply, result, 0, o + 3);
    CopyAt(reply, result, {o + 13, o + 14});
    // The checksum is rebuilt from the masked bytes o+4..o+30, so with only o+13 and o+14 kept it
    // is their low-byte sum. Example: level 0x50 and flag 0x00 give 0x50.
    unsigned sum = 0;
    for (std::size_t i = o + 4; i <= o + 30; ++i) sum += result[i];
    result[o + 31] = static_cast<std::uint8_t>(sum);
}

void MchoseV3Rule(Reply reply, Result& result) {
    CopyRange(reply, result, 0, 7);
    CopyAt(reply, result, {18, 19, 20});
    // n, the frame length at byte 7, is at least 13 once the decoder has passed. The XOR range
    // 2..n+7 therefore covers every kept byte, and n+8 lies inside the reply.
    const std::size_t n = reply[7];
    std::uint8_t check = 0;
    for (std::size_t i = 2; i <= n + 7; ++i) check ^= result[i];
    result[n + 8] = check;
}

void ScyroxRule(Reply reply, Result& result) {
    if (reply.size() != 64) return;
    // The reply's own first byte serves as report id, so this only repeats the decoder's shape
    // tests.
    const auto status = X::TryDecodeScyrox2E(reply, reply[0]);
    if (!status) return;
    CopyAt(reply, result, {0, 1});
    // Asleep by flag: only the flag is kept. A reply that is asleep through byte 6 keeps just
    // bytes 0 and 1, which still decodes as asleep.
    if (reply[62] == 1) result[62] = 1;
    else if (!status->Asleep) CopyAt(reply, result, {4, 5, 6, 12, 13, 14, 15});
}

}  // namespace

std::vector<std::uint8_t> ExtendedPeripheralReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    Result result(reply.size(), 0);
    const auto* model = X::Find(endpoint.VendorId, endpoint.ProductId);
    if (!model || reply.empty()) return result;
    switch (model->Protocol) {
        case K::PulsarSonix:
            // The first eight bytes hold the header at 2..4 and the level at 7.
            if (X::TryDecodePulsarSonix(reply)) CopyFirst(reply, result, 8);
            break;
        case K::Eweadn30:
            if (const auto status = X::TryDecodeEweadn(reply)) EweadnRule(reply, result, status->Asleep);
            break;
        case K::AjazzV2Max:
            if (X::TryDecodeAjazzV2Max(reply, model->Connection == DeviceConnection::UsbCable))
                AjazzV2MaxRule(reply, result);
            break;
        case K::AjazzGearHubV5:
            if (X::TryDecodeAjazzGearHubV5(reply)) CopyFirst(reply, result, 6);
            break;
        case K::MchoseV3_4D:
            if (X::TryDecodeMchoseV3(reply)) MchoseV3Rule(reply, result);
            break;
        case K::AulaF87Kb:
            if (X::TryDecodeAulaF87(reply)) {
                // o skips a leading report id 0; the level then sits at o+25.
                const std::size_t o = reply[0] == 0 ? 1 : 0;
                CopyRange(reply, result, 0, o + 1);
                CopyAt(reply, result, {o + 25});
            }
            break;
        case K::KeychronB3:
            if (X::TryDecodeKeychron(reply)) CopyAt(reply, result, {0, 1, 20});
            break;
        case K::AudezeMaxwell:
            // Not the reply itself: the marker the decoder looks for and the value it found.
            if (const auto status = X::TryDecodeAudeze(reply)) {
                // The built frame puts the marker at index 1, so the decoder finds it and reads
                // the value at index 5.
                const std::uint8_t kept[] = {0x07, 0xD6, 0x0C, 0x00, 0x00, static_cast<std::uint8_t>(status->Percentage)};
                std::copy(std::begin(kept), std::end(kept), result.begin());
            }
            break;
        case K::Scyrox2E: ScyroxRule(reply, result); break;
    }
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
