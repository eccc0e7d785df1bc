#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "core/DeviceRecords.h"
#include "tests/support/SimulatedTransport.h"

// A desk with one device of every maker the default adapter set serves, each behind its own
// receiver and answering in its maker's protocol after the same latency: for end-to-end detection
// and full-poll tests and for the poller benchmark.
//
//   auto transport = std::make_shared<SimulatedTransport>();
//   SimulatedMachine desk(*transport, 50ms);
//   const auto detected = registry.Detect(desk.Inventory());
//   desk.BeforePoll();  // before every poll: the self-reporting mouse sends its next report
namespace Tovra::Testing {

class SimulatedMachine {
public:
    // One receiver and the adapter that must serve it.
    struct Member {
        std::string ReceiverId;
        std::type_index Adapter;
    };

    SimulatedMachine(SimulatedTransport& transport, std::chrono::milliseconds latency);
    ~SimulatedMachine();
    SimulatedMachine(const SimulatedMachine&) = delete;
    SimulatedMachine& operator=(const SimulatedMachine&) = delete;

    Core::DeviceInventory Inventory() const { return inventory_; }
    // In the default set's detection order.
    const std::vector<Member>& Members() const { return members_; }
    // The self-reporting mouse is only heard: queue the status report the next poll listens for.
    void BeforePoll();

private:
    struct Devices;
    std::unique_ptr<Devices> devices_;
    std::chrono::milliseconds latency_;
    Core::DeviceInventory inventory_;
    std::vector<Member> members_;
};

}  // namespace Tovra::Testing
