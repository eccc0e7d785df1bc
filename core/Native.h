#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The device side's platform boundary: every Windows function that discovery, the transport and
// the Bluetooth scan call, declared in portable types. The Windows build implements it over
// setupapi, cfgmgr32, hid, kernel32 and advapi32 (core/windows/WindowsNative.h); tests implement it
// as a simulated machine (tests/support/FakeNative.h), so the rules above it run on the host.
//
// Each binding is mechanical: it passes its arguments through, returns the Windows result as it
// is, and never throws for a Windows failure. Bindings marked "captured" set the calling thread's
// last-error slot right after the call (0 when Windows set no error); callers read it with
// LastError() before any other captured binding runs on the same thread.
namespace Tovra::Core {

struct NativeGuid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    bool operator==(const NativeGuid&) const = default;
};

// "4d36e978-e325-11ce-bfc1-08002be10318": the 8-4-4-4-12 form with lower-case digits.
std::string FormatGuidLower(const NativeGuid& guid);

struct DevicePropertyKey {
    NativeGuid Category{};
    std::uint32_t Property = 0;

    bool operator==(const DevicePropertyKey&) const = default;
};

// SP_DEVINFO_DATA and SP_DEVICE_INTERFACE_DATA share this layout; callers set Size before the
// first call that fills it. The Windows build checks the layout against the real structures.
struct DeviceData {
    std::uint32_t Size = 0;
    NativeGuid ClassGuid{};
    std::uint32_t DevInst = 0;  // device instance, or the interface flags
    std::uintptr_t Reserved = 0;
};

// HIDP_CAPS: zeroed before the call, left zeroed when Windows fails.
struct HidCaps {
    std::uint16_t Usage = 0;
    std::uint16_t UsagePage = 0;
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    std::uint16_t FeatureReportByteLength = 0;
    std::array<std::uint16_t, 17> Reserved{};
    std::array<std::uint16_t, 10> Counts{};
};

// HIDD_ATTRIBUTES; Size is set to the real record's size by the binding.
struct HidAttributes {
    std::uint32_t Size = 0;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint16_t VersionNumber = 0;
};

// DCB, member for member (the bit fields of the real record are the 32-bit Flags word).
struct SerialSettings {
    std::uint32_t Length = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0;
    std::uint16_t Reserved = 0;
    std::uint16_t XonLimit = 0;
    std::uint16_t XoffLimit = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EventChar = 0;
    std::uint16_t Reserved1 = 0;
};

// COMMTIMEOUTS.
struct SerialTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

using DeviceInfoSet = std::uintptr_t;           // HDEVINFO; kInvalidNativeValue on failure
using PreparsedData = std::uintptr_t;           // PHIDP_PREPARSED_DATA; 0 when none
using NativeValue = std::uintptr_t;             // a raw HANDLE or HKEY
inline constexpr NativeValue kInvalidNativeValue = ~NativeValue{0};  // INVALID_HANDLE_VALUE

// PROCESSENTRY32W, member for member; the Windows build checks the layout against the real record
// (568 bytes, the executable name at byte 44). Callers zero it and set Size before the first step.
struct ProcessEntry {
    std::uint32_t Size = 0;
    std::uint32_t Usage = 0;
    std::uint32_t ProcessId = 0;
    std::uintptr_t DefaultHeapId = 0;
    std::uint32_t ModuleId = 0;
    std::uint32_t Threads = 0;
    std::uint32_t ParentProcessId = 0;
    std::int32_t PriorityClassBase = 0;
    std::uint32_t Flags = 0;
    std::array<char16_t, 260> ExeFile{};  // NUL-terminated unless it fills the array
};

// A handle that was closed while someone still meant to use it. Callers treat it like the device
// having gone away.
class HandleClosedError : public std::runtime_error {
public:
    HandleClosedError() : std::runtime_error("handle already closed") {}
};

class Native;

// An owning handle (a file or a registry key). Closed exactly once, when Close() is called or the
// object is destroyed, and not while a call still uses it: a Lease keeps it open for the duration
// of one call, and a closed handle refuses new leases with HandleClosedError instead of passing a
// stale value to Windows. A value of 0 or INVALID_HANDLE_VALUE is invalid; closing it closes nothing.
class OwnedHandle {
public:
    using Closer = std::function<void(NativeValue)>;

