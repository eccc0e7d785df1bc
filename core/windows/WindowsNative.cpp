/*
 * Implements the portable Native interface over Win32: the setup API, the configuration manager,
 * HID, serial ports, process listing and overlapped file I/O through the Windows thread pool. The
 * portable records are copied byte for byte into the real ones and back, which the static_asserts
 * keep valid. Calls that report failure through the thread's error run inside Captured, which
 * stores that code in a thread-local that LastError returns. Functions from the setup,
 * configuration, HID and toolhelp libraries are bound on first use from System32. Handles are
 * wrapped in OwnedHandle with a matching close, and each use holds a Lease on the handle.
 */
#include "core/windows/WindowsNative.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

#include "core/Utf16Text.h"
#include "core/windows/Win32DeviceApi.h"

namespace Tovra::Core::Windows {
namespace {

// The portable records mirror the real ones byte for byte; the build stops if they ever differ.
static_assert(sizeof(SP_DEVINFO_DATA) == sizeof(DeviceData));
// DeviceData serves both record kinds, so both must match its size; cbSize is not compared,
// because ToDevInfo and ToInterface always overwrite it.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == sizeof(DeviceData));
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == offsetof(DeviceData, DevInst));
static_assert(offsetof(SP_DEVINFO_DATA, Reserved) == offsetof(DeviceData, Reserved));
static_assert(offsetof(SP_DEVICE_INTERFACE_DATA, Reserved) == offsetof(DeviceData, Reserved));
static_assert(sizeof(HIDP_CAPS) == sizeof(HidCaps));
static_assert(offsetof(HIDP_CAPS, FeatureReportByteLength) == offsetof(HidCaps, FeatureReportByteLength));
static_assert(sizeof(DCB) == sizeof(SerialSettings));
static_assert(offsetof(DCB, wReserved) == offsetof(SerialSettings, Reserved));
static_assert(offsetof(DCB, XonChar) == offsetof(SerialSettings, XonChar));
static_assert(offsetof(DCB, wReserved1) == offsetof(SerialSettings, Reserved1));
static_assert(sizeof(COMMTIMEOUTS) == sizeof(SerialTimeouts));
static_assert(sizeof(GUID) == sizeof(NativeGuid));
// In a detail buffer the device path starts 4 bytes in, right after cbSize.
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);
// NativeValue holds handles and pointers as they are, and the record sizes above, such as 568 for
// ProcessEntry, are those of 64-bit Windows.
static_assert(sizeof(void*) == 8, "x64 only");
static_assert(sizeof(PROCESSENTRY32W) == sizeof(ProcessEntry) && sizeof(ProcessEntry) == 568);
static_assert(offsetof(PROCESSENTRY32W, th32DefaultHeapID) == offsetof(ProcessEntry, DefaultHeapId));
static_assert(offsetof(PROCESSENTRY32W, dwFlags) == offsetof(ProcessEntry, Flags));
static_assert(offsetof(PROCESSENTRY32W, szExeFile) == offsetof(ProcessEntry, ExeFile) &&
              offsetof(ProcessEntry, ExeFile) == 44);

// Kept per thread, like Windows' own error, so a call on another thread cannot replace the code
// this thread reads next through LastError.
thread_local std::uint32_t tLastError = 0;

// Runs one Windows call and captures the thread's error right after it (0 when it set none).
template <typename Call>
auto Captured(Call call) {
    // Cleared first, because a successful Windows call may leave an older error in place; without
    // this a success could report a stale code.
    SetLastError(0);
    auto result = call();
    // Read at once: any later Windows call may change it.
    tLastError = GetLastError();
    return result;
}

// Loads a system library from System32 only: a plain name would search the program's folder
// first, where anyone able to write there could plant a library of the same name.
FARPROC ResolveEntry(const wchar_t* library, const char* name) {
    // The module is never freed, so the entry point returned stays valid for the rest of the
    // process.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "LoadLibraryExW");
    FARPROC entry = GetProcAddress(module, name);
    if (!entry) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), name);
    return entry;
}

