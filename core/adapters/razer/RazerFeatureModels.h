/*
 * Lists, as a constexpr table, each vendor-0x1532 mouse and keyboard product id that is queried
 * through the 91-byte feature buffer. Each row carries what a request and its reply need: the
 * interface, the transaction id, whether the charging query may be sent, the connection and the
 * settle time. RazerFeatureProtocol::Find looks rows up by binary search. A static_assert in the
 * protocol source refuses to compile unless Pid strictly rises down the table. Rows are plain
 * values with no shared state, and ToString renders one as text.
 */
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Enums.h"

// Razer mice and keyboards that answer the 90-byte feature report (vendor 0x1532). One row per
// USB product id, ascending: the receiver and the cable id of one device are separate rows and
// may differ in interface and transaction id (the BlackWidow V3 Pro answers 0x3F on its cable and
// 0x9F through its receiver), so never fold rows by model name.
namespace Tovra::Core::Adapters {

// One row of the table. A default-built model has Pid 0, which sorts below every row, so Find
// never returns one for it.
struct RazerFeatureModel {
    // This is the key Find searches with std::lower_bound. For example, Find(0x007B) stops on that
    // row and returns it. Find(0x007E) stops on 0x0080, and because the Pids differ it returns
    // nullptr. Two rows with one Pid would fail the static_assert.
    std::uint16_t Pid = 0;
    // Not unique: a cable row and a receiver row share one, and one name sits on four product ids
    // (0x00B6, 0x00B7, 0x00C2, 0x00C3), so a name never identifies a row.
    std::string_view Name{};  // without the maker's name
    // Every row from 0x0258 on is a Keyboard, and every earlier row is a Mouse.
    DeviceKind Kind = DeviceKind::Mouse;
    // The feature collection's USB interface; 0 also admits a collection whose interface is unknown.
    std::uint8_t InterfaceNumber = 0;
    // Written into every request; a reply with another id answers some other program.
    std::uint8_t TransactionId = 0;
    // On a row where this is false, Encode throws ArgumentOutOfRangeError ("query") for the
    // charging query, so only the level query 07:80 can be built. All three 400 ms rows are such
    // rows.
    bool HasCharging = false;  // answers the charging query 07:84
    // Only Receiver and UsbCable appear in the table.
    DeviceConnection Connection = DeviceConnection::Receiver;
    // Wait between writing a request and reading its reply. The slow rows need 400 ms before
    // their receivers have the answer ready.
    std::int32_t SettleMs = 60;

