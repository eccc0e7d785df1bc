/*
 * Keeps a registry of device nodes, interfaces, HID collections, plain files, processes and
 * scripted failures that tests fill in, and answers the native enumeration, property, HID, serial,
 * overlapped I/O and process-snapshot calls from it. All of it lives in one shared State behind a
 * single mutex. Handles' close callbacks and I/O channels hold their own shared_ptr to that state,
 * so they can still reach it after the FakeNative is gone. Calls that report through the last
 * error reset a thread-local value first and set it on failure. Overlapped requests stay pending
 * until a test completes them, a cancel completes them, or an auto-answer replies at start; every
 * completion runs on the shared thread pool.
 */
#include "tests/support/FakeNative.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "core/Text.h"
#include "core/threading/ThreadPool.h"
#include "core/Utf16Text.h"

namespace Tovra::Testing {

using namespace Core;

namespace {

// Per thread, like the Win32 last error, so parallel calls cannot overwrite each other's codes.
thread_local std::uint32_t tLastError = 0;

constexpr NativeGuid kHidGuid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr std::uint32_t kInsufficientBuffer = 122;
constexpr std::uint32_t kNoMoreItems = 259;
constexpr std::uint32_t kNotFound = 2;
constexpr std::uint32_t kInvalidData = 13;
constexpr std::uint32_t kCrSuccess = 0;
constexpr std::uint32_t kCrNoSuchDevnode = 13;

// Goes through unsigned char so bytes above 127 never reach tolower as negative values; every path
// key is stored and looked up through this, so path matching ignores ASCII case.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Every member is read and written under Mutex. Changed wakes waiters when Blocked clears and when
// requests are added or removed.
struct FakeNative::State {
    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    std::vector<FakeNode> Nodes;  // devInst = index + 1
    std::vector<std::pair<std::uint32_t, std::pair<NativeGuid, std::string>>> Interfaces;  // devInst, (class, path)
    std::map<std::string, FakeHid> Hids;                                                  // lower-case path
    std::set<std::string> Files;
    std::map<std::string, std::uint32_t> DetailSizes;
    // Scanned in order, so the earliest failure added for a class wins.
    std::vector<std::pair<NativeGuid, std::uint32_t>> ClassFailures;
    std::map<std::string, std::uint32_t> EnumeratorFailures;
    // Each entry fails one index of one interface class.
    std::vector<std::tuple<NativeGuid, std::uint32_t, std::uint32_t>> EnumFailures;
    std::map<std::uint32_t, std::string> Texts;
    bool Blocked = false;
    bool RefuseBinding = false;
    bool IgnoreCancel = false;
    // Nonzero makes every Start fail with it and queue nothing.
    std::uint32_t StartError = 0;
    // Nonzero makes GetCommState fail with it.
    std::uint32_t SerialStateError = 0;

    // Device-information sets: what each holds.
    struct Set {
        std::vector<std::uint32_t> Devices;  // for device enumeration
        std::vector<std::size_t> Interfaces; // indexes into Interfaces
    };
    // A set lives until DestroyDeviceInfoList; enumerating an unknown set throws from map::at.
    std::map<DeviceInfoSet, Set> Sets;
    DeviceInfoSet NextSet = 0x1000;

    std::map<NativeValue, std::string> Handles;  // open handle -> lower-case path ("key:<devInst>" for keys)
    NativeValue NextHandle = 0x10;
    // Handles from CreateFileHandle and OpenDeviceKey that are not yet closed; their close
    // callbacks decrement it.
    int OpenCount = 0;
    // Every open attempt, failed ones included, in call order.
    std::vector<FakeOpen> Opens;
    std::vector<std::pair<std::string, ByteVector>> FeatureCalls;
    std::optional<SerialSettings> Serial;
    std::optional<SerialTimeouts> Timeouts;

    // Buffer views memory the caller of Start owns; Deliver writes read data into it.
    struct Request {
        FakeRequest Info;
        std::span<std::uint8_t> Buffer;
        NativeIoChannel::Completion Done;
    };
    // Ids start at 1, so a request turned into a NativeIoRequest is never null, which Start keeps
    // for failure.
    std::map<std::uint64_t, Request> Requests;
    std::uint64_t NextRequest = 1;
    // Consulted on every Start for that lower-case path.
    std::map<std::string, AutoAnswer> Answers;
    int CancelAlls = 0;

    std::vector<std::u16string> Processes;
    // When nonzero, every snapshot fails with it and returns SnapshotFailure.
    std::uint32_t SnapshotError = 0;
    NativeValue SnapshotFailure = kInvalidNativeValue;
    // Returned by ProcessNames as is: empty by default, nullopt when a test sets that.
    std::optional<std::vector<std::string>> ProcessList = std::vector<std::string>{};
    std::map<NativeValue, std::size_t> Snapshots;  // open snapshot -> next process
    // Counts every FirstProcess and NextProcess call, failing ones too.
    int ProcessSteps = 0;

