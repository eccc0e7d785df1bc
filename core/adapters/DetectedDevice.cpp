/*
 * Answers capability questions about a detected device by checking at run time which interfaces
 * its adapter object implements, and prints the device for logs.
 */
#include "core/adapters/DetectedDevice.h"

#include <typeinfo>

#include "core/adapters/TypeName.h"

namespace Tovra::Core::Adapters {

bool DetectedDevice::IsMultiDevice() const noexcept {
    // A null adapter gives false, since dynamic_cast of a null pointer yields null.
    return dynamic_cast<const IMultiDeviceAdapter*>(Adapter.get()) != nullptr;
}

PresenceProbeKind DetectedDevice::PresenceKind() const {
    const auto* presence = dynamic_cast<const IPresenceAdapter*>(Adapter.get());
    return presence ? presence->PresenceKind() : PresenceProbeKind::FullPollOnly;
}

namespace {
// Prints "null" when there is no adapter instead of dereferencing it.
std::string TypeName(const IDeviceAdapter* adapter) { return adapter ? ShortTypeName(typeid(*adapter)) : "null"; }
}  // namespace

std::string ToString(const DetectedDevice& detected) {
    return "DetectedDevice { Adapter = " + TypeName(detected.Adapter.get()) + ", Target = " + ToString(detected.Target) +
           ", IsMultiDevice = " + (detected.IsMultiDevice() ? "True" : "False") +
           ", PresenceKind = " + std::string(Core::ToString(detected.PresenceKind())) + " }";
}

}  // namespace Tovra::Core::Adapters
