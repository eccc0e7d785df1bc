#pragma once
#include <exception>
#include <memory>
#include <string>

#include "core/Native.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/SafetyGateStore.h"
#include "tray/text/TrayEventTracker.h"
#include "tray/store/TrayFiles.h"
#include "tray/model/TrayModel.h"
#include "tray/shell/DevicePoll.h"
#include "tray/shell/TrayPorts.h"

namespace Tovra::Tray::Windows {

// The long-lived components of the application, built in their fixed order from the data folder:
// the files, the settings and saved state, the model, the safety gates, the event log and the
// poller, each wrapped as the seam the device-work logic drives.
class TrayParts {
public:
    // Where device work reads from. Left unset, the machine's own HID and serial devices; a test
    // build of the program sets devices simulated in process before it runs.
    struct DeviceSource {
        Core::Adapters::TransportPtr Transport{};
        DevicePoll::Scanner Scan{};
        DevicePoll::BluetoothScanner ScanBluetooth{};
    };
    static void UseDeviceSource(DeviceSource source);

    explicit TrayParts(const std::string& dataFolder);

    // The application log (%LOCALAPPDATA%\Tovra\tovra.log): safe from any thread, for the
    // process's whole life.
    static void Log(const std::string& message, const std::exception_ptr& error);
    // The log's last lines (CR LF joined), for the diagnostic report.
    static std::string RecentLog(int lines);

    bool SettingsLoaded() const noexcept { return settingsLoaded_; }
    bool WelcomePending() const noexcept { return welcomePending_; }
    std::wstring ConfigPath() const;

    const std::shared_ptr<IDeviceTable>& Table() const noexcept { return table_; }
    const std::shared_ptr<IDevicePoller>& Poller() const noexcept { return poller_; }
    const std::shared_ptr<IStateFiles>& Files() const noexcept { return filesPort_; }
    const std::shared_ptr<ITrayEvents>& Events() const noexcept { return eventsPort_; }
    const std::shared_ptr<Core::Adapters::SafetyGateStore>& Gates() const noexcept { return gates_; }
    TrayModel& Model() noexcept { return *model_; }
    const TrayFiles& DataFiles() const noexcept { return *files_; }
    // The event log, shared with background work that logs through it (update tasks).
    const std::shared_ptr<TrayEventTracker>& EventTracker() const noexcept { return events_; }
    // The live registry and the device layer, which the diagnostic report reads through.
    const std::shared_ptr<Core::Adapters::AdapterRegistry>& Registry() const noexcept { return registry_; }
    const std::shared_ptr<Core::Native>& DeviceLayer() const noexcept { return native_; }

private:
    std::shared_ptr<TrayFiles> files_;
    std::shared_ptr<TrayModel> model_;
    std::shared_ptr<Core::Adapters::SafetyGateStore> gates_;
    std::shared_ptr<TrayEventTracker> events_;
    std::shared_ptr<IDeviceTable> table_;
    std::shared_ptr<IDevicePoller> poller_;
    std::shared_ptr<Core::Adapters::AdapterRegistry> registry_;
    std::shared_ptr<Core::Native> native_;
    std::shared_ptr<IStateFiles> filesPort_;
    std::shared_ptr<ITrayEvents> eventsPort_;
    bool settingsLoaded_ = false;
    bool welcomePending_ = false;
};

}  // namespace Tovra::Tray::Windows