    // Callers already hold Mutex. A handle value not in Handles gives an empty path, which matches
    // no HID or file.
    std::string PathOf(OwnedHandle& file) {
        OwnedHandle::Lease lease(file);
        auto it = Handles.find(lease.Value());
        return it == Handles.end() ? std::string() : it->second;
    }
    // Null when the handle was not opened on a registered HID path.
    FakeHid* HidOf(OwnedHandle& file) {
        auto it = Hids.find(PathOf(file));
        return it == Hids.end() ? nullptr : &it->second;
    }

    // Completes on a pool thread, as the kernel's completion would arrive.
    void Deliver(std::uint64_t id, std::uint32_t error, std::uint32_t count, ByteVector data) {
        // Callers hold Mutex. Removing the request first makes a second Complete or a cancel of
        // the same id a no-op.
        auto it = Requests.find(id);
        if (it == Requests.end()) return;
        auto request = std::move(it->second);
        Requests.erase(it);
        // Only reads take data, at most the buffer's size; the count passes through unchanged, so
        // 4 data bytes into a 2-byte buffer copy 2 while the completion may still report 4.
        if (!request.Info.Write)
            std::copy_n(data.begin(), std::min(data.size(), request.Buffer.size()), request.Buffer.begin());
        Changed.notify_all();
        // Submitted rather than called here, so the completion never runs while Mutex is held and
        // may call back into the fake.
        ThreadPool::Shared().Submit([done = std::move(request.Done), error, count] { done(error, count); });
    }
};

namespace {

// One per BindIo, tied to the path the handle was opened on. Its requests live in State, where
// Pending, Complete and WaitPending see them.
class FakeIoChannel final : public NativeIoChannel {
public:
    FakeIoChannel(std::shared_ptr<FakeNative::State> state, std::string path)
        : state_(std::move(state)), path_(std::move(path)) {}

    // Runs entirely under Mutex. A matching auto-answer is delivered before Start returns, so the
    // completion can run on the pool before the caller even holds the returned request.
    NativeIoRequest Start(std::span<std::uint8_t> buffer, bool write, Completion done, std::uint32_t& error) override {
        std::lock_guard lock(state_->Mutex);
        // Nothing is queued, so no completion will ever follow.
        if (state_->StartError != 0) {
            error = state_->StartError;
            return nullptr;
        }
        const auto id = state_->NextRequest++;
        FakeRequest info{.Id = id, .Path = path_, .Write = write, .Length = buffer.size()};
        if (write) info.Written.assign(buffer.begin(), buffer.end());
        // Written bytes are copied into the info, so tests see what was sent even after the caller
        // reuses its buffer.
        state_->Requests[id] = {info, buffer, std::move(done)};
        state_->Changed.notify_all();
        // The answer runs with Mutex held, so it must not call FakeNative methods that lock it; an
        // empty result leaves the request pending.
        if (auto answer = state_->Answers.find(path_); answer != state_->Answers.end()) {
            if (auto result = answer->second(info)) {
                auto [e, count, data] = *result;
                state_->Deliver(id, e, count, std::move(data));
            }
        }
        // Cancel turns the pointer-sized value back into the id.
        return reinterpret_cast<NativeIoRequest>(static_cast<std::uintptr_t>(id));
    }

    // An id already completed or cancelled is not found and ignored.
    void Cancel(NativeIoRequest request) override {
        std::lock_guard lock(state_->Mutex);
        CancelLocked(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(request)));
    }

    void CancelAll() override {
        std::lock_guard lock(state_->Mutex);
        ++state_->CancelAlls;
        // Ids are gathered first because CancelLocked erases from Requests through Deliver, which
        // would break a loop over the map; only this channel's path is cancelled.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, request] : state_->Requests)
            if (request.Info.Path == path_) ids.push_back(id);
        for (auto id : ids) CancelLocked(id);
    }

private:
    void CancelLocked(std::uint64_t id) {
        auto it = state_->Requests.find(id);
        if (it == state_->Requests.end()) return;
        // With IgnoreCancel the flag is what Pending shows, as the request stays queued until
        // Complete.
        it->second.Info.Cancelled = true;
        // Otherwise the request completes at once with this code and a zero count.
        if (!state_->IgnoreCancel) state_->Deliver(id, 995, 0, {});
    }

