#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "tray/base/PlatformErrors.h"

// The Windows calls of the diagnostic commands, behind one seam: the product implements it in
// tray/windows, tests with a fake that records the calls.
namespace Tovra::Tray {

class IDiagnosticsDesktop {
public:
    virtual ~IDiagnosticsDesktop() = default;
    // Starts Notepad from the system directory on the file, without the shell and without waiting
    // for it. Throws DesktopCallError when it cannot be started.
    virtual void StartEditor(const std::string& file) = 0;
    // Puts the text on the clipboard; false when the clipboard refuses (another program holds it).
    virtual bool SetClipboardText(const std::string& text) = 0;
    // Opens the address in the user's default browser. Throws DesktopCallError.
    virtual void OpenInBrowser(const std::string& url) = 0;
};

}  // namespace Tovra::Tray
