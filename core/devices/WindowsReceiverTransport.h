#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/Native.h"
#include "core/Transport.h"

namespace Tovra::Core::Adapters {
struct DomesticMouseStatus;
}

// The transport over the machine's real HID collections and COM ports, reached through the Native
// bindings. Opening a collection checks that it still is what discovery recorded (ids, usages,
// report lengths, the report ids the endpoint copy requires); sessions exchange reports through
// overlapped I/O, feature reports synchronously. Stateless; any number of opens may run at once.
namespace Tovra::Core {

// What discovery learns of a collection's descriptor. A report-id list is absent when it was not
// asked for, "" when one specific id was probed and is not declared, else the declared ids.
struct DiscoveryCaps {
    std::optional<std::string> InputReportIds{};
    std::optional<std::string> OutputReportIds{};
    std::optional<std::string> FeatureReportIds{};
    bool StatusDeclared = false;  // the self-reporting mouse row matched and its report id is declared
    HidCaps Caps{};
};

class WindowsReceiverTransport final : public IReceiverTransport {
public:
    static constexpr std::uint32_t GenericRead = 0x80000000u;
    static constexpr std::uint32_t GenericWrite = 0x40000000u;
    static constexpr std::uint32_t ShareReadWrite = 3;
    static constexpr std::uint32_t OpenExisting = 3;
    static constexpr std::uint32_t FlagOverlapped = 0x40000000u;

    explicit WindowsReceiverTransport(std::shared_ptr<Native> native) : native_(std::move(native)) {}

    std::unique_ptr<IHidSession> OpenHid(const HidInterface& endpoint, std::stop_token stop) override;
    std::unique_ptr<ISerialSession> OpenSerial(const UsbSerialPort& port, int baudRate, std::stop_token stop) override;

    // CreateFile with OPEN_EXISTING; TransportException ("打开 HID 接口" / "打开串口") on failure.
    static std::shared_ptr<OwnedHandle> Open(Native& native, const std::string& path, std::uint32_t access,
                                             std::uint32_t share, std::uint32_t flags, bool serial);
    static HidAttributes ReadAttributes(Native& native, OwnedHandle& handle);
    static DiscoveryCaps ReadCapsForDiscovery(Native& native, OwnedHandle& handle,
                                              const Adapters::DomesticMouseStatus* status,
                                              std::optional<std::uint8_t> interfaceNumber,
                                              const HidAttributes& attributes, bool inspectAll, bool listReportIds);
    static HidCaps ReadOpenedCaps(Native& native, OwnedHandle& handle, const HidInterface& collection,
                                  const HidAttributes& attributes);
    static std::optional<std::string> ScanReportIds(Native& native, PreparsedData data, std::uint8_t reportType,
                                                    std::uint16_t length);
    static bool DeclaresReportId(Native& native, PreparsedData data, std::uint8_t reportType, std::uint8_t reportId,
                                 std::uint16_t length);
    static void VerifyReportId(Native& native, PreparsedData data, std::uint8_t reportType,
                               std::optional<std::uint8_t> required, std::uint16_t length,
                               const std::optional<std::string>& listed);
    static void ConfigureSerial(Native& native, OwnedHandle& handle, int baudRate);

private:
    std::shared_ptr<Native> native_;
};

}  // namespace Tovra::Core
