#include <cstdint>
#include <span>
#include <vector>

#include "core/adapters/receivers/DomesticMouseStatus.h"

using namespace Tovra::Core::Adapters;

// Every row's decoder and masking over any report: nothing is read outside the span (the Beken
// step included, which is also callable on its own), percentages stay in 0..100, and the masked
// copy never keeps more than the report held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> report(data, size);
    for (const auto& row : DomesticMouseStatus::Table()) {
        const auto status = row.Decode(report);
        if (status.Percentage && (*status.Percentage < 0 || *status.Percentage > 100)) __builtin_trap();
        if (!status.Valid && (status.Percentage || status.ModelName)) __builtin_trap();
        (void)row.DecodeBeken(report);
        std::vector<std::uint8_t> masked(size, 0);
        row.CopyDiagnosticFields(report, masked);
        for (std::size_t i = 0; i < size; ++i)
            if (masked[i] != 0 && masked[i] != data[i]) __builtin_trap();
    }
    (void)DomesticMouseStatus::IsEmptyFeatureBuffer(report);
    return 0;
}
