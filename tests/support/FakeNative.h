#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Native.h"
#include "tests/support/Bytes.h"

// A simulated Windows machine behind the Native seam: a device tree with interfaces, properties,
// hardware ids and registry values; HID collections with attributes, capabilities, declared report
// ids and product strings; files whose overlapped requests complete, fail or never complete as a
// test says. Windows' calling conventions are kept (sizes asked with an empty buffer and error 122,
// 259 at the end of an enumeration, last errors per thread), so the callers' buffer rules are
// exercised as on a real machine.
//
//   auto machine = std::make_shared<FakeNative>();
//   auto receiver = machine->AddNode({.InstanceId = "USB\\VID_046D&PID_C539\\5&1"});
//   auto hid = machine->AddNode({.InstanceId = "HID\\VID_046D&PID_C539&MI_02\\7&1", .Parent = receiver});
//   machine->AddInterface(hid, machine->GetHidGuid(), "\\\\?\\hid#vid_046d&pid_c539&mi_02#7&1#{…}");
//   machine->AddHid("\\\\?\\hid#vid_046d&pid_c539&mi_02#7&1#{…}", {.VendorId = 0x046D, …});
namespace Tovra::Testing {

using Core::DevicePropertyKey;
using Core::NativeGuid;

struct FakeProperty {
    DevicePropertyKey Key{};
    std::uint32_t Type = 0;
    ByteVector Value{};
};

struct FakeNode {
    std::string InstanceId{};
    std::optional<std::uint32_t> Parent{};
    NativeGuid SetupClass{};  // the device setup class (Ports for COM ports)
    std::vector<FakeProperty> Properties{};
    std::vector<std::string> HardwareIds{};
    std::optional<std::string> PortName{};  // the device key's "PortName" value
    std::uint32_t Status = 0;               // CM_Get_DevNode_Status flags
};

// One HID collection openable by path.
struct FakeHid {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint16_t Version = 0;
    std::uint16_t UsagePage = 0;
    std::uint16_t Usage = 0;
    std::uint16_t InputLength = 0;
    std::uint16_t OutputLength = 0;
    std::uint16_t FeatureLength = 0;
    std::set<std::uint8_t> InputIds{};  // declared report ids per type; empty: none
    std::set<std::uint8_t> OutputIds{};
    std::set<std::uint8_t> FeatureIds{};
    std::optional<std::u16string> Product{};
    std::uint32_t OpenError = 0;          // CreateFile fails with this for any access but 0
    std::uint32_t OpenErrorAnyAccess = 0; // CreateFile fails with this whatever the access
    std::uint32_t CapsStatus = 0x00110000u;
    std::map<std::uint8_t, ByteVector> FeatureAnswers{};  // what a get-feature of an id returns
};

struct FakeOpen {
    std::string Path{};
    std::uint32_t Access = 0;
    std::uint32_t Share = 0;
    std::uint32_t Flags = 0;
};

// One overlapped request the simulated kernel holds.
struct FakeRequest {
    std::uint64_t Id = 0;
    std::string Path{};
    bool Write = false;
    ByteVector Written{};
    std::size_t Length = 0;
    bool Cancelled = false;
};

class FakeNative final : public Core::Native {
public:
    FakeNative();
    ~FakeNative() override;

    // --- the machine
    std::uint32_t AddNode(FakeNode node);
    void AddInterface(std::uint32_t devInst, const NativeGuid& interfaceClass, std::string path);
    void AddHid(std::string path, FakeHid hid);
    // A plain file for overlapped I/O (a serial port, a pipe).
    void AddFile(std::string path);
    FakeHid& Hid(const std::string& path);

    // --- failures
    void FailClassDevs(const NativeGuid& classGuid, std::uint32_t error);
    void FailEnumerator(const std::string& enumerator, std::uint32_t error);
    // EnumInterfaces of this class fails with `error` at `index` (instead of 259 at the end).
    void FailEnumInterfacesAt(const NativeGuid& interfaceClass, std::uint32_t index, std::uint32_t error);
    void DetailSize(const std::string& path, std::uint32_t size);
    // GetClassDevs blocks until Unblock() (a scan stuck inside Windows).
    void BlockEnumeration();
    void Unblock();
    void SystemText(std::uint32_t code, std::string text);
    void RefuseBinding(bool refuse);
    void SerialStateFails(std::uint32_t error);

    // --- overlapped I/O: each request waits for the test unless an auto answer is set. Answers
    // are (error, count, bytes read). Cancelling a request completes it with 995, unless
    // IgnoreCancel makes it a request the driver never completes.
    using AutoAnswer = std::function<std::optional<std::tuple<std::uint32_t, std::uint32_t, ByteVector>>(
        const FakeRequest& request)>;
    void Answer(const std::string& path, AutoAnswer answer);
    void IgnoreCancel(bool ignore);
    // Start fails at once with this error (0: it is issued).
    void StartFails(std::uint32_t error);
    std::vector<FakeRequest> Pending() const;
    // Waits (briefly) until `count` requests are pending.
    bool WaitPending(std::size_t count) const;
    // Completes a pending request on a pool thread (as the kernel would).
    void Complete(std::uint64_t id, std::uint32_t error, std::uint32_t count, ByteVector data = {});
    int CancelAllCalls() const;

