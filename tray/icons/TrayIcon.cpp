/*
 * Keeps one notification icon in step with its appearance, size and tooltip through ITrayShell.
 * Update decides whether a redraw is needed, sends Add or Modify, asks for version 4 right after
 * the first successful add, and only then swaps in the new image; Dispose deletes the icon and its
 * image. The cached appearance, size, tooltip, image and registered flag are what later Update
 * calls compare against, so they change only after the shell accepts a call.
 */
#include "core/Utf16Text.h"
#include "tray/icons/TrayIcon.h"

#include "tray/base/InvariantCase.h"

namespace Tovra::Tray {

TrayIcon::TrayIcon(ITrayShell& shell, std::uint32_t callbackMessage, std::uint32_t id)
    : shell_(shell), callbackMessage_(callbackMessage), id_(id) {}

TrayIcon::~TrayIcon() { Dispose(); }

std::u16string TrayIcon::TipUnits(const std::string& tooltip) {
    std::u16string units = Core::Utf8ToUtf16(tooltip);
    // The cut counts UTF-16 units, not UTF-8 bytes; a 200-character ASCII tooltip keeps its first
    // MaxTooltipUnits characters.
    if (units.size() > MaxTooltipUnits) units.resize(MaxTooltipUnits);
    return units;
}

void TrayIcon::Update(const IconAppearance& appearance, int size, const std::string& tooltip) {
    // A new drawing is needed when there is no image yet, no cached appearance, a different
    // appearance or a different size.
    const bool redraw = image_ == 0 || !appearance_ || *appearance_ != appearance || size_ != size;
    // Returns early only when the icon is registered with the same image and tooltip; an
    // unregistered icon is always sent, even with unchanged inputs.
    if (registered_ && !redraw && tooltip == tooltip_) return;

    const IconHandle image = redraw ? shell_.DrawIcon(size, appearance) : image_;
    // A new image belongs to us until it replaces the old one.
    struct NewImage {
        ITrayShell& Shell;
        IconHandle Handle;
        // Frees the handle still held when Update leaves, whether by early return or by exception;
        // Handle 0 means there is nothing to free.
        ~NewImage() {
            if (Handle != 0) Shell.DestroyIcon(Handle);
        }
    } pending{ shell_, redraw ? image : 0 };

    const bool wasRegistered = registered_;
    NotifyIconCall call{ .Command = registered_ ? NotifyCommand::Modify : NotifyCommand::Add,
                         .Id = id_,
                         .Flags = NIF_MESSAGE_CallbackMessage | NIF_TIP_Tooltip,
                         .CallbackMessage = callbackMessage_,
                         .Icon = image,
                         .Tip = TipUnits(tooltip) };
    // The image goes out when it changed or when the icon is being added; a tooltip-only Modify
    // leaves the shell's current image in place.
    if (redraw || !registered_) call.Flags |= NIF_ICON_Image;
    registered_ = shell_.Notify(call);
    // The version is set once, right after the Add that first registered the icon.
    if (registered_ && !wasRegistered) {
        if (!shell_.Notify({ .Command = NotifyCommand::SetVersion, .Id = id_, .Version = NotifyIconVersion4 })) {
            // Without version 4 the callback messages would arrive in the old layout: take it away again.
            shell_.Notify({ .Command = NotifyCommand::Delete, .Id = id_ });
            registered_ = false;
        }
    }
    if (!registered_) return;  // the new image, if any, is destroyed by the guard
    // The old image is destroyed only once the shell holds the new one; pending is cleared so the
    // guard leaves the new image alone.
    if (redraw) {
        if (image_ != 0) shell_.DestroyIcon(image_);
        image_ = image;
        pending.Handle = 0;
        appearance_ = appearance;
        size_ = size;
    }
    tooltip_ = tooltip;
}

std::optional<Bounds> TrayIcon::TryGetRect() const { return shell_.IconRect(id_); }

void TrayIcon::Dispose() noexcept {
    if (registered_) {
        shell_.Notify({ .Command = NotifyCommand::Delete, .Id = id_ });
        registered_ = false;
    }
    if (image_ != 0) {
        shell_.DestroyIcon(image_);
        image_ = 0;
    }
}

}  // namespace Tovra::Tray