    std::shared_ptr<FakeNative::State> state_;
    std::string path_;
};

}  // namespace

FakeNative::FakeNative() : state_(std::make_shared<State>()) {}

// Pending requests are swapped out under the lock and destroyed after it is released: their
// completions may own handles whose close callbacks lock Mutex themselves.
FakeNative::~FakeNative() {
    // Requests a test left pending hold their transfer's state; drop them so nothing leaks.
    std::map<std::uint64_t, State::Request> left;
    {
        std::lock_guard lock(state_->Mutex);
        left.swap(state_->Requests);
        // A thread waiting in GetClassDevs or GetAllClassDevs is released here too.
        state_->Blocked = false;
    }
    state_->Changed.notify_all();
}

// The new size is the node's devInst: the first node is 1, so 0 never names a node.
std::uint32_t FakeNative::AddNode(FakeNode node) {
    std::lock_guard lock(state_->Mutex);
    state_->Nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(state_->Nodes.size());
}

// The path keeps its case, and GetInterfaceDetail returns it that way; devInst is not checked
// here.
void FakeNative::AddInterface(std::uint32_t devInst, const NativeGuid& interfaceClass, std::string path) {
    std::lock_guard lock(state_->Mutex);
    state_->Interfaces.push_back({devInst, {interfaceClass, std::move(path)}});
}

// Replaces a collection already under the same path in any case.
void FakeNative::AddHid(std::string path, FakeHid hid) {
    std::lock_guard lock(state_->Mutex);
    state_->Hids[Lower(path)] = std::move(hid);
}

void FakeNative::AddFile(std::string path) {
    std::lock_guard lock(state_->Mutex);
    state_->Files.insert(Lower(path));
}

// The reference outlives the lock, so changes made through it are not guarded by Mutex; an unknown
// path throws out_of_range.
FakeHid& FakeNative::Hid(const std::string& path) {
    std::lock_guard lock(state_->Mutex);
    return state_->Hids.at(Lower(path));
}

// Appended, so an earlier failure for the same class still wins.
void FakeNative::FailClassDevs(const NativeGuid& classGuid, std::uint32_t error) {
    std::lock_guard lock(state_->Mutex);
    state_->ClassFailures.push_back({classGuid, error});
}

// Matched exactly, case included, against the UTF-8 of the enumerator GetAllClassDevs receives.
void FakeNative::FailEnumerator(const std::string& enumerator, std::uint32_t error) {
    std::lock_guard lock(state_->Mutex);
    state_->EnumeratorFailures[enumerator] = error;
}

void FakeNative::FailEnumInterfacesAt(const NativeGuid& interfaceClass, std::uint32_t index, std::uint32_t error) {
    std::lock_guard lock(state_->Mutex);
    state_->EnumFailures.push_back({interfaceClass, index, error});
}

// Overrides the required size GetInterfaceDetail reports for that interface.
void FakeNative::DetailSize(const std::string& path, std::uint32_t size) {
    std::lock_guard lock(state_->Mutex);
    state_->DetailSizes[Lower(path)] = size;
}

// Both device-set calls wait until Unblock or destruction.
void FakeNative::BlockEnumeration() {
    std::lock_guard lock(state_->Mutex);
    state_->Blocked = true;
}

// Notified after unlocking, so woken waiters do not block on the mutex at once.
void FakeNative::Unblock() {
    {
        std::lock_guard lock(state_->Mutex);
        state_->Blocked = false;
    }
    state_->Changed.notify_all();
}

void FakeNative::SystemText(std::uint32_t code, std::string text) {
    std::lock_guard lock(state_->Mutex);
    state_->Texts[code] = std::move(text);
}

void FakeNative::RefuseBinding(bool refuse) {
    std::lock_guard lock(state_->Mutex);
    state_->RefuseBinding = refuse;
}

void FakeNative::SerialStateFails(std::uint32_t error) {
    std::lock_guard lock(state_->Mutex);
    state_->SerialStateError = error;
}

void FakeNative::IgnoreCancel(bool ignore) {
    std::lock_guard lock(state_->Mutex);
    state_->IgnoreCancel = ignore;
}

// Zero lets Start succeed again.
void FakeNative::StartFails(std::uint32_t error) {
    std::lock_guard lock(state_->Mutex);
    state_->StartError = error;
}

// Replaces any earlier answer for the path.
void FakeNative::Answer(const std::string& path, AutoAnswer answer) {
    std::lock_guard lock(state_->Mutex);
    state_->Answers[Lower(path)] = std::move(answer);
}

// In id order, as Requests is an ordered map.
std::vector<FakeRequest> FakeNative::Pending() const {
    std::lock_guard lock(state_->Mutex);
    std::vector<FakeRequest> out;
    for (const auto& [id, request] : state_->Requests) out.push_back(request.Info);
    return out;
}

// Counts pending requests on every path and gives up after five seconds, returning false.
bool FakeNative::WaitPending(std::size_t count) const {
    std::unique_lock lock(state_->Mutex);
    return state_->Changed.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return state_->Requests.size() >= count; });
}

// An unknown id is ignored, so completing an already cancelled request does nothing.
void FakeNative::Complete(std::uint64_t id, std::uint32_t error, std::uint32_t count, ByteVector data) {
    std::lock_guard lock(state_->Mutex);
    state_->Deliver(id, error, count, std::move(data));
}

