#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceRecords.h"
#include "core/adapters/extended/ExtendedPeripheralProtocol.h"
#include "tests/support/SimulatedTransport.h"

// Simulated receivers of the last small makers: the Finalmouse ULX receiver, split Compx
// receivers, MCHOSE keyboard and mouse receivers and the extended peripherals.
//
//   SimulatedTransport transport;
//   auto& ulx = transport.AddHid(UlxCollection("r1", "p1"));
//   SimulatedUlx::Answer(ulx, {.Percentage = 80, .Charging = 1});
namespace Tovra::Testing {

// The Finalmouse receiver's vendor collection (FF00:0001, 64/64).
Core::HidInterface UlxCollection(std::string receiverId, std::string path, std::uint16_t productId = 0x0100);

struct SimulatedUlx {
    // A payload byte of each query, or silence for none. Voltage in millivolts.
    struct State {
        std::optional<std::uint8_t> Link = 1;
        std::optional<std::uint8_t> Percentage{};
        std::optional<std::uint16_t> Voltage{};
        std::optional<std::uint8_t> Charging{};
    };
    static ByteVector Reply(std::uint8_t code, std::initializer_list<std::uint8_t> payload);
    static void Answer(SimulatedHidDevice& device, const State& state);
};

// A split Compx receiver: the command collection (FF02:0002, feature 17) and the reply collection
// (FF01:0000, input 17).
Core::HidInterface SplitCommandCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                          std::uint16_t productId);
Core::HidInterface SplitReplyCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                        std::uint16_t productId);

struct SimulatedSplitCompx {
    // Input report 9 with a valid check byte: command, payload length, payload bytes 6 and 7.
    static ByteVector Reply(std::uint8_t command, std::uint8_t payloadLength, std::uint8_t first,
                            std::uint8_t second = 0);
    // Each request written on `command` is answered on `reply`, after `noiseFirst` unrelated reports.
    // No answer to the link query when `online` is none.
    static void Answer(SimulatedHidDevice& command, SimulatedHidDevice& reply, std::uint8_t percentage,
                       std::uint8_t charge, std::optional<bool> online = true, int noiseFirst = 0);
};

// The MCHOSE K87 receiver's collection (FF02:0002, 20/20) and its status reply.
Core::HidInterface MchoseKbCollection(std::string receiverId, std::string path);
ByteVector MchoseKbReply(std::uint8_t percentage, bool withChecksum);

// A MCHOSE mouse collection (FF01:0001, feature 21 or 65) and its bit-inverted status reply.
Core::HidInterface MchoseMouseCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                         std::uint16_t productId, std::uint16_t featureLength = 21,
                                         std::optional<std::uint8_t> interfaceNumber = 2);
ByteVector MchoseMouseReply(std::uint8_t reportId, std::size_t length, std::uint8_t percentage, std::uint8_t charge);

// A collection of the right shape for the extended-peripheral row with these ids.
Core::HidInterface ExtendedCollection(std::string receiverId, std::string path, std::uint16_t vendorId,
                                      std::uint16_t productId);
// Well-formed battery replies of each protocol.
ByteVector PulsarReply(std::uint8_t percentage);
ByteVector EweadnReply(std::uint8_t percentage, bool charging, std::string_view model);
ByteVector AjazzV2MaxLongReply(std::uint8_t percentage, std::uint8_t chargeByte);
ByteVector MchoseV3Reply(std::uint8_t percentage, std::uint8_t charge, bool awake = true);
ByteVector AudezeReply(std::uint8_t percentage);
ByteVector KeychronReply(std::uint8_t percentage, std::size_t length);
ByteVector ScyroxReply(std::uint8_t reportId, std::uint8_t percentage, std::uint8_t charge,
                       std::uint16_t productId);

}  // namespace Tovra::Testing
