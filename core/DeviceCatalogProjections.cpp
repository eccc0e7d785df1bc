#include "core/DeviceCatalogProjections.h"

// The model tables arrive with the default adapter set; until a table exists its section is empty.
namespace Tovra::Core::CatalogProjections {

std::vector<DeviceCatalogEntry> ReceiverListA() { return {}; }
std::vector<DeviceCatalogEntry> MchoseMice() { return {}; }
std::vector<DeviceCatalogEntry> DomesticMice() { return {}; }
std::vector<DeviceCatalogEntry> RazerFeatureModels() { return {}; }
std::vector<DeviceCatalogEntry> AsusKeyboards() { return {}; }
std::vector<DeviceCatalogEntry> AsusMice() { return {}; }
std::vector<DeviceCatalogEntry> AsusHeadsets() { return {}; }
std::vector<DeviceCatalogEntry> ReceiverListB() { return {}; }
std::vector<DeviceCatalogEntry> SteelSeriesModels() { return {}; }
std::vector<DeviceCatalogEntry> HyperXModels() { return {}; }
std::vector<DeviceCatalogEntry> CorsairModels() { return {}; }
std::vector<DeviceCatalogEntry> SplitCompxModels() { return {}; }
std::vector<DeviceCatalogEntry> ExtendedPeripheralModels() { return {}; }

}  // namespace Tovra::Core::CatalogProjections