int FakeNative::CancelAllCalls() const {
    std::lock_guard lock(state_->Mutex);
    return state_->CancelAlls;
}

std::vector<FakeOpen> FakeNative::Opens() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Opens;
}

int FakeNative::OpenHandles() const {
    std::lock_guard lock(state_->Mutex);
    return state_->OpenCount;
}

std::vector<std::pair<std::string, ByteVector>> FakeNative::FeatureCalls() const {
    std::lock_guard lock(state_->Mutex);
    return state_->FeatureCalls;
}

std::optional<SerialSettings> FakeNative::LastSerialSettings() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Serial;
}

std::optional<SerialTimeouts> FakeNative::LastSerialTimeouts() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Timeouts;
}

// --- Native

std::uint32_t FakeNative::LastError() const { return tLastError; }

// Codes no test registered give nullopt.
std::optional<std::string> FakeNative::SystemMessage(std::uint32_t code) const {
    std::lock_guard lock(state_->Mutex);
    auto it = state_->Texts.find(code);
    if (it == state_->Texts.end()) return std::nullopt;
    return it->second;
}

// Waits while enumeration is blocked, then applies the first scripted failure for the class.
DeviceInfoSet FakeNative::GetClassDevs(const NativeGuid& classGuid, std::uint32_t flags) {
    std::unique_lock lock(state_->Mutex);
    state_->Changed.wait(lock, [&] { return !state_->Blocked; });
    tLastError = 0;
    for (const auto& [guid, error] : state_->ClassFailures)
        if (guid == classGuid) {
            tLastError = error;
            return kInvalidNativeValue;
        }
    State::Set set;
    // With this flag bit the set holds interfaces registered under the class; without it, the
    // devInsts of nodes whose SetupClass matches.
    if (flags & 0x10) {
        for (std::size_t i = 0; i < state_->Interfaces.size(); ++i)
            if (state_->Interfaces[i].second.first == classGuid) set.Interfaces.push_back(i);
    } else {
        for (std::uint32_t i = 0; i < state_->Nodes.size(); ++i)
            if (state_->Nodes[i].SetupClass == classGuid) set.Devices.push_back(i + 1);
    }
    // Set handles count up from 0x1000 and are never reused.
    const auto handle = state_->NextSet++;
    state_->Sets[handle] = std::move(set);
    return handle;
}

// The flags are ignored.
DeviceInfoSet FakeNative::GetAllClassDevs(std::u16string_view enumerator, std::uint32_t) {
    std::unique_lock lock(state_->Mutex);
    state_->Changed.wait(lock, [&] { return !state_->Blocked; });
    tLastError = 0;
    const auto name = Utf16ToUtf8(enumerator);
    if (auto it = state_->EnumeratorFailures.find(name); it != state_->EnumeratorFailures.end()) {
        tLastError = it->second;
        return kInvalidNativeValue;
    }
    State::Set set;
    for (std::uint32_t i = 0; i < state_->Nodes.size(); ++i)
        if (StartsWithIgnoreCase(state_->Nodes[i].InstanceId, name + "\\")) set.Devices.push_back(i + 1);
    const auto handle = state_->NextSet++;
    state_->Sets[handle] = std::move(set);
    return handle;
}

// An unknown set is ignored.
void FakeNative::DestroyDeviceInfoList(DeviceInfoSet set) {
    std::lock_guard lock(state_->Mutex);
    state_->Sets.erase(set);
}

bool FakeNative::EnumInterfaces(DeviceInfoSet set, const NativeGuid& interfaceGuid, std::uint32_t index,
                                DeviceData& data) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    // Checked before the set's length, so a failure can be placed past the last entry too.
    for (const auto& [guid, at, error] : state_->EnumFailures)
        if (guid == interfaceGuid && at == index) {
            tLastError = error;
            return false;
        }
    const auto& entries = state_->Sets.at(set).Interfaces;
    // A set of two entries answers indexes 0 and 1, then ends at 2.
    if (index >= entries.size()) {
        tLastError = kNoMoreItems;
        return false;
    }
    data.ClassGuid = interfaceGuid;
    // Reserved carries the index into Interfaces that GetInterfaceDetail reads back.
    data.Reserved = entries[index];  // which interface
    return true;
}

// Same index walk as EnumInterfaces, over devInsts, with no scripted failures.
bool FakeNative::EnumDevices(DeviceInfoSet set, std::uint32_t index, DeviceData& data) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto& devices = state_->Sets.at(set).Devices;
    if (index >= devices.size()) {
        tLastError = kNoMoreItems;
        return false;
    }
    data.DevInst = devices[index];
    data.ClassGuid = state_->Nodes[devices[index] - 1].SetupClass;
    return true;
}

