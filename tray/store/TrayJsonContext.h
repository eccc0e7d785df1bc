#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tray/base/LocalTimeZone.h"
#include "tray/records/TraySettings.h"
#include "tray/records/TrayState.h"
#include "tray/store/JsonDocument.h"
#include "tray/store/JsonWriter.h"

// The codec of "config.json" and "state.json". Stateless; safe from any thread.
//
// Writing gives the file's exact bytes; equal records give identical bytes. Reading is strict
// (see ParseJson) and maps members by exact key: an unknown member is skipped, a repeated one
// replaces the earlier value, an absent one reads as the zero of its type, as none, or as an
// empty collection. A null inside a map or list of texts reads as "", a null inside a map or list
// of records drops that entry (it holds nothing to restore). Timestamps without an offset are
// local times of the given zone.
namespace Tovra::Tray::TrayJsonContext {

std::string WriteSettings(const TraySettings& settings);
// none: the file holds the literal null. Throws JsonParseError for anything else that is not a
// settings object. A UTF-8 byte-order mark at the start is skipped.
std::optional<TraySettings> ReadSettings(std::string_view bytes, const ILocalTimeZone& zone = SystemTimeZone());

// Throws JsonWriteError, writing nothing, when a real is not finite or a timestamp cannot be shown.
std::string WriteState(const TrayState& state);
// As ReadSettings, except that a byte-order mark is a parse failure.
std::optional<TrayState> ReadState(std::string_view bytes, const ILocalTimeZone& zone = SystemTimeZone());

// ISO 8601 extended form: a date alone, or a date, T, hours and minutes with optional seconds and
// fraction, and an optional offset (Z or +hh:mm / -hh:mm). none when the text is not one.
std::optional<Core::DateTimeOffset> ParseTimestamp(std::string_view text, const ILocalTimeZone& zone);
// 0001-01-01T00:00:00+00:00: what an absent timestamp reads as.
Core::DateTimeOffset ZeroTimestamp();

}  // namespace Tovra::Tray::TrayJsonContext
