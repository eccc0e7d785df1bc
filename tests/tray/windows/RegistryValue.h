/*
 * Scoped guard for one value under HKEY_CURRENT_USER: the constructor snapshots the value's type
 * and bytes when it exists, the setters overwrite it, and the destructor writes the snapshot back
 * or deletes the value when there was none. Copying is disabled, so the restore happens once.
 */
#pragma once
#include <windows.h>

#include <optional>
#include <vector>

namespace Tovra::Tray::Testing {

// Sets a per-user registry value for one test and puts back what was there (or removes it when
// there was nothing).
class RegistryValue {
public:
    RegistryValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
        DWORD size = 0;
        // The first call asks only for the size; the second fills a buffer of exactly that size.
        if (RegGetValueW(HKEY_CURRENT_USER, key_, name_, RRF_RT_ANY, &type_, nullptr, &size) == ERROR_SUCCESS) {
            saved_.emplace(size);
            RegGetValueW(HKEY_CURRENT_USER, key_, name_, RRF_RT_ANY, &type_, saved_->data(), &size);
        }
    }
    // Snapshot first, then set, so the destructor restores the value from before the test.
    RegistryValue(const wchar_t* key, const wchar_t* name, DWORD value) : RegistryValue(key, name) { Dword(value); }
    ~RegistryValue() {
        if (saved_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, type_, saved_->data(), static_cast<DWORD>(saved_->size()));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
        }
    }
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    void Dword(DWORD value) { RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &value, sizeof value); }
    void Bytes(const std::vector<BYTE>& value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
    }
    void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_); }

private:
    const wchar_t* key_;
    const wchar_t* name_;
    DWORD type_ = 0;
    std::optional<std::vector<BYTE>> saved_;
};

}  // namespace Tovra::Tray::Testing
