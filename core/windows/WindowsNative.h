#pragma once
#include <memory>

#include "core/Native.h"

// The device bindings over the real Windows functions. Process-wide and stateless apart from the
// resolved entry points and each thread's captured last error.
namespace Tovra::Core::Windows {

// The one instance the transport, discovery and the Bluetooth scan share.
std::shared_ptr<Native> WindowsNative();

}  // namespace Tovra::Core::Windows
