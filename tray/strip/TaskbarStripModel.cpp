/*
 * Turns the model's device statuses into what the taskbar strip draws. Each chosen device becomes
 * a TaskbarStripDevice carrying its tone, level text and bolt flag. WithPlaceholder makes sure
 * there is at least one segment. TaskbarStripLayout::Build then places each segment's icon, bolt,
 * text and separator in logical pixels, and PixelScale gives the whole-pixel factor that placement
 * multiplies them by.
 */
#include "tray/strip/TaskbarStripModel.h"

#include <algorithm>
#include <sstream>

#include "tray/model/TrayModel.h"
#include "tray/text/Presentation.h"

namespace Tovra::Tray {

std::string TaskbarStripDevice::Text() const {
    if (!Percentage) return "--";
    return std::to_string(std::clamp(*Percentage, 0, 100)) + "%";
}

std::string ToString(const TaskbarStripDevice& value) {
    std::ostringstream out;
    out << "TaskbarStripDevice { Kind = " << static_cast<int>(value.Kind) << ", Percentage = ";
    if (value.Percentage) out << *value.Percentage;
    else out << "none";
    out << ", Tone = " << static_cast<int>(value.Tone) << ", ShowBolt = " << value.ShowBolt
        << ", IsPlaceholder = " << value.IsPlaceholder << ", IsFull = " << value.IsFull << ", Text = " << value.Text()
        << " }";
    return out.str();
}

TaskbarStripDevice TaskbarStripDevice::From(const DeviceStatus& status, int threshold) {
    const BatteryTone tone = Presentation::Tone(status, threshold);
    TaskbarStripDevice device{};
    // The bolt follows only the computed tone. The dozing override below changes the colour but
    // never adds a bolt.
    device.ShowBolt = tone == BatteryTone::Charging;
    device.Tone = tone;
    // A device that went to sleep (or is waking) on the charger keeps the charging colour, without
    // claiming a bolt it has not confirmed.
    const bool dozing = status.Link == Core::LinkState::Asleep ||
                        (status.Link == Core::LinkState::Online && status.PendingRefresh);
    if (dozing && status.Last && status.Last->WasChargingOrFull) device.Tone = BatteryTone::Charging;
    // An idle device keeps no level and shows "--". A dozing device raised to Charging above does
    // show its level.
    if (device.Tone != BatteryTone::Idle) device.Percentage = status.Percentage();
    device.IsFull = status.IsFull();
    device.Kind = status.Device.Kind;
    return device;
}

std::vector<TaskbarStripDevice> TaskbarStripDevice::Build(const TrayModel& model) {
    const TraySettings& settings = model.Settings();
    std::vector<DeviceStatus> chosen;
    // LowestBattery takes the model's own tray list. Other modes keep the active devices that the
    // settings put in the tray, in OrderedDevices order.
    if (settings.TrayMode == TrayDisplayMode::LowestBattery) {
        chosen = model.TrayDevices();
    } else {
        for (auto& status : model.OrderedDevices()) {
            if (status.IsActive() && settings.IsInTray(status.Device.Id)) chosen.push_back(std::move(status));
        }
    }
    std::vector<TaskbarStripDevice> devices;
    devices.reserve(chosen.size());
    for (const auto& status : chosen) devices.push_back(From(status, settings.ThresholdFor(status.Device.Id)));
    return devices;
}

std::vector<TaskbarStripDevice> TaskbarStripDevice::WithPlaceholder(std::vector<TaskbarStripDevice> devices) {
    // This guarantees the layout always has at least one segment to draw.
    if (devices.empty()) devices.push_back(Placeholder());
    return devices;
}

TaskbarStripLayout TaskbarStripLayout::Build(std::span<const TaskbarStripDevice> devices) {
    TaskbarStripLayout layout{};
    layout.Segments.reserve(devices.size());
    int x = 0;
    int right = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const TaskbarStripDevice& device = devices[i];
        // For a segment starting at x, 4 pixels of padding come first, then an 11x11 icon at y 5.
        // The text starts 18 pixels in, or 25 when a 5-pixel-wide bolt sits at 18.
        TaskbarStripSegment segment{.Device = device, .Icon = IconRect{x + 4, 5, 11, 11}};
        int textStart = x + 18;
        if (device.ShowBolt) {
            segment.Bolt = IconRect{x + 18, 7, 5, 7};
            textStart = x + 25;
        }
        const int characters = static_cast<int>(device.Text().size());
        // Each character takes 7 pixels, less one for the last. "85%" gives 20, so a lone segment
        // without a bolt ends at 18 + 20 + 4 = 42.
        const int textWidth = characters > 0 ? 7 * characters - 1 : 0;
        segment.Text = IconRect{textStart, 6, textWidth, 9};
        right = textStart + textWidth + 4;
        if (i + 1 < devices.size()) {
            // After a first segment ending at 42, the separator sits at 44 and the next segment
            // starts at 46.
            segment.Separator = IconRect{right + 2, 6, 1, 10};
            x = right + 4;
        }
        layout.Segments.push_back(std::move(segment));
    }
    layout.Width = devices.empty() ? 0 : right;
    return layout;
}

int TaskbarStripLayout::PixelScale(std::uint32_t dpi) noexcept {
    // The sum is computed in 64 bits so a dpi near the 32-bit limit cannot wrap. Dpi 96 and 120
    // give 1, 144 gives 2, and 0 is raised to 1.
    const std::uint64_t scale = (static_cast<std::uint64_t>(dpi) + 48) / 96;
    if (scale == 0) return 1;
    return scale > 8 ? 8 : static_cast<int>(scale);
}

}  // namespace Tovra::Tray