    OwnedHandle(NativeValue value, Closer closer) : value_(value), closer_(std::move(closer)) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool IsValid() const noexcept { return value_ != 0 && value_ != kInvalidNativeValue; }
    void Close() noexcept;
    bool IsClosed() const;

    class Lease {
    public:
        explicit Lease(OwnedHandle& handle);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        NativeValue Value() const noexcept { return handle_.value_; }

    private:
        OwnedHandle& handle_;
    };

private:
    bool TakeCloseLocked() noexcept;

    const NativeValue value_;
    Closer closer_;
    mutable std::mutex mutex_;
    int users_ = 0;
    bool closeRequested_ = false;
    bool closed_ = false;
};

// Identifies one issued overlapped request (its OVERLAPPED record) until it completes.
using NativeIoRequest = const void*;

// A handle bound to the thread pool's completion mechanism. Every request issued through it
// completes exactly once, through the callback given to Start, on a pool thread, with the Windows
// error code and byte count; a synchronous success completes the same way. Start never calls the
// callback on the calling thread.
class NativeIoChannel {
public:
    using Completion = std::function<void(std::uint32_t error, std::uint32_t count)>;
    // Destroying the channel releases the binding. Destroy it only when no request is pending;
    // a channel with requests the kernel never completed must be leaked (see OverlappedDevice).
    virtual ~NativeIoChannel() = default;

    // ReadFile/WriteFile of the whole buffer (no buffer pointer when it is empty). Returns the
    // request, or nullptr with `error` set when Windows refused it at once (error other than 997);
    // a refused request never calls `done`. The buffer must stay alive until `done` has run.
    virtual NativeIoRequest Start(std::span<std::uint8_t> buffer, bool write, Completion done,
                                  std::uint32_t& error) = 0;
    // CancelIoEx for one request, or for every request of this process on the handle.
    virtual void Cancel(NativeIoRequest request) = 0;
    virtual void CancelAll() = 0;
};

class Native {
public:
    virtual ~Native() = default;

    // The calling thread's last captured error.
    virtual std::uint32_t LastError() const = 0;
    // FormatMessageW from the system table, inserts ignored, trailing blanks and line breaks
    // trimmed; none when the system has no text for the code.
    virtual std::optional<std::string> SystemMessage(std::uint32_t code) const = 0;

    // setupapi (captured unless noted)
    virtual DeviceInfoSet GetClassDevs(const NativeGuid& classGuid, std::uint32_t flags) = 0;
    virtual DeviceInfoSet GetAllClassDevs(std::u16string_view enumerator, std::uint32_t flags) = 0;
    virtual void DestroyDeviceInfoList(DeviceInfoSet set) = 0;  // not captured
    virtual bool EnumInterfaces(DeviceInfoSet set, const NativeGuid& interfaceGuid, std::uint32_t index,
                                DeviceData& data) = 0;
    virtual bool EnumDevices(DeviceInfoSet set, std::uint32_t index, DeviceData& data) = 0;
    // An empty buffer passes no buffer and size 0. `device` receives the interface's device node.
    virtual bool GetInterfaceDetail(DeviceInfoSet set, DeviceData& interfaceData, std::span<std::uint8_t> buffer,
                                    std::uint32_t& requiredSize, DeviceData* device) = 0;
    virtual bool GetRegistryProperty(DeviceInfoSet set, DeviceData& device, std::uint32_t property,
                                     std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                     std::uint32_t& requiredSize) = 0;
    virtual bool GetDeviceProperty(DeviceInfoSet set, DeviceData& device, const DevicePropertyKey& key,
                                   std::uint32_t& propertyType, std::span<std::uint8_t> buffer,
                                   std::uint32_t& requiredSize) = 0;
    virtual std::unique_ptr<OwnedHandle> OpenDeviceKey(DeviceInfoSet set, DeviceData& device, std::uint32_t scope,
                                                       std::uint32_t profile, std::uint32_t keyType,
                                                       std::uint32_t access) = 0;
    // RegGetValueW; returns the Windows error code (0 = success); `size` in and out, in bytes.
    virtual std::uint32_t GetRegistryValue(OwnedHandle& key, std::u16string_view valueName, std::uint32_t flags,
                                           std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                           std::uint32_t& size) = 0;