// Resolved on first use and kept for the process; a failed resolution fails only that call and
// is tried again next time.
#define TOVRA_BIND(library, function)                                                                   \
    static const auto function##Entry = reinterpret_cast<decltype(&::function)>(                         \
        reinterpret_cast<void*>(ResolveEntry(library, #function)))

// Bare names are enough: ResolveEntry looks for them in System32 only.
constexpr const wchar_t* kSetupApi = L"setupapi.dll";
constexpr const wchar_t* kCfgMgr = L"cfgmgr32.dll";
constexpr const wchar_t* kHid = L"hid.dll";
constexpr const wchar_t* kKernel32 = L"kernel32.dll";

// GUID and NativeGuid have the same size, so a byte copy converts in either direction without
// naming the fields.
GUID ToGuid(const NativeGuid& guid) {
    GUID out;
    std::memcpy(static_cast<void*>(&out), &guid, sizeof out);
    return out;
}

NativeGuid FromGuid(const GUID& guid) {
    NativeGuid out;
    std::memcpy(static_cast<void*>(&out), &guid, sizeof out);
    return out;
}

// The opaque portable values are the native pointers and handles themselves, cast with no
// conversion.
HDEVINFO ToSet(DeviceInfoSet set) { return reinterpret_cast<HDEVINFO>(set); }
HANDLE ToHandle(NativeValue value) { return reinterpret_cast<HANDLE>(value); }
PHIDP_PREPARSED_DATA ToPreparsed(PreparsedData data) { return reinterpret_cast<PHIDP_PREPARSED_DATA>(data); }

// The caller's bytes are copied and cbSize is forced, since the setup API rejects a record whose
// cbSize is not the size it expects.
SP_DEVINFO_DATA ToDevInfo(const DeviceData& data) {
    SP_DEVINFO_DATA out;
    std::memcpy(&out, &data, sizeof out);
    out.cbSize = sizeof(SP_DEVINFO_DATA);
    return out;
}

SP_DEVICE_INTERFACE_DATA ToInterface(const DeviceData& data) {
    SP_DEVICE_INTERFACE_DATA out;
    std::memcpy(&out, &data, sizeof out);
    out.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    return out;
}

// Hands the record that Windows filled back to the caller, so the next call can pass it in again.
template <typename Record>
void CopyBack(const Record& record, DeviceData& data) {
    std::memcpy(static_cast<void*>(&data), &record, sizeof data);
}

// Wraps a file handle in an OwnedHandle whose release closes it with CloseHandle.
std::unique_ptr<OwnedHandle> OwnFile(HANDLE handle) {
    return std::make_unique<OwnedHandle>(reinterpret_cast<NativeValue>(handle),
                                         [](NativeValue value) { CloseHandle(ToHandle(value)); });
}

// One overlapped request: the OVERLAPPED record first, so the completion finds the request.
struct IoRecord {
    // It is zeroed for each request, so the transfer has offset 0 and no event; OnIoCompleted
    // casts the OVERLAPPED pointer it gets back to the IoRecord.
    OVERLAPPED Overlapped{};
    // Receives the Windows status and the byte count of the finished transfer.
    NativeIoChannel::Completion Done;
};

// Runs on a thread-pool thread for each request that Start returned. The record is deleted right
// after Done returns, so the request value is not valid past that point.
VOID CALLBACK OnIoCompleted(PTP_CALLBACK_INSTANCE, PVOID, PVOID overlapped, ULONG result, ULONG_PTR bytes, PTP_IO) {
    auto* record = reinterpret_cast<IoRecord*>(overlapped);
    record->Done(static_cast<std::uint32_t>(result), static_cast<std::uint32_t>(bytes));
    delete record;
}

// Sends the overlapped reads and writes of one file through a Windows thread-pool I/O object; the
// shared file_ keeps the handle open as long as the channel lives.
class ThreadPoolIoChannel final : public NativeIoChannel {
public:
    explicit ThreadPoolIoChannel(std::shared_ptr<OwnedHandle> file) : file_(std::move(file)) {
        OwnedHandle::Lease lease(*file_);
        io_ = CreateThreadpoolIo(ToHandle(lease.Value()), OnIoCompleted, nullptr, nullptr);
        // A failed binding throws the Windows code, so a channel that exists always has io_.
        if (!io_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThreadpoolIo");
    }
    // Never waits for callbacks: the last one may be what destroys this channel.
    ~ThreadPoolIoChannel() override { CloseThreadpoolIo(io_); }

    // Returns the IoRecord as the request, or null with error set when the call failed outright.
    // StartThreadpoolIo must come before each ReadFile or WriteFile, and CancelThreadpoolIo must
    // undo it when no completion will follow, or the I/O object keeps waiting for one.
    NativeIoRequest Start(std::span<std::uint8_t> buffer, bool write, Completion done, std::uint32_t& error) override {
        OwnedHandle::Lease lease(*file_);
        auto* record = new IoRecord{};
        record->Done = std::move(done);
        StartThreadpoolIo(io_);
        const DWORD length = static_cast<DWORD>(buffer.size());
        void* data = buffer.empty() ? nullptr : buffer.data();
        // With an OVERLAPPED record the byte count arrives only through the completion, so null is
        // passed for it.
        const BOOL ok = Captured([&] {
            return write ? WriteFile(ToHandle(lease.Value()), data, length, nullptr, &record->Overlapped)
                         : ReadFile(ToHandle(lease.Value()), data, length, nullptr, &record->Overlapped);
        });
        // ERROR_IO_PENDING means the transfer is under way and will complete; any other failure
        // brings no completion, so the record is freed here. A success also returns the record and
        // leaves it to OnIoCompleted.
        if (!ok && tLastError != ERROR_IO_PENDING) {
            CancelThreadpoolIo(io_);
            delete record;
            error = tLastError;
            return nullptr;
        }
        return record;
    }

    // Cancels only the transfer with this OVERLAPPED address; it still completes through
    // OnIoCompleted, usually with ERROR_OPERATION_ABORTED.
    void Cancel(NativeIoRequest request) override {
        OwnedHandle::Lease lease(*file_);
        // Start created the record as non-const, so casting away the const of the request pointer
        // is allowed.
        auto* record = const_cast<IoRecord*>(static_cast<const IoRecord*>(request));
        CancelIoEx(ToHandle(lease.Value()), &record->Overlapped);
    }

    // A null OVERLAPPED cancels every pending transfer that this process started on the handle,
    // from any thread.
    void CancelAll() override {
        OwnedHandle::Lease lease(*file_);
        CancelIoEx(ToHandle(lease.Value()), nullptr);
    }

private:
    std::shared_ptr<OwnedHandle> file_;
    PTP_IO io_ = nullptr;
};

// Calls that return bool give Windows' success and leave the reason in LastError. Registry,
// configuration manager and HID parsing calls return their status code instead and leave LastError
// unchanged.
class Win32Native final : public Native {
public:
    // Returns this thread's code from its latest Captured call, whichever method made it.
    std::uint32_t LastError() const override { return tLastError; }

    // Trims the spaces, tabs and line breaks that end system messages. An unknown code, a message
    // of only whitespace, or one longer than the 1024-character buffer gives nullopt.
    std::optional<std::string> SystemMessage(std::uint32_t code) const override {
        wchar_t buffer[1024];
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
        if (length == 0) return std::nullopt;
        // The length excludes the terminating null, so the string holds only the message.
        std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\r' || text.back() == u'\n' ||
                                 text.back() == u'\t'))
            text.pop_back();
        if (text.empty()) return std::nullopt;
        return Utf16ToUtf8(text);
    }

    // Lists the devices of classGuid that pass the flags. On failure INVALID_HANDLE_VALUE comes
    // back unchanged as the DeviceInfoSet, with the reason in LastError.
    DeviceInfoSet GetClassDevs(const NativeGuid& classGuid, std::uint32_t flags) override {
        TOVRA_BIND(kSetupApi, SetupDiGetClassDevsW);
        const GUID guid = ToGuid(classGuid);
        return reinterpret_cast<DeviceInfoSet>(
            Captured([&] { return SetupDiGetClassDevsWEntry(&guid, nullptr, nullptr, flags); }));
    }

    // Each char16_t becomes one wchar_t, which is exact on Windows, where both are UTF-16 units.
    // Windows accepts a null class only when the flags include DIGCF_ALLCLASSES or
    // DIGCF_DEVICEINTERFACE.
    DeviceInfoSet GetAllClassDevs(std::u16string_view enumerator, std::uint32_t flags) override {
        TOVRA_BIND(kSetupApi, SetupDiGetClassDevsW);
        const std::wstring name(enumerator.begin(), enumerator.end());
        return reinterpret_cast<DeviceInfoSet>(
            Captured([&] { return SetupDiGetClassDevsWEntry(nullptr, name.c_str(), nullptr, flags); }));
    }

    void DestroyDeviceInfoList(DeviceInfoSet set) override {
        TOVRA_BIND(kSetupApi, SetupDiDestroyDeviceInfoList);
        SetupDiDestroyDeviceInfoListEntry(ToSet(set));
    }

    // The index counts from 0, and the walk ends when the call fails with ERROR_NO_MORE_ITEMS in
    // LastError. The filled record is copied back so it can be passed to GetInterfaceDetail.
    bool EnumInterfaces(DeviceInfoSet set, const NativeGuid& interfaceGuid, std::uint32_t index,
                        DeviceData& data) override {
        TOVRA_BIND(kSetupApi, SetupDiEnumDeviceInterfaces);
        auto record = ToInterface(data);
        const GUID guid = ToGuid(interfaceGuid);
        const BOOL ok = Captured([&] { return SetupDiEnumDeviceInterfacesEntry(ToSet(set), nullptr, &guid, index, &record); });
        CopyBack(record, data);
        return ok != FALSE;
    }

    // This is the same walk over device records; the DevInst copied back is what the configuration
    // manager calls take.
    bool EnumDevices(DeviceInfoSet set, std::uint32_t index, DeviceData& data) override {
        TOVRA_BIND(kSetupApi, SetupDiEnumDeviceInfo);
        auto record = ToDevInfo(data);
        const BOOL ok = Captured([&] { return SetupDiEnumDeviceInfoEntry(ToSet(set), index, &record); });
        CopyBack(record, data);
        return ok != FALSE;
    }

    // An empty buffer passes null, so Windows fails with ERROR_INSUFFICIENT_BUFFER and sets
    // requiredSize to the bytes the detail needs; a second call with that many bytes fills it.
    bool GetInterfaceDetail(DeviceInfoSet set, DeviceData& interfaceData, std::span<std::uint8_t> buffer,
                            std::uint32_t& requiredSize, DeviceData* device) override {
        TOVRA_BIND(kSetupApi, SetupDiGetDeviceInterfaceDetailW);
        auto record = ToInterface(interfaceData);
        SP_DEVINFO_DATA node = device ? ToDevInfo(*device) : SP_DEVINFO_DATA{};
        auto* detail = buffer.empty() ? nullptr : reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        // cbSize is the fixed header size (8 on x64), not the buffer length; Windows rejects any
        // other value.
        if (detail) detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        DWORD required = 0;
        const BOOL ok = Captured([&] {
            return SetupDiGetDeviceInterfaceDetailWEntry(ToSet(set), &record, detail, static_cast<DWORD>(buffer.size()),
                                                         &required, device ? &node : nullptr);
        });
        requiredSize = required;
        if (device) CopyBack(node, *device);
        return ok != FALSE;
    }

    // Uses the same two-step size protocol. valueType is the registry type of the bytes, and
    // strings come back as UTF-16.
    bool GetRegistryProperty(DeviceInfoSet set, DeviceData& device, std::uint32_t property, std::uint32_t& valueType,
                             std::span<std::uint8_t> buffer, std::uint32_t& requiredSize) override {
        TOVRA_BIND(kSetupApi, SetupDiGetDeviceRegistryPropertyW);
        auto node = ToDevInfo(device);
        DWORD type = 0;
        DWORD required = 0;
        const BOOL ok = Captured([&] {
            return SetupDiGetDeviceRegistryPropertyWEntry(ToSet(set), &node, property, &type,
                                                          buffer.empty() ? nullptr : buffer.data(),
                                                          static_cast<DWORD>(buffer.size()), &required);
        });
        valueType = type;
        requiredSize = required;
        return ok != FALSE;
    }

    // The key joins a category GUID and a property id, and propertyType receives a DEVPROPTYPE;
    // the final flags argument must be zero.
    bool GetDeviceProperty(DeviceInfoSet set, DeviceData& device, const DevicePropertyKey& key,
                           std::uint32_t& propertyType, std::span<std::uint8_t> buffer,
                           std::uint32_t& requiredSize) override {
        TOVRA_BIND(kSetupApi, SetupDiGetDevicePropertyW);
        auto node = ToDevInfo(device);
        DEVPROPKEY propertyKey{ToGuid(key.Category), key.Property};
        DEVPROPTYPE type = 0;
        DWORD required = 0;
        const BOOL ok = Captured([&] {
            return SetupDiGetDevicePropertyWEntry(ToSet(set), &node, &propertyKey, &type,
                                                  buffer.empty() ? nullptr : buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), &required, 0);
        });
        propertyType = type;
        requiredSize = required;
        return ok != FALSE;
    }

    // On failure the wrapped value is INVALID_HANDLE_VALUE, and the reason is in LastError.
    std::unique_ptr<OwnedHandle> OpenDeviceKey(DeviceInfoSet set, DeviceData& device, std::uint32_t scope,
                                               std::uint32_t profile, std::uint32_t keyType,
                                               std::uint32_t access) override {
        TOVRA_BIND(kSetupApi, SetupDiOpenDevRegKey);
        auto node = ToDevInfo(device);
        HKEY key = Captured([&] { return SetupDiOpenDevRegKeyEntry(ToSet(set), &node, scope, profile, keyType, access); });
        return std::make_unique<OwnedHandle>(reinterpret_cast<NativeValue>(key),
                                             [](NativeValue value) { RegCloseKey(reinterpret_cast<HKEY>(value)); });
    }

    // size, not buffer.size(), is passed as the capacity in bytes, so the two must agree. It comes
    // back as the bytes written, or as the bytes needed with ERROR_MORE_DATA. Registry calls
    // return their error rather than setting the thread's error.
    std::uint32_t GetRegistryValue(OwnedHandle& key, std::u16string_view valueName, std::uint32_t flags,
                                   std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                   std::uint32_t& size) override {
        OwnedHandle::Lease lease(key);
        const std::wstring name(valueName.begin(), valueName.end());
        DWORD type = 0;
        DWORD bytes = size;
        const LSTATUS status = RegGetValueW(reinterpret_cast<HKEY>(lease.Value()), nullptr, name.c_str(), flags, &type,
                                            buffer.empty() ? nullptr : buffer.data(), &bytes);
        valueType = type;
        size = bytes;
        return static_cast<std::uint32_t>(status);
    }

    // buffer.size() counts characters; the id is written null-terminated, and CR_BUFFER_SMALL is
    // returned when it does not fit.
    std::uint32_t GetDeviceId(std::uint32_t devInst, std::span<char16_t> buffer) override {
        TOVRA_BIND(kCfgMgr, CM_Get_Device_IDW);
        return CM_Get_Device_IDWEntry(devInst, reinterpret_cast<PWCHAR>(buffer.data()),
                                      static_cast<ULONG>(buffer.size()), 0);
    }

    std::uint32_t GetParent(std::uint32_t& parent, std::uint32_t devInst) override {
        TOVRA_BIND(kCfgMgr, CM_Get_Parent);
        DEVINST result = 0;
        const CONFIGRET status = CM_Get_ParentEntry(&result, devInst, 0);
        parent = result;
        return status;
    }

    // status receives DN_ flags; problem holds a CM_PROB_ code that has meaning only when
    // DN_HAS_PROBLEM is set.
    std::uint32_t GetDevNodeStatus(std::uint32_t& status, std::uint32_t& problem, std::uint32_t devInst) override {
        TOVRA_BIND(kCfgMgr, CM_Get_DevNode_Status);
        ULONG s = 0;
        ULONG p = 0;
        const CONFIGRET result = CM_Get_DevNode_StatusEntry(&s, &p, devInst, 0);
        status = s;
        problem = p;
        return result;
    }

    // HidD_GetHidGuid reports no failure, so nothing is captured.
    NativeGuid GetHidGuid() override {
        TOVRA_BIND(kHid, HidD_GetHidGuid);
        GUID guid{};
        HidD_GetHidGuidEntry(&guid);
        return FromGuid(guid);
    }

    // Size is set before the call, as the HID API requires.
    bool GetHidAttributes(OwnedHandle& file, HidAttributes& attributes) override {
        TOVRA_BIND(kHid, HidD_GetAttributes);
        OwnedHandle::Lease lease(file);
        HIDD_ATTRIBUTES record{};
        record.Size = sizeof(HIDD_ATTRIBUTES);
        const BOOLEAN ok = Captured([&] { return HidD_GetAttributesEntry(ToHandle(lease.Value()), &record); });
        attributes = {.Size = record.Size, .VendorId = record.VendorID, .ProductId = record.ProductID,
                      .VersionNumber = record.VersionNumber};
        return ok != FALSE;
    }

    // On success the caller owns the data and must release it with FreePreparsedData.
    bool GetPreparsedData(OwnedHandle& file, PreparsedData& data) override {
        TOVRA_BIND(kHid, HidD_GetPreparsedData);
        OwnedHandle::Lease lease(file);
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        const BOOLEAN ok = Captured([&] { return HidD_GetPreparsedDataEntry(ToHandle(lease.Value()), &preparsed); });
        data = reinterpret_cast<PreparsedData>(preparsed);
        return ok != FALSE;
    }

    void FreePreparsedData(PreparsedData data) override {
        TOVRA_BIND(kHid, HidD_FreePreparsedData);
        HidD_FreePreparsedDataEntry(ToPreparsed(data));
    }

    // HidCaps mirrors HIDP_CAPS byte for byte, so the whole record is copied whatever the status.
    std::uint32_t GetHidCaps(PreparsedData data, HidCaps& caps) override {
        TOVRA_BIND(kHid, HidP_GetCaps);
        HIDP_CAPS record{};
        const NTSTATUS status = HidP_GetCapsEntry(ToPreparsed(data), &record);
        std::memcpy(static_cast<void*>(&caps), &record, sizeof caps);
        return static_cast<std::uint32_t>(status);
    }

    // Fills report with the defaults for reportId of the given type; its length must equal the
    // caps' length for that type.
    std::uint32_t InitializeReportForId(std::uint8_t reportType, std::uint8_t reportId, PreparsedData data,
                                        std::span<std::uint8_t> report) override {
        TOVRA_BIND(kHid, HidP_InitializeReportForID);
        return static_cast<std::uint32_t>(HidP_InitializeReportForIDEntry(
            static_cast<HIDP_REPORT_TYPE>(reportType), reportId, ToPreparsed(data),
            report.empty() ? nullptr : reinterpret_cast<PCHAR>(report.data()), static_cast<ULONG>(report.size())));
    }

    // lengthInBytes, not the span, tells Windows the buffer size, so the caller keeps the two in
    // step.
    bool GetProductString(OwnedHandle& file, std::span<char16_t> buffer, std::uint32_t lengthInBytes) override {
        TOVRA_BIND(kHid, HidD_GetProductString);
        OwnedHandle::Lease lease(file);
        return Captured([&] { return HidD_GetProductStringEntry(ToHandle(lease.Value()), buffer.data(), lengthInBytes); }) !=
               FALSE;
    }

    // The first byte of report is the report id, 0 when the device uses none.
    bool SetFeature(OwnedHandle& file, std::span<std::uint8_t> report) override {
        TOVRA_BIND(kHid, HidD_SetFeature);
        OwnedHandle::Lease lease(file);
        return Captured([&] {
                   return HidD_SetFeatureEntry(ToHandle(lease.Value()), report.data(), static_cast<ULONG>(report.size()));
               }) != FALSE;
    }

    // Like SetFeature, the caller puts the id in the first byte before asking.
    bool GetFeature(OwnedHandle& file, std::span<std::uint8_t> report) override {
        TOVRA_BIND(kHid, HidD_GetFeature);
        OwnedHandle::Lease lease(file);
        return Captured([&] {
                   return HidD_GetFeatureEntry(ToHandle(lease.Value()), report.data(), static_cast<ULONG>(report.size()));
               }) != FALSE;
    }

    // A handle meant for BindIo must be opened with FILE_FLAG_OVERLAPPED in flags. On failure the
    // wrapped value is INVALID_HANDLE_VALUE, with the reason in LastError.
    std::unique_ptr<OwnedHandle> CreateFileHandle(std::u16string_view path, std::uint32_t access, std::uint32_t shareMode,
                                            std::uint32_t creationDisposition, std::uint32_t flags) override {
        const std::wstring name(path.begin(), path.end());
        HANDLE handle = Captured([&] {
            return CreateFileW(name.c_str(), access, shareMode, nullptr, creationDisposition, flags, nullptr);
        });
        return OwnFile(handle);
    }

    // The channel shares ownership of the file, so the handle stays open while the channel lives,
    // even after the caller drops its own reference.
    std::unique_ptr<NativeIoChannel> BindIo(std::shared_ptr<OwnedHandle> file) override {
        return std::make_unique<ThreadPoolIoChannel>(std::move(file));
    }

    // DCBlength must be set before reading, and the whole DCB is copied out, since SerialSettings
    // mirrors it.
    bool GetCommState(OwnedHandle& file, SerialSettings& settings) override {
        OwnedHandle::Lease lease(file);
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        const BOOL ok = Captured([&] { return ::GetCommState(ToHandle(lease.Value()), &dcb); });
        std::memcpy(static_cast<void*>(&settings), &dcb, sizeof settings);
        return ok != FALSE;
    }

    // DCBlength is forced, so settings that never came from GetCommState are still accepted.
    bool SetCommState(OwnedHandle& file, const SerialSettings& settings) override {
        OwnedHandle::Lease lease(file);
        DCB dcb;
        std::memcpy(&dcb, &settings, sizeof dcb);
        dcb.DCBlength = sizeof(DCB);
        return Captured([&] { return ::SetCommState(ToHandle(lease.Value()), &dcb); }) != FALSE;
    }

    // Built field by field in COMMTIMEOUTS order, all in milliseconds; a ReadIntervalTimeout of
    // MAXDWORD with both read totals at zero makes reads return at once with whatever has arrived.
    bool SetCommTimeouts(OwnedHandle& file, const SerialTimeouts& timeouts) override {
        OwnedHandle::Lease lease(file);
        COMMTIMEOUTS record{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                            timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                            timeouts.WriteTotalTimeoutConstant};
        return Captured([&] { return ::SetCommTimeouts(ToHandle(lease.Value()), &record); }) != FALSE;
    }

    // Sizes are in bytes and only recommend queue sizes to the driver.
    bool SetupComm(OwnedHandle& file, std::uint32_t inQueue, std::uint32_t outQueue) override {
        OwnedHandle::Lease lease(file);
        return Captured([&] { return ::SetupComm(ToHandle(lease.Value()), inQueue, outQueue); }) != FALSE;
    }

    // Returns the CE_ flags and clears them; after a line error the port takes no further I/O
    // until this call.
    bool ClearCommError(OwnedHandle& file, std::uint32_t& errors) override {
        OwnedHandle::Lease lease(file);
        DWORD flags = 0;
        const BOOL ok = Captured([&] { return ::ClearCommError(ToHandle(lease.Value()), &flags, nullptr); });
        errors = flags;
        return ok != FALSE;
    }

    // The PURGE_ flags choose which queues to empty and which pending transfers to abort.
    bool PurgeComm(OwnedHandle& file, std::uint32_t flags) override {
        OwnedHandle::Lease lease(file);
        return Captured([&] { return ::PurgeComm(ToHandle(lease.Value()), flags); }) != FALSE;
    }

    // INVALID_HANDLE_VALUE means failure; a snapshot is closed through CloseRawHandle.
    NativeValue CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) override {
        TOVRA_BIND(kKernel32, CreateToolhelp32Snapshot);
        return reinterpret_cast<NativeValue>(Captured([&] { return CreateToolhelp32SnapshotEntry(flags, processId); }));
    }

    // The walk starts here and ends when a step fails with ERROR_NO_MORE_FILES in LastError.
    bool FirstProcess(NativeValue snapshot, ProcessEntry& entry) override {
        TOVRA_BIND(kKernel32, Process32FirstW);
        return StepProcess(Process32FirstWEntry, snapshot, entry);
    }

    bool NextProcess(NativeValue snapshot, ProcessEntry& entry) override {
        TOVRA_BIND(kKernel32, Process32NextW);
        return StepProcess(Process32NextWEntry, snapshot, entry);
    }

    bool CloseRawHandle(NativeValue handle) override {
        return Captured([&] { return ::CloseHandle(ToHandle(handle)); }) != FALSE;
    }

    // Lists the file names, without folders, of the processes this process may query, and skips
    // the rest. K32EnumProcesses reports no needed size, so the id buffer doubles from 1024
    // entries up to 65536 while it comes back full.
    std::optional<std::vector<std::string>> ProcessNames() override {
        std::vector<DWORD> ids(1024);
        DWORD bytes = 0;
        for (;;) {
            const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
            if (!K32EnumProcesses(ids.data(), capacity, &bytes)) return std::nullopt;
            // A full buffer may have cut the list short: ask again with room to spare.
            if (bytes < capacity || ids.size() >= 65536) break;
            ids.resize(ids.size() * 2);
        }
        // bytes counts the DWORDs written, so only the returned ids remain.
        ids.resize(bytes / sizeof(DWORD));
        std::vector<std::string> names;
        for (const DWORD id : ids) {
            // Limited query rights are enough for the image name and are granted on more processes
            // than full query rights.
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
            if (!process) continue;  // exited, or access refused
            // Paths up to twice MAX_PATH fit; a longer one fails the query and is skipped.
            wchar_t path[MAX_PATH * 2];
            DWORD length = static_cast<DWORD>(std::size(path));
            // length goes in as the capacity in characters and comes back as the characters
            // written, without the null.
            const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &length);
            ::CloseHandle(process);
            if (!ok) continue;
            std::u16string text(reinterpret_cast<const char16_t*>(path), length);
            // Both separators are accepted: C:\Tools\app.exe gives app.exe.
            const auto slash = text.find_last_of(u"\\/");
            if (slash != std::u16string::npos) text.erase(0, slash + 1);
            names.push_back(Utf16ToUtf8(text));
        }
        return names;
    }

private:
    // The caller's entry is copied in and out, so the portable ProcessEntry carries the walk
    // between calls; dwSize is forced, because the step fails without it.
    template <typename Step>
    static bool StepProcess(Step step, NativeValue snapshot, ProcessEntry& entry) {
        PROCESSENTRY32W record;
        std::memcpy(static_cast<void*>(&record), &entry, sizeof record);
        record.dwSize = sizeof(PROCESSENTRY32W);
        const BOOL ok = Captured([&] { return step(ToHandle(snapshot), &record); });
        std::memcpy(static_cast<void*>(&entry), &record, sizeof entry);
        return ok != FALSE;
    }
};

// The process-wide bindings register themselves as the machine's when the program loads.
[[maybe_unused]] const bool gRegistered = (SetMachineNative(WindowsNative()), true);

}  // namespace

// Built on its first call, which the load-time registration makes; every caller gets a copy of the
// same pointer.
std::shared_ptr<Native> WindowsNative() {
    // Never destroyed: abandoned work may still take a copy while the process exits.
    static const auto* instance = new std::shared_ptr<Native>(std::make_shared<Win32Native>());
    return *instance;
}

}  // namespace Tovra::Core::Windows
