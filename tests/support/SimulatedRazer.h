#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/adapters/razer/RazerFeatureModels.h"
#include "tests/support/SimulatedTransport.h"

// Razer devices as their receivers answer.
//
// SimulatedRazerFeatureDevice: a mouse or keyboard behind the 90-byte feature report. Each query
// (07:80, 07:84) takes its next answer from a script; an empty script answers with success.
//
// SimulatedBlackShark: the BlackShark receivers, MediaTek frames (0565, 0577, 057A) or the 2020
// receiver's feature exchange (0528).
namespace Tovra::Testing {

class SimulatedRazerFeatureDevice {
public:
    enum class Answer {
        Success,     // status 02 with the level or charging value
        Busy,        // status 01
        Foreign,     // a well-formed status 02 report of another transaction id (Synapse's traffic)
        BadChecksum, // the success report with byte 89 wrong
        Zeros,       // an all-zero buffer
        NoResponse,  // status 04: the wireless device does not answer the receiver
        Failure,     // status 03
        Unsupported, // status 05
    };

    std::deque<Answer> LevelScript;     // answers to 07:80, in order
    std::deque<Answer> ChargingScript;  // answers to 07:84, in order
    std::uint8_t Level = 0x80;          // raw 0..255
    std::uint8_t ChargingValue = 0x01;

    // The feature collection of a product (vendor page 0xFF00, the row's interface, 91 bytes).
    static HidInterface Collection(std::string receiverId, std::uint16_t productId);
    // A report as the device sends it, checksum included.
    static ByteVector Report(std::uint8_t status, std::uint8_t transactionId, std::uint8_t command, std::uint8_t value);

    SimulatedRazerFeatureDevice(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedHidDevice& Device() { return *device_; }
    const Core::Adapters::RazerFeatureModel& Model() const { return *model_; }

private:
    std::vector<ByteVector> Respond(std::span<const std::uint8_t> request);
    const Core::Adapters::RazerFeatureModel* model_;
    SimulatedHidDevice* device_;
};

class SimulatedBlackShark {
public:
    // MediaTek answers; clear one for silence.
    std::optional<std::uint8_t> Link = 0x01;
    std::optional<std::uint8_t> Battery = 0x40;
    std::optional<std::uint8_t> Charging = 0x00;
    int ChecksumStart = -1;              // -1: the product's own (0565 from byte 1, the V3s from 0)
    std::optional<std::string> Garbage;  // a 64-byte frame (hex prefix) sent before every answer

    // 2020: the replies the get-features after the request return, in order (then unreadable zeros).
    std::vector<ByteVector> Replies2020;

    static HidInterface Collection(std::string receiverId, std::uint16_t productId);
    static ByteVector NoNewReply2020();
    static ByteVector Status2020(std::uint8_t state, std::uint16_t raw, std::uint8_t level);

    SimulatedBlackShark(SimulatedTransport& transport, std::string receiverId, std::uint16_t productId);
    SimulatedHidDevice& Device() { return *device_; }

private:
    std::vector<ByteVector> AnswerMediaTek(std::span<const std::uint8_t> request) const;
    std::uint16_t productId_;
    SimulatedHidDevice* device_;
};

}  // namespace Tovra::Testing