    // cfgmgr32: configuration-manager results, 0 = success; not captured.
    virtual std::uint32_t GetDeviceId(std::uint32_t devInst, std::span<char16_t> buffer) = 0;
    virtual std::uint32_t GetParent(std::uint32_t& parent, std::uint32_t devInst) = 0;
    virtual std::uint32_t GetDevNodeStatus(std::uint32_t& status, std::uint32_t& problem, std::uint32_t devInst) = 0;

    // hid
    virtual NativeGuid GetHidGuid() = 0;
    virtual bool GetHidAttributes(OwnedHandle& file, HidAttributes& attributes) = 0;
    virtual bool GetPreparsedData(OwnedHandle& file, PreparsedData& data) = 0;
    virtual void FreePreparsedData(PreparsedData data) = 0;
    virtual std::uint32_t GetHidCaps(PreparsedData data, HidCaps& caps) = 0;
    // Report type 0 input, 1 output, 2 feature.
    virtual std::uint32_t InitializeReportForId(std::uint8_t reportType, std::uint8_t reportId, PreparsedData data,
                                                std::span<std::uint8_t> report) = 0;
    // `lengthInBytes` is what Windows is told; it may be less than the buffer.
    virtual bool GetProductString(OwnedHandle& file, std::span<char16_t> buffer, std::uint32_t lengthInBytes) = 0;
    virtual bool SetFeature(OwnedHandle& file, std::span<std::uint8_t> report) = 0;
    virtual bool GetFeature(OwnedHandle& file, std::span<std::uint8_t> report) = 0;

    // kernel32. CreateFileW (named apart from the Windows macro) always returns an object; a failed
    // open gives an invalid handle.
    virtual std::unique_ptr<OwnedHandle> CreateFileHandle(std::u16string_view path, std::uint32_t access,
                                                    std::uint32_t shareMode, std::uint32_t creationDisposition,
                                                    std::uint32_t flags) = 0;
    // Binds the handle for overlapped I/O; throws (any exception) when the pool refuses the handle.
    virtual std::unique_ptr<NativeIoChannel> BindIo(std::shared_ptr<OwnedHandle> file) = 0;
    virtual bool GetCommState(OwnedHandle& file, SerialSettings& settings) = 0;
    virtual bool SetCommState(OwnedHandle& file, const SerialSettings& settings) = 0;
    virtual bool SetCommTimeouts(OwnedHandle& file, const SerialTimeouts& timeouts) = 0;
    virtual bool SetupComm(OwnedHandle& file, std::uint32_t inQueue, std::uint32_t outQueue) = 0;
    virtual bool ClearCommError(OwnedHandle& file, std::uint32_t& errors) = 0;
    virtual bool PurgeComm(OwnedHandle& file, std::uint32_t flags) = 0;

    // kernel32 tool help, resolved on first use (captured). The snapshot is a raw handle (0 or
    // INVALID_HANDLE_VALUE on failure) that the caller closes with CloseRawHandle in every case.
    // Process32FirstW and Process32NextW are named apart from the Windows macros.
    virtual NativeValue CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) = 0;
    virtual bool FirstProcess(NativeValue snapshot, ProcessEntry& entry) = 0;
    virtual bool NextProcess(NativeValue snapshot, ProcessEntry& entry) = 0;
    // CloseHandle of a raw handle (captured; the result is for the caller to ignore).
    virtual bool CloseRawHandle(NativeValue handle) = 0;
    // The platform's own list of local processes, for when no snapshot can be taken: the image
    // name of every process whose name could be read (those that exited or refuse access are
    // left out); none when the list itself cannot be taken.
    virtual std::optional<std::vector<std::string>> ProcessNames() = 0;
};

// The bindings of the machine this process runs on: set by the Windows build's bindings when the
// program loads; none in the host build, which has no Windows to ask.
std::shared_ptr<Native> MachineNative();
void SetMachineNative(std::shared_ptr<Native> native);

}  // namespace Tovra::Core
