#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/SimulatedTransport.h"

// The Sony INZONE H9 receiver's serial port (MI_06). It answers each of the three queries with
// the chunks given for it: a frame may be cut into several chunks (serial reads end anywhere),
// preceded by garbage, or missing (silence).
namespace Tovra::Testing {

class SimulatedInzone {
public:
    static UsbSerialPort Port(std::string receiverId, std::string path = "");
    static ByteVector Reply(int query);  // a well-formed answer to query 0 or 1
    static ByteVector BatteryReply(std::uint8_t charging, std::uint8_t percentage);
    // A frame with the event header and the length and checksum set to fit.
    static ByteVector Event(const ByteVector& payload);

    SimulatedInzone(SimulatedTransport& transport, UsbSerialPort port);
    SimulatedSerialDevice& Device() { return *device_; }

    // What the receiver sends after each query; call before the read. Chunks as hex.
    SimulatedInzone& Answers(std::vector<std::string> query0, std::vector<std::string> query1,
                             std::vector<std::string> query2);
    // The usual conversation: both preamble answers, then `battery` in the given chunks.
    SimulatedInzone& AnswersBattery(const ByteVector& battery, std::size_t splitAt = 0, std::string garbage = "");

private:
    SimulatedSerialDevice* device_;
};

}  // namespace Tovra::Testing