// The required size is reported before the buffer is checked, so a first call with a small buffer
// learns it and a second call succeeds.
bool FakeNative::GetInterfaceDetail(DeviceInfoSet, DeviceData& interfaceData, std::span<std::uint8_t> buffer,
                                    std::uint32_t& requiredSize, DeviceData* device) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto& [devInst, entry] = state_->Interfaces.at(interfaceData.Reserved);
    const auto path = Utf8ToUtf16(entry.second);
    // A 4-byte header plus the UTF-16 path and its terminator: a five-character path needs 4 + 6 ×
    // 2 = 16 bytes.
    std::uint32_t size = static_cast<std::uint32_t>(4 + (path.size() + 1) * 2);
    if (auto it = state_->DetailSizes.find(Lower(entry.second)); it != state_->DetailSizes.end()) size = it->second;
    requiredSize = size;
    // A DetailSizes override can also make the needed size smaller than the path.
    if (buffer.size() < size) {
        tLastError = kInsufficientBuffer;
        return false;
    }
    std::uint32_t declared = 0;
    // The caller must put 8 in the first four bytes before calling.
    std::memcpy(&declared, buffer.data(), 4);
    if (declared != 8) {
        tLastError = 1784;  // ERROR_INVALID_USER_BUFFER: what Windows says to a wrong cbSize
        return false;
    }
    // Zeroing supplies the terminator; the copy is cut to the room after the header.
    std::memset(buffer.data() + 4, 0, buffer.size() - 4);
    std::memcpy(buffer.data() + 4, path.data(), std::min<std::size_t>(path.size() * 2, buffer.size() - 4));
    if (device) device->DevInst = devInst;
    return true;
}

// Only property 1 is answered, and a node without hardware ids fails with kInvalidData; devInst 0
// throws from vector::at.
bool FakeNative::GetRegistryProperty(DeviceInfoSet, DeviceData& device, std::uint32_t property,
                                     std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                     std::uint32_t& requiredSize) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto& node = state_->Nodes.at(device.DevInst - 1);
    if (property != 1 || node.HardwareIds.empty()) {
        tLastError = kInvalidData;
        return false;
    }
    std::u16string multi;
    // Each id ends in a null and one more closes the list: "A" and "B" give A\0B\0\0, five units
    // or 10 bytes.
    for (const auto& id : node.HardwareIds) multi += Utf8ToUtf16(id) + u'\0';
    multi += u'\0';
    requiredSize = static_cast<std::uint32_t>(multi.size() * 2);
    valueType = 7;
    if (buffer.size() < requiredSize) {
        tLastError = kInsufficientBuffer;
        return false;
    }
    std::memcpy(buffer.data(), multi.data(), requiredSize);
    return true;
}

// The first property with an equal key answers; a buffer too small still gets the needed size.
bool FakeNative::GetDeviceProperty(DeviceInfoSet, DeviceData& device, const DevicePropertyKey& key,
                                   std::uint32_t& propertyType, std::span<std::uint8_t> buffer,
                                   std::uint32_t& requiredSize) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto& node = state_->Nodes.at(device.DevInst - 1);
    for (const auto& property : node.Properties) {
        if (!(property.Key == key)) continue;
        propertyType = property.Type;
        requiredSize = static_cast<std::uint32_t>(property.Value.size());
        if (buffer.size() < property.Value.size()) {
            tLastError = kInsufficientBuffer;
            return false;
        }
        std::copy(property.Value.begin(), property.Value.end(), buffer.begin());
        return true;
    }
    tLastError = 1168;  // ERROR_NOT_FOUND
    return false;
}

// Only nodes with a port name open a key; failure returns an invalid handle object, not null.
std::unique_ptr<OwnedHandle> FakeNative::OpenDeviceKey(DeviceInfoSet, DeviceData& device, std::uint32_t,
                                                       std::uint32_t, std::uint32_t, std::uint32_t) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto& node = state_->Nodes.at(device.DevInst - 1);
    if (!node.PortName) {
        tLastError = kNotFound;
        return std::make_unique<OwnedHandle>(kInvalidNativeValue, nullptr);
    }
    const auto value = state_->NextHandle++;
    // The devInst is kept in the path so GetRegistryValue can find the node again.
    state_->Handles[value] = "key:" + std::to_string(device.DevInst);
    ++state_->OpenCount;
    auto state = state_;
    return std::make_unique<OwnedHandle>(value, [state](NativeValue v) {
        std::lock_guard inner(state->Mutex);
        state->Handles.erase(v);
        --state->OpenCount;
    });
}