    // --- processes: the executable names the tool-help snapshot walks (names longer than 259
    // units fill the record without a NUL) and the platform's own process list
    void SetProcesses(std::vector<std::u16string> executables);
    // CreateToolhelp32Snapshot fails with this error (0: it works), returning `value` (0 or -1).
    void FailSnapshot(std::uint32_t error, Core::NativeValue value = Core::kInvalidNativeValue);
    // ProcessNames: these names, or (nullopt) the list cannot be taken.
    void SetProcessList(std::optional<std::vector<std::string>> names);
    int OpenSnapshots() const;  // taken and not yet closed
    int ProcessSteps() const;   // FirstProcess and NextProcess calls

    // --- what happened
    std::vector<FakeOpen> Opens() const;
    int OpenHandles() const;
    std::vector<std::pair<std::string, ByteVector>> FeatureCalls() const;  // ("set"/"get", bytes sent)
    std::optional<Core::SerialSettings> LastSerialSettings() const;
    std::optional<Core::SerialTimeouts> LastSerialTimeouts() const;

    // --- Native
    std::uint32_t LastError() const override;
    std::optional<std::string> SystemMessage(std::uint32_t code) const override;
    Core::DeviceInfoSet GetClassDevs(const NativeGuid& classGuid, std::uint32_t flags) override;
    Core::DeviceInfoSet GetAllClassDevs(std::u16string_view enumerator, std::uint32_t flags) override;
    void DestroyDeviceInfoList(Core::DeviceInfoSet set) override;
    bool EnumInterfaces(Core::DeviceInfoSet set, const NativeGuid& interfaceGuid, std::uint32_t index,
                        Core::DeviceData& data) override;
    bool EnumDevices(Core::DeviceInfoSet set, std::uint32_t index, Core::DeviceData& data) override;
    bool GetInterfaceDetail(Core::DeviceInfoSet set, Core::DeviceData& interfaceData, std::span<std::uint8_t> buffer,
                            std::uint32_t& requiredSize, Core::DeviceData* device) override;
    bool GetRegistryProperty(Core::DeviceInfoSet set, Core::DeviceData& device, std::uint32_t property,
                             std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                             std::uint32_t& requiredSize) override;
    bool GetDeviceProperty(Core::DeviceInfoSet set, Core::DeviceData& device, const DevicePropertyKey& key,
                           std::uint32_t& propertyType, std::span<std::uint8_t> buffer,
                           std::uint32_t& requiredSize) override;
    std::unique_ptr<Core::OwnedHandle> OpenDeviceKey(Core::DeviceInfoSet set, Core::DeviceData& device,
                                                     std::uint32_t scope, std::uint32_t profile,
                                                     std::uint32_t keyType, std::uint32_t access) override;
    std::uint32_t GetRegistryValue(Core::OwnedHandle& key, std::u16string_view valueName, std::uint32_t flags,
                                   std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                   std::uint32_t& size) override;
    std::uint32_t GetDeviceId(std::uint32_t devInst, std::span<char16_t> buffer) override;
    std::uint32_t GetParent(std::uint32_t& parent, std::uint32_t devInst) override;
    std::uint32_t GetDevNodeStatus(std::uint32_t& status, std::uint32_t& problem, std::uint32_t devInst) override;
    NativeGuid GetHidGuid() override;
    bool GetHidAttributes(Core::OwnedHandle& file, Core::HidAttributes& attributes) override;
    bool GetPreparsedData(Core::OwnedHandle& file, Core::PreparsedData& data) override;
    void FreePreparsedData(Core::PreparsedData data) override;
    std::uint32_t GetHidCaps(Core::PreparsedData data, Core::HidCaps& caps) override;
    std::uint32_t InitializeReportForId(std::uint8_t reportType, std::uint8_t reportId, Core::PreparsedData data,
                                        std::span<std::uint8_t> report) override;
    bool GetProductString(Core::OwnedHandle& file, std::span<char16_t> buffer, std::uint32_t lengthInBytes) override;
    bool SetFeature(Core::OwnedHandle& file, std::span<std::uint8_t> report) override;
    bool GetFeature(Core::OwnedHandle& file, std::span<std::uint8_t> report) override;
    std::unique_ptr<Core::OwnedHandle> CreateFileHandle(std::u16string_view path, std::uint32_t access,
                                                  std::uint32_t shareMode, std::uint32_t creationDisposition,
                                                  std::uint32_t flags) override;
    std::unique_ptr<Core::NativeIoChannel> BindIo(std::shared_ptr<Core::OwnedHandle> file) override;
    bool GetCommState(Core::OwnedHandle& file, Core::SerialSettings& settings) override;
    bool SetCommState(Core::OwnedHandle& file, const Core::SerialSettings& settings) override;
    bool SetCommTimeouts(Core::OwnedHandle& file, const Core::SerialTimeouts& timeouts) override;
    bool SetupComm(Core::OwnedHandle& file, std::uint32_t inQueue, std::uint32_t outQueue) override;
    bool ClearCommError(Core::OwnedHandle& file, std::uint32_t& errors) override;
    bool PurgeComm(Core::OwnedHandle& file, std::uint32_t flags) override;
    Core::NativeValue CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) override;
    bool FirstProcess(Core::NativeValue snapshot, Core::ProcessEntry& entry) override;
    bool NextProcess(Core::NativeValue snapshot, Core::ProcessEntry& entry) override;
    bool CloseRawHandle(Core::NativeValue handle) override;
    std::optional<std::vector<std::string>> ProcessNames() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Tovra::Testing
