/*
 * Formats GUIDs as text, keeps the process-wide Native bindings behind a mutex, and carries out
 * OwnedHandle's deferred close. Close() only marks the handle as closing. The closer then runs at
 * once if no Lease is active, or else in the destructor of the last Lease. TakeCloseLocked lets
 * the closer run at most once.
 */
#include "core/Native.h"

#include <cstdio>

namespace Tovra::Core {

std::string FormatGuidLower(const NativeGuid& guid) {
    char text[40];
    // Produces 36 characters, so with the terminating NUL it fits the 40-byte buffer.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

namespace {
struct MachineSlot {
    std::mutex Mutex;
    std::shared_ptr<Native> Value;
};
// Never destroyed: abandoned work may still ask for the machine while the process exits.
MachineSlot& Machine() {
    static auto* slot = new MachineSlot();
    return *slot;
}
}  // namespace

std::shared_ptr<Native> MachineNative() {
    auto& slot = Machine();
    std::lock_guard lock(slot.Mutex);
    return slot.Value;
}

void SetMachineNative(std::shared_ptr<Native> native) {
    auto& slot = Machine();
    std::lock_guard lock(slot.Mutex);
    slot.Value = std::move(native);
}

void OwnedHandle::Close() noexcept {
    bool closeNow = false;
    {
        std::lock_guard lock(mutex_);
        closeRequested_ = true;
        // With leases still active this only records the request; the last Lease's destructor
        // performs the close.
        closeNow = users_ == 0 && TakeCloseLocked();
    }
    if (closeNow) closer_(value_);
}

bool OwnedHandle::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closeRequested_;
}

bool OwnedHandle::TakeCloseLocked() noexcept {
    // closed_ is set even for an invalid handle, so a later Close or lease end never calls the
    // closer.
    if (closed_) return false;
    closed_ = true;
    return IsValid() && closer_;
}

OwnedHandle::Lease::Lease(OwnedHandle& handle) : handle_(handle) {
    std::lock_guard lock(handle_.mutex_);
    // Checked and counted under the same lock Close uses, so no lease can begin after a close was
    // requested.
    if (handle_.closeRequested_) throw HandleClosedError();
    ++handle_.users_;
}

OwnedHandle::Lease::~Lease() {
    bool closeNow = false;
    {
        std::lock_guard lock(handle_.mutex_);
        closeNow = --handle_.users_ == 0 && handle_.closeRequested_ && handle_.TakeCloseLocked();
    }
    // Closed outside the lock: the closer may take locks of its own.
    if (closeNow) handle_.closer_(handle_.value_);
}

}  // namespace Tovra::Core
