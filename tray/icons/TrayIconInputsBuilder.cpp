/*
 * Gathers every tray device's presentation into the TrayIconInputs that TrayIconPlan::Build turns
 * into slots. Each device's icon uses its own threshold from the settings, while the empty
 * appearance uses the global LowBatteryThreshold.
 */
#include "tray/icons/TrayIconInputsBuilder.h"

#include <optional>

#include "tray/text/Presentation.h"

namespace Tovra::Tray {

TrayIconInputs BuildTrayIconInputs(const TrayModel& model, bool darkTaskbar) {
    const auto& settings = model.Settings();
    TrayIconInputs inputs{
        .LowestBattery = settings.TrayMode == TrayDisplayMode::LowestBattery,
        .CombinedTooltip = Presentation::Tooltip(model),
        .EmptyAppearance = Presentation::Icon(std::nullopt, darkTaskbar, settings.LowBatteryThreshold),
    };
    // Devices keep the model's order; Build takes the first one for the single icon.
    for (const auto& status : model.TrayDevices()) {
        inputs.Devices.push_back(TrayIconDevice{
            .Id = status.Device.Id,
            .Appearance = Presentation::Icon(status, darkTaskbar, settings.ThresholdFor(status.Device.Id)),
            .Tooltip = Presentation::DeviceTooltip(model, status),
        });
    }
    return inputs;
}

}  // namespace Tovra::Tray
