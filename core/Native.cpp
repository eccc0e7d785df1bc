#include "core/Native.h"

#include <cstdio>

namespace Tovra::Core {

std::string FormatGuidLower(const NativeGuid& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

void OwnedHandle::Close() noexcept {
    std::lock_guard lock(mutex_);
    closeRequested_ = true;
    if (users_ == 0) CloseNowLocked();
}

bool OwnedHandle::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closeRequested_;
}

void OwnedHandle::CloseNowLocked() noexcept {
    if (closed_) return;
    closed_ = true;
    if (IsValid() && closer_) closer_(value_);
}

OwnedHandle::Lease::Lease(OwnedHandle& handle) : handle_(handle) {
    std::lock_guard lock(handle_.mutex_);
    if (handle_.closeRequested_) throw HandleClosedError();
    ++handle_.users_;
}

OwnedHandle::Lease::~Lease() {
    std::lock_guard lock(handle_.mutex_);
    if (--handle_.users_ == 0 && handle_.closeRequested_) handle_.CloseNowLocked();
}

}  // namespace Tovra::Core
