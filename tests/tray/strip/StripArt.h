#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tray/strip/TaskbarStripPixels.h"

// Pixel buffers of the strip as one character per pixel, so a golden reads like the glyph tables.
namespace Tovra::Tray::Testing {

struct ArtKey {
    std::map<std::uint32_t, char> Chars{{0u, '.'}};
    void Add(Color colour, char c) { Chars[colour.Premultiplied()] = c; }
};

// Unknown pixel values become '?', so a golden names every colour it expects.
inline std::vector<std::string> Art(const std::vector<std::uint32_t>& pixels, int width, const ArtKey& key) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < pixels.size(); i += static_cast<std::size_t>(width)) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const auto found = key.Chars.find(pixels[i + static_cast<std::size_t>(x)]);
            row += found == key.Chars.end() ? '?' : found->second;
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace Tovra::Tray::Testing