// Reports through its return code rather than the last error, and answers only PortName on a key
// handle.
std::uint32_t FakeNative::GetRegistryValue(OwnedHandle& key, std::u16string_view valueName, std::uint32_t,
                                           std::uint32_t& valueType, std::span<std::uint8_t> buffer,
                                           std::uint32_t& size) {
    std::lock_guard lock(state_->Mutex);
    const auto path = state_->PathOf(key);
    if (!path.starts_with("key:") || valueName != u"PortName") return kNotFound;
    const auto& node = state_->Nodes.at(std::stoul(path.substr(4)) - 1);
    const auto text = Utf8ToUtf16(*node.PortName) + u'\0';
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    // "COM3" and its terminator need 10 bytes; either the stated size or the real buffer being
    // short reports that need.
    if (bytes > size || bytes > buffer.size()) {
        size = bytes;
        return 234;  // ERROR_MORE_DATA
    }
    std::memcpy(buffer.data(), text.data(), bytes);
    size = bytes;
    valueType = 1;
    return 0;
}

// The id needs room for its terminator: five characters need a buffer of six.
std::uint32_t FakeNative::GetDeviceId(std::uint32_t devInst, std::span<char16_t> buffer) {
    std::lock_guard lock(state_->Mutex);
    if (devInst == 0 || devInst > state_->Nodes.size()) return kCrNoSuchDevnode;
    const auto id = Utf8ToUtf16(state_->Nodes[devInst - 1].InstanceId);
    // A buffer exactly as long as the id is too short.
    if (id.size() >= buffer.size()) return 0x1A;  // CR_BUFFER_SMALL
    std::copy(id.begin(), id.end(), buffer.begin());
    buffer[id.size()] = 0;
    return kCrSuccess;
}

// A node without a parent reports no such devnode.
std::uint32_t FakeNative::GetParent(std::uint32_t& parent, std::uint32_t devInst) {
    std::lock_guard lock(state_->Mutex);
    if (devInst == 0 || devInst > state_->Nodes.size() || !state_->Nodes[devInst - 1].Parent) return kCrNoSuchDevnode;
    parent = *state_->Nodes[devInst - 1].Parent;
    return kCrSuccess;
}

// Problem is always zero; status is the node's value as given.
std::uint32_t FakeNative::GetDevNodeStatus(std::uint32_t& status, std::uint32_t& problem, std::uint32_t devInst) {
    std::lock_guard lock(state_->Mutex);
    if (devInst == 0 || devInst > state_->Nodes.size()) return kCrNoSuchDevnode;
    status = state_->Nodes[devInst - 1].Status;
    problem = 0;
    return kCrSuccess;
}

NativeGuid FakeNative::GetHidGuid() { return kHidGuid; }

// Fails for any handle not opened on a registered HID path.
bool FakeNative::GetHidAttributes(OwnedHandle& file, HidAttributes& attributes) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto* hid = state_->HidOf(file);
    if (!hid) {
        tLastError = 1;  // ERROR_INVALID_FUNCTION: not a HID device
        return false;
    }
    attributes = {.Size = 12, .VendorId = hid->VendorId, .ProductId = hid->ProductId, .VersionNumber = hid->Version};
    return true;
}

// Only handles opened on registered HID paths get data; others leave it 0.
bool FakeNative::GetPreparsedData(OwnedHandle& file, PreparsedData& data) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    data = 0;
    const auto path = state_->PathOf(file);
    if (!state_->Hids.contains(path)) {
        tLastError = 1;
        return false;
    }
    // The preparsed data is the handle value; the collection is found again through it.
    OwnedHandle::Lease lease(file);
    data = lease.Value();
    return true;
}

// Nothing was allocated, so nothing is freed.
void FakeNative::FreePreparsedData(PreparsedData) {}

// The collection is found through the handle value, so a handle closed since throws out_of_range
// from map::at.
std::uint32_t FakeNative::GetHidCaps(PreparsedData data, HidCaps& caps) {
    std::lock_guard lock(state_->Mutex);
    caps = HidCaps{};
    const auto& hid = state_->Hids.at(state_->Handles.at(data));
    // Any other scripted status comes back as is, with caps left zeroed.
    if (hid.CapsStatus != 0x00110000u) return hid.CapsStatus;
    caps.Usage = hid.Usage;
    caps.UsagePage = hid.UsagePage;
    caps.InputReportByteLength = hid.InputLength;
    caps.OutputReportByteLength = hid.OutputLength;
    caps.FeatureReportByteLength = hid.FeatureLength;
    return 0x00110000u;
}

// Type 0 uses the input ids and length, 1 the output ones, any other type the feature ones; a
// short buffer fails before the id is checked.
std::uint32_t FakeNative::InitializeReportForId(std::uint8_t reportType, std::uint8_t reportId, PreparsedData data,
                                                std::span<std::uint8_t> report) {
    std::lock_guard lock(state_->Mutex);
    const auto& hid = state_->Hids.at(state_->Handles.at(data));
    const auto& ids = reportType == 0 ? hid.InputIds : reportType == 1 ? hid.OutputIds : hid.FeatureIds;
    const auto length = reportType == 0 ? hid.InputLength : reportType == 1 ? hid.OutputLength : hid.FeatureLength;
    if (report.size() < length) return 0xC0110007u;  // HIDP_STATUS_INVALID_REPORT_LENGTH
    // A collection without numbered reports declares id 0 only.
    const bool declared = ids.empty() ? reportId == 0 : ids.contains(reportId);
    return declared ? 0x00110000u : 0xC0110010u;
}

