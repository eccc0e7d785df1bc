#pragma once
#include <unknwn.h>

#include <utility>

namespace Tovra::Tray::Windows {

// Releases a COM object when not empty (Graphics.Release).
inline void Release(IUnknown* object) noexcept {
    if (object != nullptr) object->Release();
}

// One owner of one COM reference.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }

    T* Get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** Put() noexcept {
        Reset();
        return &ptr_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    void Reset() noexcept { Release(std::exchange(ptr_, nullptr)); }

private:
    T* ptr_ = nullptr;
};

}  // namespace Tovra::Tray::Windows
