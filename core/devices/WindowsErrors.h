#pragma once
#include <cstdint>
#include <string>

#include "core/Native.h"
#include "core/Transport.h"

// Windows error codes to the transport's one failure type: an issue kind that picks the link
// state shown, and a Chinese message "<operation>失败，<reason>（Win32 <code>）".
namespace Tovra::Core::WindowsErrors {

// Opening a serial port passes serial = true: there, access denied almost always means the
// maker's hub program holds the port, which the message says.
TransportException FromCode(const Native& native, std::int64_t code, const std::string& operation, bool serial = false);

// FromCode of the calling thread's last captured error. Call it on the thread that made the
// failing call, before any other captured binding runs there.
TransportException Last(const Native& native, const std::string& operation, bool serial = false);

}  // namespace Tovra::Core::WindowsErrors