// Copies at most lengthInBytes / 2 units, cut further to the buffer, and adds no terminator.
bool FakeNative::GetProductString(OwnedHandle& file, std::span<char16_t> buffer, std::uint32_t lengthInBytes) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto* hid = state_->HidOf(file);
    if (!hid || !hid->Product) {
        tLastError = 31;
        return false;
    }
    const auto units = std::min<std::size_t>(lengthInBytes / 2, buffer.size());
    const auto copied = std::min(hid->Product->size(), units);
    std::copy_n(hid->Product->begin(), copied, buffer.begin());
    return true;
}

// The call is recorded before the handle is checked, so failing calls show up in FeatureCalls too.
bool FakeNative::SetFeature(OwnedHandle& file, std::span<std::uint8_t> report) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto* hid = state_->HidOf(file);
    state_->FeatureCalls.push_back({"set", ByteVector(report.begin(), report.end())});
    if (!hid) {
        tLastError = 1;
        return false;
    }
    return true;
}

// Recorded as the caller sent it, before any answer overwrites the report.
bool FakeNative::GetFeature(OwnedHandle& file, std::span<std::uint8_t> report) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto* hid = state_->HidOf(file);
    state_->FeatureCalls.push_back({"get", ByteVector(report.begin(), report.end())});
    if (!hid) {
        tLastError = 1;
        return false;
    }
    // The answer is chosen by the report's first byte.
    auto it = hid->FeatureAnswers.find(report[0]);
    if (it == hid->FeatureAnswers.end()) {
        tLastError = 31;  // ERROR_GEN_FAILURE: the device did not answer
        return false;
    }
    std::copy_n(it->second.begin(), std::min(it->second.size(), report.size()), report.begin());
    return true;
}

// Every attempt is recorded first; a non-HID path opens only if AddFile registered it.
std::unique_ptr<OwnedHandle> FakeNative::CreateFileHandle(std::u16string_view path, std::uint32_t access,
                                                    std::uint32_t shareMode, std::uint32_t, std::uint32_t flags) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    const auto lower = Lower(Utf16ToUtf8(path));
    state_->Opens.push_back({Utf16ToUtf8(path), access, shareMode, flags});
    std::uint32_t error = 0;
    if (auto it = state_->Hids.find(lower); it != state_->Hids.end()) {
        // OpenErrorAnyAccess fails every open, while OpenError spares zero-access opens, so
        // metadata can still be read from a collection that refuses reading and writing.
        if (it->second.OpenErrorAnyAccess != 0) error = it->second.OpenErrorAnyAccess;
        else if (access != 0 && it->second.OpenError != 0) error = it->second.OpenError;
    } else if (!state_->Files.contains(lower)) {
        error = kNotFound;
    }
    if (error != 0) {
        tLastError = error;
        return std::make_unique<OwnedHandle>(kInvalidNativeValue, nullptr);
    }
    const auto value = state_->NextHandle++;
    state_->Handles[value] = lower;
    ++state_->OpenCount;
    auto state = state_;
    // The callback's own shared_ptr keeps State alive for as long as the handle exists.
    return std::make_unique<OwnedHandle>(value, [state](NativeValue v) {
        std::lock_guard inner(state->Mutex);
        state->Handles.erase(v);
        --state->OpenCount;
    });
}

// The channel takes the path at bind time.
std::unique_ptr<NativeIoChannel> FakeNative::BindIo(std::shared_ptr<OwnedHandle> file) {
    std::lock_guard lock(state_->Mutex);
    if (state_->RefuseBinding) throw std::runtime_error("the pool refused the handle");
    return std::make_unique<FakeIoChannel>(state_, state_->PathOf(*file));
}

// Fixed settings are reported unless a failure is scripted.
bool FakeNative::GetCommState(OwnedHandle& file, SerialSettings& settings) {
    std::lock_guard lock(state_->Mutex);
    (void)state_->PathOf(file);
    tLastError = 0;
    if (state_->SerialStateError != 0) {
        tLastError = state_->SerialStateError;
        return false;
    }
    // What a USB serial driver reports before configuration: 9600 baud, some flags set.
    settings.BaudRate = 9600;
    settings.Flags = 0x4001;
    settings.XonLimit = 2048;
    settings.XoffLimit = 512;
    settings.ErrorChar = 0x3F;
    return true;
}

// Only the last settings are kept, for LastSerialSettings.
bool FakeNative::SetCommState(OwnedHandle& file, const SerialSettings& settings) {
    std::lock_guard lock(state_->Mutex);
    (void)state_->PathOf(file);
    tLastError = 0;
    state_->Serial = settings;
    return true;
}

