/*
 * Holds the checked BatteryReading constructor and accessors for every receiver-endpoint
 * alternative. TextForm, a chained builder, produces the text dumps of the device records. Mix
 * folds record fields one at a time into the std::hash specializations.
 */
#include "core/DeviceRecords.h"

#include <ctime>
#include <functional>
#include <sstream>

#include "core/Errors.h"

namespace Tovra::Core {

BatteryReading::BatteryReading(DeviceIdentity device, std::optional<int> percentage, bool isEstimated,
                               ChargingState charging, LinkState link, DateTimeOffset readAt, ReadIssue issue,
                               std::optional<std::string> detail)
    : Device(std::move(device)),
      IsEstimated(isEstimated),
      Charging(charging),
      Link(link),
      ReadAt(readAt),
      Issue(issue),
      Detail(std::move(detail)),
      Percentage(percentage) {
    // An absent level is accepted; a present one outside 0–100 throws, so 101 or -1 never produces
    // a reading.
    if (percentage && (*percentage < 0 || *percentage > 100)) {
        throw ArgumentOutOfRangeError("Percentage", "battery level must be 0 to 100, got " + std::to_string(*percentage));
    }
}

const std::string& ReceiverIdOf(const ReceiverEndpoint& endpoint) noexcept {
    // Every alternative of the endpoint variant has ReceiverId and Path. The returned reference
    // points into the endpoint and is valid only as long as the endpoint is.
    return std::visit([](const auto& e) -> const std::string& { return e.ReceiverId; }, endpoint);
}

const std::string& PathOf(const ReceiverEndpoint& endpoint) noexcept {
    return std::visit([](const auto& e) -> const std::string& { return e.Path; }, endpoint);
}

namespace {

// Builds "Name { A = 1, B = x }". first_ suppresses the comma before the first field. An empty
// optional writes nothing after "=", so a missing detail prints as "Detail = ".
class TextForm {
public:
    explicit TextForm(const char* name) { out_ << name << " { "; }

    template <typename T>
    TextForm& Add(const char* name, const T& value) {
        Separator();
        out_ << name << " = ";
        Write(value);
        return *this;
    }
    std::string Done() {
        out_ << " }";
        return out_.str();
    }

private:
    void Separator() {
        if (!first_) out_ << ", ";
        first_ = false;
    }
    void Write(const std::string& v) { out_ << v; }
    void Write(bool v) { out_ << (v ? "True" : "False"); }
    void Write(int v) { out_ << v; }
    // A uint8_t would otherwise stream as a character, so it is widened to print as a number.
    void Write(std::uint8_t v) { out_ << static_cast<unsigned>(v); }
    void Write(std::uint16_t v) { out_ << v; }
    void Write(std::uint64_t v) { out_ << v; }
    void Write(const DateTimeOffset& v) { out_ << ToString(v); }
    void Write(const DeviceIdentity& v) { out_ << ToString(v); }
    void Write(const BatteryReading& v) { out_ << ToString(v); }
    // The list prints as "[a, b]" with no quoting, so elements that contain commas cannot be told
    // apart.
    void Write(const SharedList<std::string>& v) {
        out_ << "[";
        for (std::size_t i = 0; i < v.size(); ++i) out_ << (i ? ", " : "") << v[i];
        out_ << "]";
    }
    // Any enum goes through its ToString overload, so each enum written here needs one.
    template <typename E>
        requires std::is_enum_v<E>
    void Write(E v) {
        out_ << ToString(v);
    }
    template <typename T>
    void Write(const std::optional<T>& v) {
        if (v) Write(*v);
    }

