/*
 * Builds the application's long-lived parts from one data folder and sends every log line through
 * one process-wide log. The constructor loads the settings first and then the saved state, because
 * the model, the safety gates and the saved Logitech slots are all seeded from them. The gate
 * store and the event tracker are then wired into the registry and the device table, and the
 * poller takes either the injected device source or the machine's own transport and scanners. The
 * two local port classes only forward to the shared files and tracker, so the ports and the direct
 * accessors reach the same objects.
 */
#include "tray/windows/TrayParts.h"

#include "core/Utf16Text.h"
#include "core/devices/WindowsDeviceDiscovery.h"
#include "core/devices/WindowsReceiverTransport.h"
#include "core/windows/WindowsNative.h"
#include "tray/shell/DevicePoll.h"
#include "tray/shell/TrayModelTable.h"
#include "tray/store/TrayLog.h"
#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows {
namespace {

// Forwards saves to the shared files; settings saves report their problems through the application
// log.
class FilesPort final : public IStateFiles {
public:
    explicit FilesPort(std::shared_ptr<TrayFiles> files) : files_(std::move(files)) {}
    void SaveState(const TrayState& state) override { files_->SaveState(state); }
    void SaveSettings(const TraySettings& settings, bool allowBackup) override {
        files_->SaveSettings(settings, allowBackup, &TrayParts::Log);
    }

private:
    std::shared_ptr<TrayFiles> files_;
};

// Forwards each event to the shared tracker, which is also reachable through
// TrayParts::EventTracker.
class EventsPort final : public ITrayEvents {
public:
    explicit EventsPort(std::shared_ptr<TrayEventTracker> events) : events_(std::move(events)) {}
    void LogGameMode(const DiagnosticGameState& state) override { events_->LogGameMode(state); }
    void RecordReadFailure(Core::ReadIssue issue, std::int64_t tick) override { events_->RecordReadFailure(issue, tick); }
    void FlushReadFailuresIfDue(std::int64_t tick, bool force) override { events_->FlushReadFailuresIfDue(tick, force); }
    void ResetSafetyGateLog() override { events_->ResetSafetyGateLog(); }
    // Both ReceiverChanges and Unknowns are dereferenced without a check, so a poll result passed
    // here must carry both.
    void LogScanFindings(const PollResult& result) override {
        events_->LogReceiverChanges(*result.ReceiverChanges);
        events_->LogUnknownReceivers(*result.Unknowns);
    }

private:
    std::shared_ptr<TrayEventTracker> events_;
};

// A function-local static, so it exists on first use whatever the static initialisation order; it
// holds no transport until UseDeviceSource sets one, which must happen before TrayParts is
// constructed to have any effect.
TrayParts::DeviceSource& InjectedDeviceSource() {
    static TrayParts::DeviceSource source;
    return source;
}

TrayLog& ApplicationLog() {
    // Deliberately never destroyed: background work may still log while the process exits.
    static TrayLog* log = new TrayLog(Desktop::DataFolder() + "\\tovra.log");
    return *log;
}

}  // namespace

// With an exception attached, the line written is the message combined with the error's
// description; without one, the message as given.
void TrayParts::Log(const std::string& message, const std::exception_ptr& error) {
    ApplicationLog().Write(error ? TrayLog::Describe(message, error) : message);
}

void TrayParts::UseDeviceSource(DeviceSource source) { InjectedDeviceSource() = std::move(source); }

std::string TrayParts::RecentLog(int lines) { return ApplicationLog().Recent(lines); }

// settingsLoaded_ records whether the load succeeded, but the settings object is used either way,
// so a failed load builds the model from whatever TryLoadSettings left in it.
TrayParts::TrayParts(const std::string& dataFolder) {
    files_ = std::make_shared<TrayFiles>(dataFolder);
    TraySettings settings;
    settingsLoaded_ = files_->TryLoadSettings(settings, &TrayParts::Log);
    welcomePending_ = settings.WelcomeShown == false;
    const TrayState state = files_->LoadState(settings, &TrayParts::Log);
    model_ = std::make_shared<TrayModel>(settings, state);

    // The gates start from the receivers blocked in the saved state; the rejection handler added
    // below copies the tracker's shared pointer, so the tracker lives as long as the gates hold
    // the handler.
    gates_ = std::make_shared<Core::Adapters::SafetyGateStore>(
        state.BlockedReceivers, [](std::string_view line) { TrayParts::Log(std::string(line), nullptr); });
    events_ = std::make_shared<TrayEventTracker>([](const std::string& line) { TrayParts::Log(line, nullptr); });
    gates_->AddRejectedHandler([events = events_](const Core::Adapters::SafetyGateRejection& rejection) {
        events->LogSafetyGateRejection(rejection);
    });

    auto native = Core::Windows::WindowsNative();
    auto discovery = std::make_shared<Core::WindowsDeviceDiscovery>(native);
    // The registry gets its own copy of the model's saved slots, taken once at construction.
    Core::Adapters::SavedLogitechSlots slots;
    for (const auto& [key, device] : model_->SavedLogitechSlots()) slots.emplace(key, device);
    auto registry = std::make_shared<Core::Adapters::AdapterRegistry>(Core::Adapters::AdapterRegistry::CreateDefault(
        115200, gates_, {}, std::move(slots), nullptr,
        [](std::string_view line) { TrayParts::Log(std::string(line), nullptr); }));
    // An injected source counts as set only when it has a transport; in that case its scanners are
    // used as given, so it must supply them too, while without one all three members are replaced
    // by the machine's own.
    DeviceSource source = InjectedDeviceSource();
    if (!source.Transport) {
        source.Transport = std::make_shared<Core::WindowsReceiverTransport>(native);
        // The HID scan keeps only receivers the registry's IsKnownHidReceiver accepts.
        source.Scan = [discovery](std::stop_token stop) {
            return discovery->Scan(stop, &Core::Adapters::AdapterRegistry::IsKnownHidReceiver, true, false, false);
        };
        source.ScanBluetooth = [discovery](std::stop_token stop) { return discovery->ScanBluetooth(stop); };
    }
    poller_ = std::make_shared<DevicePoll>(DevicePoll::Parts{.Registry = registry,
                                                             .Transport = std::move(source.Transport),
                                                             .Scan = std::move(source.Scan),
                                                             .ScanBluetooth = std::move(source.ScanBluetooth),
                                                             .Log = &TrayParts::Log});
    // The registry is shared with the poller; both it and the device layer are kept only so the
    // diagnostic report can read them.
    registry_ = registry;
    native_ = native;

    // Link-state changes reported by the table go straight to the tracker, again held by a copied
    // shared pointer.
    table_ = std::make_shared<TrayModelTable>(
        model_, [events = events_](const Core::DeviceIdentity& device, std::optional<Core::LinkState> previous,
                                   Core::LinkState current) { events->LogDeviceLinkChange(device, previous, current); });
    filesPort_ = std::make_shared<FilesPort>(files_);
    eventsPort_ = std::make_shared<EventsPort>(events_);
}

// The UTF-8 path is converted to UTF-16 and its code units copied into a wide string, which holds
// UTF-16 on Windows.
std::wstring TrayParts::ConfigPath() const {
    const auto path = Core::Utf8ToUtf16(files_->ConfigPath());
    return std::wstring(path.begin(), path.end());
}

}  // namespace Tovra::Tray::Windows