bool FakeNative::SetCommTimeouts(OwnedHandle& file, const SerialTimeouts& timeouts) {
    std::lock_guard lock(state_->Mutex);
    (void)state_->PathOf(file);
    tLastError = 0;
    state_->Timeouts = timeouts;
    return true;
}

// These succeed and record nothing.
bool FakeNative::SetupComm(OwnedHandle&, std::uint32_t, std::uint32_t) { return true; }
bool FakeNative::ClearCommError(OwnedHandle&, std::uint32_t& errors) {
    errors = 0;
    return true;
}
bool FakeNative::PurgeComm(OwnedHandle&, std::uint32_t) { return true; }

// ---------------------------------------------------------------------------------------------
// Processes

void FakeNative::SetProcesses(std::vector<std::u16string> executables) {
    std::lock_guard lock(state_->Mutex);
    state_->Processes = std::move(executables);
}

void FakeNative::FailSnapshot(std::uint32_t error, NativeValue value) {
    std::lock_guard lock(state_->Mutex);
    state_->SnapshotError = error;
    state_->SnapshotFailure = value;
}

void FakeNative::SetProcessList(std::optional<std::vector<std::string>> names) {
    std::lock_guard lock(state_->Mutex);
    state_->ProcessList = std::move(names);
}

int FakeNative::OpenSnapshots() const {
    std::lock_guard lock(state_->Mutex);
    return static_cast<int>(state_->Snapshots.size());
}

int FakeNative::ProcessSteps() const {
    std::lock_guard lock(state_->Mutex);
    return state_->ProcessSteps;
}

// Only the flags and process id shown are accepted; anything else fails with 87 unless
// SnapshotError is set.
NativeValue FakeNative::CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    if (state_->SnapshotError != 0 || flags != 0x2 || processId != 0) {
        tLastError = state_->SnapshotError != 0 ? state_->SnapshotError : 87;
        // A test can make failure return a value other than the invalid one, so callers that check
        // only one failure value are caught.
        return state_->SnapshotFailure;
    }
    // Snapshot handles share the counter with file handles but live only in Snapshots.
    const auto handle = state_->NextHandle++;
    state_->Snapshots[handle] = 0;
    return handle;
}

namespace {
// The walk's step: fills the record like Windows, after checking the caller set its size.
bool StepProcess(FakeNative::State& s, NativeValue snapshot, Core::ProcessEntry& entry, bool first);
}  // namespace

// Restarts the walk from the first process.
bool FakeNative::FirstProcess(NativeValue snapshot, Core::ProcessEntry& entry) {
    std::lock_guard lock(state_->Mutex);
    return StepProcess(*state_, snapshot, entry, true);
}

bool FakeNative::NextProcess(NativeValue snapshot, Core::ProcessEntry& entry) {
    std::lock_guard lock(state_->Mutex);
    return StepProcess(*state_, snapshot, entry, false);
}

// Only open snapshots close; a second close of the same handle fails with 6.
bool FakeNative::CloseRawHandle(NativeValue handle) {
    std::lock_guard lock(state_->Mutex);
    tLastError = 0;
    if (state_->Snapshots.erase(handle) == 0) {
        tLastError = 6;  // ERROR_INVALID_HANDLE
        return false;
    }
    return true;
}

// Independent of the snapshot walk: it returns only what SetProcessList set.
std::optional<std::vector<std::string>> FakeNative::ProcessNames() {
    std::lock_guard lock(state_->Mutex);
    return state_->ProcessList;
}

namespace {
// Callers hold Mutex. The handle is checked before the size, so a bad handle reports 6 even with a
// wrong size.
bool StepProcess(FakeNative::State& s, NativeValue snapshot, Core::ProcessEntry& entry, bool first) {
    ++s.ProcessSteps;
    tLastError = 0;
    auto it = s.Snapshots.find(snapshot);
    if (it == s.Snapshots.end() || entry.Size != sizeof(Core::ProcessEntry)) {
        tLastError = it == s.Snapshots.end() ? 6 : 24;  // ERROR_INVALID_HANDLE, ERROR_BAD_LENGTH
        return false;
    }
    // Position is kept per snapshot, so two open snapshots walk independently.
    if (first) it->second = 0;
    if (it->second >= s.Processes.size()) {
        tLastError = 18;  // ERROR_NO_MORE_FILES
        return false;
    }
    const auto& name = s.Processes[it->second++];
    entry.ExeFile.fill(u'\0');
    std::copy_n(name.begin(), std::min(name.size(), entry.ExeFile.size()), entry.ExeFile.begin());
    // Ids are four times the 1-based position: the second process gets 8.
    entry.ProcessId = static_cast<std::uint32_t>(it->second * 4);
    return true;
}
}  // namespace

}  // namespace Tovra::Testing
