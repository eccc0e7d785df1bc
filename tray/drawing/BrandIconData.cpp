/*
 * Builds the vector marks for device brands once and shares them. Unknown makers get a wireless
 * symbol made of a dot and four arc bands, Bluetooth gets a fixed outline, and the other makers
 * get block-letter monograms whose cells are traced into outlines. Icons() fills a static table on
 * first use, indexed by the integer value of DeviceBrand, and Get sends out-of-range values to the
 * default. Coordinates are rounded to int16 design units, and letter outlines rely on even-odd
 * filling for their holes.
 */
#include "tray/drawing/BrandIconData.h"

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>
#include <utility>

namespace Tovra::Tray {

namespace {

using Polygon = std::vector<std::int16_t>;

// Rounds to the nearest integer. Design coordinates stay inside the 3200-unit square, well within
// int16.
std::int16_t Unit(double value) { return static_cast<std::int16_t>(std::lround(value)); }

void AddPoint(Polygon& polygon, double x, double y) {
    polygon.push_back(Unit(x));
    polygon.push_back(Unit(y));
}

// The wireless symbol of devices without a known maker: a dot and two radio waves on each side.
BrandIcon DefaultIcon() {
    constexpr double Cx = 1600, Cy = 1600;
    constexpr double Degree = std::numbers::pi / 180;
    BrandIcon icon;
    Polygon dot;
    // Twenty points on a circle of radius 220 round the centre stand in for the dot.
    for (int i = 0; i < 20; ++i) {
        const double a = i * 2 * std::numbers::pi / 20;
        AddPoint(dot, Cx + 220 * std::cos(a), Cy + 220 * std::sin(a));
    }
    icon.Polygons.push_back(std::move(dot));
    // 36 points a band: 14 along the outer arc, 4 round the far end, 14 back along the inner arc,
    // 4 round the near end.
    auto band = [&](double inner, double outer, double centre) {
        Polygon polygon;
        // Each band spans 88 degrees, 44 on either side of its centre direction. Centre pi points
        // left and 0 points right.
        const double from = centre - 44 * Degree, to = centre + 44 * Degree;
        // Each cap is a semicircle whose diameter is the band's width, centred on the mid radius.
        // For band(420, 620), capRadius is 100 and middle is 520.
        const double capRadius = (outer - inner) / 2, middle = (outer + inner) / 2;
        // Half a circle round the band's end, from one arc to the other, bulging away from the band.
        auto cap = [&](double at, double startPhase) {
            const double x = Cx + middle * std::cos(at), y = Cy + middle * std::sin(at);
            // k runs 1 to 4 in steps of pi/5, giving only the interior points of the half circle.
            // The steps k = 0 and k = 5 would land exactly on the outer and inner arc ends, which
            // the arc loops already add.
            for (int k = 1; k <= 4; ++k) {
                const double a = at + startPhase + k * std::numbers::pi / 5;
                AddPoint(polygon, x + capRadius * std::cos(a), y + capRadius * std::sin(a));
            }
        };
        // i / 13 runs from 0 to 1 over 14 points, so both ends of the arc are included.
        for (int i = 0; i < 14; ++i) {
            const double a = from + (to - from) * i / 13;
            AddPoint(polygon, Cx + outer * std::cos(a), Cy + outer * std::sin(a));
        }
        cap(to, 0);
        for (int i = 0; i < 14; ++i) {
            const double a = to - (to - from) * i / 13;
            AddPoint(polygon, Cx + inner * std::cos(a), Cy + inner * std::sin(a));
        }
        cap(from, std::numbers::pi);
        return polygon;
    };
    // The left side comes first, then the right, and each side gets the inner wave before the
    // outer one.
    for (double centre : { std::numbers::pi, 0.0 }) {
        icon.Polygons.push_back(band(420, 620, centre));
        icon.Polygons.push_back(band(780, 980, centre));
    }
    return icon;
}

BrandIcon BluetoothIcon() {
    return BrandIcon{ .Polygons = { { 1525, 600, 2127, 1202, 1729, 1600, 2127, 1998, 1525, 2600, 1525, 1806, 1193, 2137,
                                      1073, 2017, 1489, 1600, 1073, 1183, 1193, 1063, 1525, 1394 },
                                    { 1694, 1011, 1694, 1396, 1886, 1204 },
                                    { 1694, 1804, 1694, 2189, 1886, 1996 } },
                      .Alternate = true };
}

// Block letters of 5 × 7 cells, each one 4-connected piece so that its outline is one polygon
// (plus one hole for A, D, O, P and R).
constexpr int LetterColumns = 5, LetterRows = 7;
// Built on the first call and kept for the program's life. Monogram's at() throws
// std::out_of_range for a letter that is not in the map.
const std::map<char, std::array<std::string_view, LetterRows>>& Letters() {
    static const std::map<char, std::array<std::string_view, LetterRows>> letters{
        { 'A', { "#####", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
        { 'C', { "#####", "#....", "#....", "#....", "#....", "#....", "#####" } },
        { 'D', { "####.", "#..##", "#...#", "#...#", "#...#", "#..##", "####." } },
        { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####" } },
        { 'F', { "#####", "#....", "#....", "####.", "#....", "#....", "#...." } },
        { 'G', { "#####", "#....", "#....", "#..##", "#...#", "#...#", "#####" } },
        { 'H', { "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
        { 'I', { ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###." } },
        { 'J', { "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", "####." } },
        { 'K', { "#...#", "#..##", "#.##.", "###..", "#.##.", "#..##", "#...#" } },
        { 'L', { "#....", "#....", "#....", "#....", "#....", "#....", "#####" } },
        { 'M', { "#...#", "##.##", "#####", "#.#.#", "#...#", "#...#", "#...#" } },
        { 'O', { "#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####" } },
        { 'P', { "#####", "#...#", "#...#", "#####", "#....", "#....", "#...." } },
        { 'R', { "#####", "#...#", "#...#", "#####", "#.##.", "#..##", "#...#" } },
        { 'S', { "#####", "#....", "#....", "#####", "....#", "....#", "#####" } },
        { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.." } },
        { 'U', { "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####" } },
        { 'V', { "#...#", "#...#", "#...#", "##.##", ".#.#.", ".###.", "..#.." } },
        { 'W', { "#...#", "#...#", "#...#", "#.#.#", "#####", "##.##", "#...#" } },
        { 'X', { "#...#", "##.##", ".###.", "..#..", ".###.", "##.##", "#...#" } },
        { 'Z', { "#####", "...##", "..##.", ".##..", "##...", "#....", "#####" } },
    };
    return letters;
}

// The outline of the filled cells as closed polygons: every cell edge with a filled cell on one
// side only, chained into loops and with straight runs merged. Filled with the even-odd rule the
// loops inside others are the holes.
std::vector<Polygon> Outline(const std::vector<std::string>& cells, double originX, double originY, double cell) {
    const int rows = static_cast<int>(cells.size());
    // The width is taken from the first row, and Monogram makes all rows the same length.
    const int columns = rows == 0 ? 0 : static_cast<int>(cells[0].size());
    // Cells outside the grid count as empty, so filled cells on the border still get their outer
    // edges.
    auto filled = [&](int x, int y) { return x >= 0 && y >= 0 && y < rows && x < columns && cells[y][x] == '#'; };
    // Edges run clockwise round each filled cell (y down), keyed by their start corner.
    std::multimap<std::pair<int, int>, std::pair<int, int>> edges;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            if (!filled(x, y)) continue;
            // An edge is kept only where the neighbour is empty, so edges shared by two filled
            // cells vanish. A lone cell at (0,0) gives the loop (0,0)→(1,0)→(1,1)→(0,1)→(0,0).
            if (!filled(x, y - 1)) edges.insert({ { x, y }, { x + 1, y } });
            if (!filled(x + 1, y)) edges.insert({ { x + 1, y }, { x + 1, y + 1 } });
            if (!filled(x, y + 1)) edges.insert({ { x + 1, y + 1 }, { x, y + 1 } });
            if (!filled(x - 1, y)) edges.insert({ { x, y + 1 }, { x, y } });
        }
    }
    std::vector<Polygon> polygons;
    while (!edges.empty()) {
        std::vector<std::pair<int, int>> loop;
        // Each loop starts at the smallest remaining corner and follows edges by their end corner.
        // Every corner has as many edges in as out, so the walk can only stop back at its start.
        auto edge = edges.begin();
        const auto start = edge->first;
        for (;;) {
            loop.push_back(edge->first);
            const auto next = edge->second;
            edges.erase(edge);
            if (next == start) break;
            edge = edges.find(next);
            if (edge == edges.end()) break;
        }
        Polygon polygon;
        const std::size_t n = loop.size();
        // Corners where the direction does not change are dropped. A three-cell top edge through
        // (0,0), (1,0), (2,0), (3,0) keeps only (0,0) and (3,0).
        for (std::size_t i = 0; i < n; ++i) {
            const auto& previous = loop[(i + n - 1) % n];
            const auto& here = loop[i];
            const auto& following = loop[(i + 1) % n];
            const bool straight = (previous.first == here.first && here.first == following.first) ||
                                  (previous.second == here.second && here.second == following.second);
            if (!straight) AddPoint(polygon, originX + here.first * cell, originY + here.second * cell);
        }
        // Fewer than three points (six values) make no polygon, so the loop is dropped.
        if (polygon.size() >= 6) polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// One or two block letters centred in the square.
BrandIcon Monogram(std::string_view text) {
    // Letters sit one empty column apart. Two letters make 5+1+5 = 11 columns, 2420 units wide,
    // and 7 rows make 1540 units high. The origin is therefore (1600-1210, 1600-770) = (390, 830),
    // and a single letter starts at x = 1050.
    constexpr double Cell = 220;
    std::vector<std::string> cells(LetterRows);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& rows = Letters().at(text[i]);
        for (int y = 0; y < LetterRows; ++y) {
            if (i > 0) cells[y] += '.';
            cells[y] += rows[y];
        }
    }
    const double width = static_cast<double>(cells[0].size()) * Cell, height = LetterRows * Cell;
    const double half = BrandIconData::DesignSize / 2.0;
    return BrandIcon{ .Polygons = Outline(cells, half - width / 2, half - height / 2, Cell), .Alternate = true };
}

// The monogram of each maker, in DeviceBrand order from Razer (2) on.
constexpr std::array<std::string_view, 36> Monograms{
    "R",  "RG", "TF", "GW", "L",  "G",  "A",  "IZ", "SS", "X",  "C",  "F",  "P",  "H",  "GL", "EG", "CG", "RD",
    "AZ", "K",  "AK", "VX", "VG", "SX", "LZ", "WL", "MC", "DR", "AJ", "EW", "AU", "AS", "DX", "IP", "RP", "IC" };

struct Table {
    BrandIcon Default;
    std::array<BrandIcon, DeviceBrandCount> ByBrand;
};

const Table& Icons() {
    static const Table table = [] {
        Table t{ .Default = DefaultIcon(), .ByBrand = {} };
        t.ByBrand[static_cast<int>(DeviceBrand::Bluetooth)] = BluetoothIcon();
        // Monogram i goes to slot i + 2. Slot 0 is never read, because Get answers values below 1
        // with the default.
        for (std::size_t i = 0; i < Monograms.size(); ++i) t.ByBrand[i + 2] = Monogram(Monograms[i]);
        return t;
    }();
    return table;
}

}  // namespace

const BrandIcon& BrandIconData::Get(DeviceBrand brand) {
    const auto value = static_cast<int>(brand);
    // Only values in [1, DeviceBrandCount) index the table; all others get the wireless symbol.
    if (value < 1 || value >= DeviceBrandCount) return Icons().Default;
    return Icons().ByBrand[static_cast<std::size_t>(value)];
}

}  // namespace Tovra::Tray
