#pragma once
#include <vector>

#include "core/DeviceCatalog.h"

// The catalog rows that come from the adapters' model tables, one function per source table, each
// in its table's order. DeviceCatalog places them between its written rows; their positions
// decide which row of a duplicated pair the lookups keep, so the build calls them in a fixed order.
namespace Tovra::Core::CatalogProjections {

std::vector<DeviceCatalogEntry> ReceiverListA();        // receiver-family list A
std::vector<DeviceCatalogEntry> MchoseMice();           // MCHOSE mouse entries, unchanged
std::vector<DeviceCatalogEntry> DomesticMice();         // self-reporting mice, unchanged
std::vector<DeviceCatalogEntry> RazerFeatureModels();   // Razer feature-report models
std::vector<DeviceCatalogEntry> AsusKeyboards();
std::vector<DeviceCatalogEntry> AsusMice();
std::vector<DeviceCatalogEntry> AsusHeadsets();
std::vector<DeviceCatalogEntry> ReceiverListB();        // receiver-family list B
std::vector<DeviceCatalogEntry> SteelSeriesModels();
std::vector<DeviceCatalogEntry> HyperXModels();
std::vector<DeviceCatalogEntry> CorsairModels();
std::vector<DeviceCatalogEntry> SplitCompxModels();
std::vector<DeviceCatalogEntry> ExtendedPeripheralModels();

}  // namespace Tovra::Core::CatalogProjections