    // The defaulted comparison checks every field, and Name by its characters rather than its
    // pointer. So two rows that differ only in SettleMs compare unequal.
    bool operator==(const RazerFeatureModel&) const = default;
};

// "RazerFeatureModel { Pid = 31, Name = Naga Epic, Kind = Mouse, ... }".
std::string ToString(const RazerFeatureModel& model);

namespace RazerFeatureTable {
using M = RazerFeatureModel;
// Initializers are positional in member order: Pid, Name, Kind, InterfaceNumber, TransactionId,
// HasCharging, Connection, SettleMs. InterfaceNumber and TransactionId are both uint8_t, so
// reordering those two members would still compile while swapping every row's values. CTAD sizes
// the array from the list, so adding a row needs no count, only the right place in Pid order.
// Keyboard rows use interface 2 or 3, and mouse rows use 0 except 0x00E2, 0x00E3, 0x00E5 and
// 0x00E6 at 3. Transaction id 0x9F appears only on keyboard Receiver rows.
inline constexpr std::array Rows{
    M{0x001F, "Naga Epic", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x0024, "Mamba 2012", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x0025, "Mamba 2012", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::Receiver, 60},
    M{0x0032, "Ouroboros", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x003E, "Naga Epic Chroma", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x003F, "Naga Epic Chroma", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::Receiver, 60},
    M{0x0044, "Mamba Chroma", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x0045, "Mamba Chroma", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::Receiver, 60},
    M{0x0059, "Lancehead", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::UsbCable, 60},
    M{0x005A, "Lancehead", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::Receiver, 60},
    M{0x0062, "Atheris", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 400},
    M{0x006F, "Lancehead Wireless", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x0070, "Lancehead Wireless", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x0072, "Mamba Wireless", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::Receiver, 60},
    M{0x0073, "Mamba Wireless", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::UsbCable, 60},
    M{0x0077, "Pro Click", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x007A, "Viper Ultimate", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::UsbCable, 60},
    M{0x007B, "Viper Ultimate", DeviceKind::Mouse, 0, 0xFF, true, DeviceConnection::Receiver, 60},
    M{0x007C, "DeathAdder V2 Pro", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::UsbCable, 60},
    M{0x007D, "DeathAdder V2 Pro", DeviceKind::Mouse, 0, 0x3F, true, DeviceConnection::Receiver, 60},
    M{0x0080, "Pro Click", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x0083, "Basilisk X HyperSpeed", DeviceKind::Mouse, 0, 0xFF, false, DeviceConnection::Receiver, 60},
    M{0x0086, "Basilisk Ultimate", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x0088, "Basilisk Ultimate", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x008F, "Naga Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x0090, "Naga Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x0094, "Orochi V2", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 400},
    M{0x009A, "Pro Click Mini", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x009C, "DeathAdder V2 X HyperSpeed", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 60},
    M{0x009E, "Viper Mini Signature Edition", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x009F, "Viper Mini Signature Edition", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00A5, "Viper V2 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00A6, "Viper V2 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00A7, "Naga V2 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00A8, "Naga V2 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00AA, "Basilisk V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00AB, "Basilisk V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00AF, "Cobra Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00B0, "Cobra Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00B3, "HyperPolling Wireless Dongle", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00B4, "Naga V2 HyperSpeed", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 60},
    M{0x00B6, "DeathAdder V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00B7, "DeathAdder V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00B8, "Viper V3 HyperSpeed", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 60},
    M{0x00B9, "Basilisk V3 X HyperSpeed", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 60},
    M{0x00BE, "DeathAdder V4 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00BF, "DeathAdder V4 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00C0, "Viper V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00C1, "Viper V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00C2, "DeathAdder V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00C3, "DeathAdder V3 Pro", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00C4, "DeathAdder V3 HyperSpeed", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00C5, "DeathAdder V3 HyperSpeed", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00C7, "Pro Click V2 Vertical Edition", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00C8, "Pro Click V2 Vertical Edition", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00CC, "Basilisk V3 Pro 35K", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00CD, "Basilisk V3 Pro 35K", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00D0, "Pro Click V2", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00D1, "Pro Click V2", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00D3, "Basilisk Mobile", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::UsbCable, 60},
    M{0x00D4, "Basilisk Mobile", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 60},
    M{0x00D6, "Basilisk V3 Pro 35K Phantom Green", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00D7, "Basilisk V3 Pro 35K Phantom Green", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00DA, "Cobra HyperSpeed", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00DB, "Cobra HyperSpeed", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00DE, "Viper V3 Pro SE", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00DF, "Viper V3 Pro SE", DeviceKind::Mouse, 0, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00E0, "Orochi V2 (2026)", DeviceKind::Mouse, 0, 0x1F, false, DeviceConnection::Receiver, 400},
    M{0x00E2, "Basilisk V4 Pro", DeviceKind::Mouse, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00E3, "Basilisk V4 Pro", DeviceKind::Mouse, 3, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x00E5, "Viper V4 Pro", DeviceKind::Mouse, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x00E6, "Viper V4 Pro", DeviceKind::Mouse, 3, 0x1F, true, DeviceConnection::Receiver, 60},
    M{0x0258, "BlackWidow V3 Mini HyperSpeed", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x025A, "BlackWidow V3 Pro", DeviceKind::Keyboard, 2, 0x3F, true, DeviceConnection::UsbCable, 60},
    M{0x025C, "BlackWidow V3 Pro", DeviceKind::Keyboard, 2, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x0271, "BlackWidow V3 Mini HyperSpeed", DeviceKind::Keyboard, 3, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x0290, "DeathStalker V2 Pro", DeviceKind::Keyboard, 2, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x0292, "DeathStalker V2 Pro", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x0296, "DeathStalker V2 Pro TKL", DeviceKind::Keyboard, 2, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x0298, "DeathStalker V2 Pro TKL", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x02B9, "BlackWidow V4 Mini HyperSpeed", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x02BA, "BlackWidow V4 Mini HyperSpeed", DeviceKind::Keyboard, 3, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x02CD, "Joro", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x02D2, "BlackWidow V4 Low-profile Tenkeyless HyperSpeed", DeviceKind::Keyboard, 2, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x02D4, "BlackWidow V4 Low-profile Tenkeyless HyperSpeed", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
    M{0x02D5, "BlackWidow V4 Tenkeyless HyperSpeed", DeviceKind::Keyboard, 2, 0x9F, true, DeviceConnection::Receiver, 60},
    M{0x02D7, "BlackWidow V4 Tenkeyless HyperSpeed", DeviceKind::Keyboard, 3, 0x1F, true, DeviceConnection::UsbCable, 60},
};
}  // namespace RazerFeatureTable

}  // namespace Tovra::Core::Adapters
