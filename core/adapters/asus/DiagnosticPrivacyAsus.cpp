/*
 * Builds masked copies of ASUS replies for the diagnostic report. Each result has the reply's
 * length and starts as all zeros; only bytes that a protocol decoder treats as part of a battery
 * or pair-list reply are copied back. AsusReply chooses its rule by the endpoint's product id,
 * trying the keyboard table, then the mouse table, then the headset table. AsusOmniReply chooses
 * its rule by the usage page of the receiver collection. A reply that no rule accepts keeps only
 * its length.
 */
#include "core/adapters/asus/AsusHidProtocol.h"
#include "core/adapters/DiagnosticPrivacyCopy.h"
#include "core/adapters/asus/DiagnosticPrivacyAsus.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

namespace P = Adapters::AsusHidProtocol;
using Adapters::AsusBatteryLayout;
using Adapters::AsusMouseScale;

}  // namespace

std::vector<std::uint8_t> AsusReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    if (reply.empty()) return result;
    if (const auto* keyboard = P::FindKeyboard(endpoint.ProductId)) {
        if (const auto battery = P::TryDecodeKeyboardBattery(reply, keyboard->Layout, 0)) {
            // A leading zero byte shifts every position by one. For `00 ...` the offset is 1, so
            // bytes 0 and 1 are kept, and for an awake reply bytes 6, 9 and 11 as well.
            const std::size_t o = reply[0] == 0 ? 1 : 0;
            CopyRange(reply, result, 0, o + 1);
            // The positions o+5 and o+10 are the two percentage places that the layouts name. A
            // standby reply keeps only its leading bytes.
            if (!battery->Asleep) CopyAt(reply, result, {o + 5, o + 8, o + 10});
            return result;
        }
    }
    if (const auto* mouse = P::FindMouse(endpoint.ProductId)) {
        if (const auto battery = P::TryDecodeMouseBattery(reply, mouse->Scale, mouse->ReportId)) {
            // A model with a report id always counts byte 0 as that id, even when it is not zero.
            const std::size_t o = mouse->ReportId != 0 || reply[0] == 0 ? 1 : 0;
            CopyRange(reply, result, 0, o + 1);
            if (!battery->Asleep) CopyAt(reply, result, {o + 4, o + 9});
            return result;
        }
    }
    if (const auto* headset = P::FindHeadset(endpoint.ProductId)) {
        // A headset on its cable is decoded with charging forced on, as the reader does.
        const auto battery = P::TryDecodeHeadsetBattery(reply, headset->Connection == DeviceConnection::UsbCable);
        if (!battery) {
            // Marks the frame as seen but not understood, without keeping any of it.
            if (result.size() >= 2) {
                // The marker is written only when the reply has at least two bytes. Shorter
                // replies stay all zero.
                result[0] = 0xFF;
                result[1] = 0xEE;
            }
            return result;
        }
        // The offset is 1 when the reply starts with the feature report id 0xFF. The size check
        // keeps the copies at o+8, o+10 and o+11 inside a reply that is too short for them.
        const std::size_t o = reply[0] == 0xFF ? 1 : 0;
        CopyRange(reply, result, 0, o + 2);
        if (!battery->Asleep && reply.size() > o + 11) CopyAt(reply, result, {o + 8, o + 10, o + 11});
    }
    return result;
}

std::vector<std::uint8_t> AsusOmniReply(const HidInterface& endpoint, std::span<const std::uint8_t> reply) {
    std::vector<std::uint8_t> result(reply.size(), 0);
    // An endpoint without a usage page falls to the default case and gives an all-zero result.
    switch (endpoint.UsagePage.value_or(0)) {
        case 0xFF02: {
            // The pair list is rewritten from the decoded ids, so nothing between the records survives.
            const auto paired = P::DecodeOmniPairList(reply);
            if (paired.empty()) break;
            CopyRange(reply, result, 0, 1);
            // Each id is written little-endian at 4i+5 and 4i+6. For example, 0x1234 at i=0 puts
            // 0x34 in byte 5 and 0x12 in byte 6. An id whose high byte would fall past the end is
            // dropped.
            for (std::size_t i = 0; i < paired.size() && 4 * i + 6 < result.size(); ++i) {
                result[4 * i + 5] = static_cast<std::uint8_t>(paired[i] & 0xFF);
                result[4 * i + 6] = static_cast<std::uint8_t>(paired[i] >> 8);
            }
            break;
        }
        case 0xFF01:
            // Uses the same scale and report id as the OMNI mouse read. Bytes 5 and 10 are copied
            // only when the reply reaches byte 10.
            if (const auto battery = P::TryDecodeMouseBattery(reply, AsusMouseScale::Percent, 3)) {
                CopyRange(reply, result, 0, 2);
                if (!battery->Asleep && reply.size() > 10) CopyAt(reply, result, {5, 10});
            }
            break;
        case 0xFF00: {
            // The keyboard's layout is not known here: keep what either layout would read.
            const auto automatic = P::TryDecodeKeyboardBattery(reply, AsusBatteryLayout::Auto, 2);
            const auto late = P::TryDecodeKeyboardBattery(reply, AsusBatteryLayout::Byte11, 2);
            if (!automatic && !late) break;
            CopyRange(reply, result, 0, 2);
            const bool awake = (automatic && !automatic->Asleep) || (late && !late->Asleep);
            if (awake && reply.size() > 11) CopyAt(reply, result, {6, 9, 11});
            break;
        }
        default:
            break;
    }
    return result;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
