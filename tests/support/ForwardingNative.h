/*
 * Forwards every Core::Native binding to an inner Native and returns its result unchanged, so a
 * test subclass overrides only the few bindings it wants to alter and inherits plain forwarding
 * for the rest. The inner object is held by shared_ptr, so the test can keep its own reference to
 * it and configure or inspect it while the wrapper is in use. Out-parameters, buffers and handles
 * reach the inner call exactly as given, so the inner binding alone fills them and decides sizes
 * and errors. Subclasses reach the real binding through the protected inner_ to wrap a call rather
 * than replace it.
 */
#pragma once
#include <memory>

#include "core/Native.h"

// Passes every binding to another Native, so a test can change the behaviour of a few bindings
// of the real machine (or of a simulated one) and keep the rest.
namespace Tovra::Testing {

class ForwardingNative : public Core::Native {
public:
    // The constructor checks nothing, and every method dereferences inner_, so it must point to a
    // live Native for as long as the wrapper is called.
    explicit ForwardingNative(std::shared_ptr<Core::Native> inner) : inner_(std::move(inner)) {}

    // The error code comes from the inner Native, so an override that fails on its own without
    // calling inner_ leaves in place the error the inner binding last recorded.
    std::uint32_t LastError() const override { return inner_->LastError(); }
    std::optional<std::string> SystemMessage(std::uint32_t code) const override { return inner_->SystemMessage(code); }
    Core::DeviceInfoSet GetClassDevs(const Core::NativeGuid& g, std::uint32_t f) override { return inner_->GetClassDevs(g, f); }
    Core::DeviceInfoSet GetAllClassDevs(std::u16string_view e, std::uint32_t f) override {
        return inner_->GetAllClassDevs(e, f);
    }
    // Sets handed out by the forwarded GetClassDevs and GetAllClassDevs come from the inner Native
    // and are released by it here; an override that makes its own sets has to override this as
    // well.
    void DestroyDeviceInfoList(Core::DeviceInfoSet s) override { inner_->DestroyDeviceInfoList(s); }
    bool EnumInterfaces(Core::DeviceInfoSet s, const Core::NativeGuid& g, std::uint32_t i, Core::DeviceData& d) override {
        return inner_->EnumInterfaces(s, g, i, d);
    }
    bool EnumDevices(Core::DeviceInfoSet s, std::uint32_t i, Core::DeviceData& d) override {
        return inner_->EnumDevices(s, i, d);
    }
    // Both the buffer and the required size r pass through untouched, so whatever size the inner
    // binding writes into r reaches the caller and drives its next call.
    bool GetInterfaceDetail(Core::DeviceInfoSet s, Core::DeviceData& i, std::span<std::uint8_t> b, std::uint32_t& r,
                            Core::DeviceData* d) override {
        return inner_->GetInterfaceDetail(s, i, b, r, d);
    }
    bool GetRegistryProperty(Core::DeviceInfoSet s, Core::DeviceData& d, std::uint32_t p, std::uint32_t& t,
                             std::span<std::uint8_t> b, std::uint32_t& r) override {
        return inner_->GetRegistryProperty(s, d, p, t, b, r);
    }
    bool GetDeviceProperty(Core::DeviceInfoSet s, Core::DeviceData& d, const Core::DevicePropertyKey& k,
                           std::uint32_t& t, std::span<std::uint8_t> b, std::uint32_t& r) override {
        return inner_->GetDeviceProperty(s, d, k, t, b, r);
    }
    // The handle comes from the inner binding, and the unique_ptr moves its ownership to the
    // caller.
    std::unique_ptr<Core::OwnedHandle> OpenDeviceKey(Core::DeviceInfoSet s, Core::DeviceData& d, std::uint32_t scope,
                                                     std::uint32_t profile, std::uint32_t type,
                                                     std::uint32_t access) override {
        return inner_->OpenDeviceKey(s, d, scope, profile, type, access);
    }
    std::uint32_t GetRegistryValue(Core::OwnedHandle& k, std::u16string_view n, std::uint32_t f, std::uint32_t& t,
                                   std::span<std::uint8_t> b, std::uint32_t& s) override {
        return inner_->GetRegistryValue(k, n, f, t, b, s);
    }
    std::uint32_t GetDeviceId(std::uint32_t d, std::span<char16_t> b) override { return inner_->GetDeviceId(d, b); }
    std::uint32_t GetParent(std::uint32_t& p, std::uint32_t d) override { return inner_->GetParent(p, d); }
    std::uint32_t GetDevNodeStatus(std::uint32_t& s, std::uint32_t& p, std::uint32_t d) override {
        return inner_->GetDevNodeStatus(s, p, d);
    }
    Core::NativeGuid GetHidGuid() override { return inner_->GetHidGuid(); }
    bool GetHidAttributes(Core::OwnedHandle& f, Core::HidAttributes& a) override { return inner_->GetHidAttributes(f, a); }
    bool GetPreparsedData(Core::OwnedHandle& f, Core::PreparsedData& d) override { return inner_->GetPreparsedData(f, d); }
    // Pairs with GetPreparsedData: data obtained from the inner binding goes back to it here, so
    // overriding only one of the two mixes data from two sources.
    void FreePreparsedData(Core::PreparsedData d) override { inner_->FreePreparsedData(d); }
    std::uint32_t GetHidCaps(Core::PreparsedData d, Core::HidCaps& c) override { return inner_->GetHidCaps(d, c); }
    std::uint32_t InitializeReportForId(std::uint8_t t, std::uint8_t i, Core::PreparsedData d,
                                        std::span<std::uint8_t> r) override {
        return inner_->InitializeReportForId(t, i, d, r);
    }
    bool GetProductString(Core::OwnedHandle& f, std::span<char16_t> b, std::uint32_t l) override {
        return inner_->GetProductString(f, b, l);
    }
    bool SetFeature(Core::OwnedHandle& f, std::span<std::uint8_t> r) override { return inner_->SetFeature(f, r); }
    bool GetFeature(Core::OwnedHandle& f, std::span<std::uint8_t> r) override { return inner_->GetFeature(f, r); }
    std::unique_ptr<Core::OwnedHandle> CreateFileHandle(std::u16string_view p, std::uint32_t a, std::uint32_t s,
                                                        std::uint32_t c, std::uint32_t f) override {
        return inner_->CreateFileHandle(p, a, s, c, f);
    }
    // The shared handle is moved on rather than copied, so forwarding adds no reference of its
    // own.
    std::unique_ptr<Core::NativeIoChannel> BindIo(std::shared_ptr<Core::OwnedHandle> f) override {
        return inner_->BindIo(std::move(f));
    }
    bool GetCommState(Core::OwnedHandle& f, Core::SerialSettings& s) override { return inner_->GetCommState(f, s); }
    bool SetCommState(Core::OwnedHandle& f, const Core::SerialSettings& s) override { return inner_->SetCommState(f, s); }
    bool SetCommTimeouts(Core::OwnedHandle& f, const Core::SerialTimeouts& t) override {
        return inner_->SetCommTimeouts(f, t);
    }
    bool SetupComm(Core::OwnedHandle& f, std::uint32_t i, std::uint32_t o) override { return inner_->SetupComm(f, i, o); }
    bool ClearCommError(Core::OwnedHandle& f, std::uint32_t& e) override { return inner_->ClearCommError(f, e); }
    bool PurgeComm(Core::OwnedHandle& f, std::uint32_t p) override { return inner_->PurgeComm(f, p); }

    // The snapshot value, FirstProcess, NextProcess and CloseRawHandle all go to inner_, so an
    // override of one of them must agree with the others on what the snapshot value means.
    Core::NativeValue CreateToolhelp32Snapshot(std::uint32_t f, std::uint32_t p) override {
        return inner_->CreateToolhelp32Snapshot(f, p);
    }
    bool FirstProcess(Core::NativeValue s, Core::ProcessEntry& e) override { return inner_->FirstProcess(s, e); }
    bool NextProcess(Core::NativeValue s, Core::ProcessEntry& e) override { return inner_->NextProcess(s, e); }
    bool CloseRawHandle(Core::NativeValue h) override { return inner_->CloseRawHandle(h); }
    // ProcessNames goes straight to inner_ and does not pass through this object's snapshot
    // methods, so overriding those leaves the process names unchanged.
    std::optional<std::vector<std::string>> ProcessNames() override { return inner_->ProcessNames(); }

protected:
    std::shared_ptr<Core::Native> inner_;
};

}  // namespace Tovra::Testing
