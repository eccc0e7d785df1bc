#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/DeviceRecords.h"
#include "core/Native.h"
#include "core/Transport.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/diagnostics/DiagnosticContext.h"
#include "core/diagnostics/DiagnosticPrivacy.h"

// The diagnostic report: which HID collections and serial ports this machine has, which adapters
// took them and why, every transfer of one full read of each detected device (masked), the merged
// Bluetooth batteries, per-receiver adaptation clues and the tray's context. It carries no serial
// number, instance id, device path, user or computer name or file path.
namespace Tovra::Core::Diagnostics::DiagnosticReport {

// How the header names the system ("10.0.22631", "X64"); the tray's Windows side fills it in.
struct PlatformDescription {
    std::string OsVersion = "-";
    std::string Architecture = "-";
    bool operator==(const PlatformDescription&) const = default;
};

struct ReportOptions {
    int SonyBaud = 115200;
    const DiagnosticContext* Context = nullptr;
    // The running program's registry: its passive-mouse adapter (and the frames it kept) is reused.
    const Adapters::AdapterRegistry* LiveRegistry = nullptr;
    PlatformDescription Platform{};
    // The product-string key; a fresh random one when absent (tests fix it).
    std::optional<DiagnosticPrivacy::ReportKey> Key{};
    // Time the scan and all device reads together may take; the rest of the export's 30 s is kept
    // for the summary and the file. A read that outruns its share (what is left divided by the
    // reads still to come) is cut off: the report keeps what it recorded and says so, rather than
    // being lost whole when the export's own limit strikes.
    std::chrono::milliseconds ReadTimeLimit{24'000};
};

// The header lines (version, system, column legends).
std::string CreateHeader(int sonyBaud, const PlatformDescription& platform);

// The report of a given inventory, read through the given transport. Device failures become
// lines; only cancellation through `stop` ends the generation (OperationCanceledError).
std::string Generate(const DeviceInventory& inventory, std::shared_ptr<IReceiverTransport> transport,
                     std::stop_token stop, const ReportOptions& options);

// Scans this machine (no filter, every collection, Bluetooth, report ids) and reports it. A scan
// that runs into its deadline gives the header, "枚举错误 Timeout" and the context sections.
std::string GenerateWindows(std::shared_ptr<Native> native, std::stop_token stop, const ReportOptions& options);

}  // namespace Tovra::Core::Diagnostics::DiagnosticReport