    std::ostringstream out_;
    bool first_ = true;
};

template <typename T>
void Mix(std::size_t& seed, const T& value) {
    // Folds each field's hash in the style of Boost's hash_combine. The result depends on field
    // order, so reordering the Mix calls changes every hash value.
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::string ToString(const DateTimeOffset& value) {
    // Flooring splits the time into whole seconds and a remainder in the clock's own tick units.
    // That remainder is printed zero-padded to seven digits, so midnight UTC gives
    // "2026-03-02T00:00:00.0000000Z".
    const auto seconds = std::chrono::floor<std::chrono::seconds>(value.Utc);
    const auto fraction = (value.Utc - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
#ifdef _WIN32
    // gmtime_s on Windows and gmtime_r elsewhere both fill a caller-owned tm rather than shared
    // static storage.
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(fraction));
    return buffer;
}

std::string ToString(const DeviceIdentity& v) {
    return TextForm("DeviceIdentity")
        .Add("Id", v.Id)
        .Add("Name", v.Name)
        .Add("Kind", v.Kind)
        .Add("Source", v.Source)
        .Add("Verification", v.Verification)
        .Add("Connection", v.Connection)
        .Add("UsesPassiveBatteryReports", v.UsesPassiveBatteryReports)
        .Add("NameFromHidpp", v.NameFromHidpp)
        .Add("BluetoothContainerKey", v.BluetoothContainerKey)
        .Add("SourceLabel", v.SourceLabel)
        .Done();
}

// The dump lists the device, status, time, issue, detail and level; BluetoothContainer,
// BluetoothAddress and ProtocolSummary are not printed.
std::string ToString(const BatteryReading& v) {
    return TextForm("BatteryReading")
        .Add("Device", v.Device)
        .Add("IsEstimated", v.IsEstimated)
        .Add("Charging", v.Charging)
        .Add("Link", v.Link)
        .Add("ReadAt", v.ReadAt)
        .Add("Issue", v.Issue)
        .Add("Detail", v.Detail)
        .Add("Percentage", v.Percentage)
        .Done();
}

std::string ToString(const PresenceUpdate& v) {
    return TextForm("PresenceUpdate")
        .Add("ReceiverId", v.ReceiverId)
        .Add("Slot", v.Slot)
        .Add("DeviceId", v.DeviceId)
        .Add("Link", v.Link)
        .Add("Issue", v.Issue)
        .Add("Battery", v.Battery)
        .Add("Connection", v.Connection)
        .Done();
}

std::string ToString(const HidInterface& v) {
    return TextForm("HidInterface")
        .Add("ReceiverId", v.ReceiverId)
        .Add("Path", v.Path)
        .Add("VendorId", v.VendorId)
        .Add("ProductId", v.ProductId)
        .Add("Product", v.Product)
        .Add("UsagePage", v.UsagePage)
        .Add("Usage", v.Usage)
        .Add("InputLength", v.InputLength)
        .Add("OutputLength", v.OutputLength)
        .Add("FeatureLength", v.FeatureLength)
        .Add("InterfaceNumber", v.InterfaceNumber)
        .Add("MetadataIssue", v.MetadataIssue)
        .Add("MetadataError", v.MetadataError)
        .Add("FirmwareVersion", v.FirmwareVersion)
        .Add("InputReportIds", v.InputReportIds)
        .Add("OutputReportIds", v.OutputReportIds)
        .Add("FeatureReportIds", v.FeatureReportIds)
        .Add("Bus", v.Bus)
        .Add("IsExternalReceiverBus", v.IsExternalReceiverBus())
        .Done();
}

std::string ToString(const UsbSerialPort& v) {
    return TextForm("UsbSerialPort")
        .Add("ReceiverId", v.ReceiverId)
        .Add("Path", v.Path)
        .Add("PortName", v.PortName)
        .Add("HardwareIds", v.HardwareIds)
        .Add("MetadataError", v.MetadataError)
        .Done();
}

std::string ToString(const BluetoothDevice& v) {
    return TextForm("BluetoothDevice")
        .Add("Container", v.Container)
        .Add("Name", v.Name)
        .Add("Kind", v.Kind)
        .Add("Connected", v.Connected)
        .Add("Percentage", v.Percentage)
        .Done();
}

}  // namespace Tovra::Core

namespace {
template <typename T>
std::size_t HashOf(const T& v) {
    return std::hash<T>{}(v);
}
}  // namespace

// Hashes the same ten fields the DeviceIdentity dump prints, in the same order.
std::size_t std::hash<Tovra::Core::DeviceIdentity>::operator()(const Tovra::Core::DeviceIdentity& v) const noexcept {
    std::size_t seed = 0;
    using Tovra::Core::Mix;
    Mix(seed, v.Id);
    Mix(seed, v.Name);
    Mix(seed, v.Kind);
    Mix(seed, v.Source);
    Mix(seed, v.Verification);
    Mix(seed, v.Connection);
    Mix(seed, v.UsesPassiveBatteryReports);
    Mix(seed, v.NameFromHidpp);
    Mix(seed, v.BluetoothContainerKey);
    Mix(seed, v.SourceLabel);
    return seed;
}

std::size_t std::hash<Tovra::Core::BatteryReading>::operator()(const Tovra::Core::BatteryReading& v) const noexcept {
    // Starts from the identity's hash and then mixes the reading's fields. ReadAt enters as its
    // raw tick count, and the Bluetooth container, address and summary are included here.
    std::size_t seed = HashOf(v.Device);
    using Tovra::Core::Mix;
    Mix(seed, v.IsEstimated);
    Mix(seed, v.Charging);
    Mix(seed, v.Link);
    Mix(seed, v.ReadAt.Utc.time_since_epoch().count());
    Mix(seed, v.Issue);
    Mix(seed, v.Detail);
    Mix(seed, v.BluetoothContainer);
    Mix(seed, v.BluetoothAddress);
    Mix(seed, v.ProtocolSummary);
    Mix(seed, v.Percentage);
    return seed;
}

std::size_t std::hash<Tovra::Core::HidInterface>::operator()(const Tovra::Core::HidInterface& v) const noexcept {
    using Tovra::Core::Mix;
    // Covers every field in the dump plus the Bluetooth, read-only, feature-only and required
    // report-id fields, which the text form does not show.
    std::size_t seed = HashOf(v.ReceiverId);
    Mix(seed, v.Path);
    Mix(seed, v.VendorId);
    Mix(seed, v.ProductId);
    Mix(seed, v.Product);
    Mix(seed, v.UsagePage);
    Mix(seed, v.Usage);
    Mix(seed, v.InputLength);
    Mix(seed, v.OutputLength);
    Mix(seed, v.FeatureLength);
    Mix(seed, v.InterfaceNumber);
    Mix(seed, v.MetadataIssue);
    Mix(seed, v.MetadataError);
    Mix(seed, v.FirmwareVersion);
    Mix(seed, v.InputReportIds);
    Mix(seed, v.OutputReportIds);
    Mix(seed, v.FeatureReportIds);
    Mix(seed, v.Bus);
    Mix(seed, v.BluetoothAddress);
    Mix(seed, v.BluetoothHid);
    Mix(seed, v.ReadOnly);
    Mix(seed, v.FeatureOnly);
    Mix(seed, v.RequiredInputReportId);
    Mix(seed, v.RequiredOutputReportId);
    Mix(seed, v.RequiredFeatureReportId);
    return seed;
}
