#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/diagnostics/DiagnosticContext.h"
#include "tests/support/SimulatedCorsair.h"
#include "tests/support/SimulatedHidppReceiver.h"
#include "tests/support/SimulatedHyperXHeadset.h"
#include "tests/support/SimulatedInzone.h"
#include "tests/support/SimulatedTransport.h"

// A machine for diagnostic-report tests: a Logitech Bolt receiver with a paired mouse, a HyperX
// headset, a Corsair mouse, a Sony INZONE serial port and a Bluetooth headset, plus a tray context
// (histories, settings, safety gate, game state, a log tail). Every place a report could pick up
// something personal carries one of `Secrets`: receiver ids and so device paths and instance ids,
// product strings, device names, hardware ids, Bluetooth names, warnings, settings texts, safety
// gate reasons and log lines.
namespace Tovra::Testing {

class SimulatedDiagnosticMachine {
public:
    // The user's and computer's names, a serial number, an instance id and a home folder.
    static const std::vector<std::string>& Secrets();
    static constexpr const char* UserName = "alice.wong";
    static constexpr const char* ComputerName = "WONG-STUDY-PC";

    SimulatedDiagnosticMachine();

    std::shared_ptr<SimulatedTransport> Transport() const { return transport_; }
    const Core::DeviceInventory& Inventory() const { return inventory_; }
    const Core::Diagnostics::DiagnosticContext& Context() const { return context_; }
    // Log lines of the tray that mention the secrets the way real lines would.
    std::string LogTail() const;

private:
    std::shared_ptr<SimulatedTransport> transport_ = std::make_shared<SimulatedTransport>();
    std::unique_ptr<SimulatedHidppReceiver> bolt_;
    std::unique_ptr<SimulatedHyperXHeadset> hyperx_;
    std::unique_ptr<SimulatedCorsair> corsair_;
    std::unique_ptr<SimulatedInzone> inzone_;
    Core::DeviceInventory inventory_;
    Core::Diagnostics::DiagnosticContext context_;
};

}  // namespace Tovra::Testing
