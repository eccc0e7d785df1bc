/*
 * Checks the case-insensitive helpers in Text.h: map keys and ordering that ignore case, a
 * case-blind prefix test, and fixed-width uppercase hex formatting.
 */
#include <gtest/gtest.h>

#include <unordered_map>

#include "core/Text.h"

namespace Tovra::Core {
namespace {

TEST(IgnoreCase, MapsTreatIdsThatDifferInCaseAsOne) {
    std::unordered_map<std::string, int, IgnoreCaseHash, IgnoreCaseEqual> map;
    map["logitech-hidpp:ABC/1"] = 1;
    map["LOGITECH-HIDPP:abc/1"] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("Logitech-Hidpp:Abc/1"), 2);
    EXPECT_TRUE(IgnoreCaseLess{}("abc", "ABD"));
    EXPECT_FALSE(IgnoreCaseLess{}("ABC", "abc"));
    EXPECT_TRUE(StartsWithIgnoreCase("BTHENUM\\Dev_00", "bthenum\\DEV_"));
    // Hex4 pads to four uppercase digits and Hex2 to two, so 0x54C gives 054C and 0xA gives 0A.
    EXPECT_EQ(Hex4(0x54C), "054C");
    EXPECT_EQ(Hex2(0xA), "0A");
}

}  // namespace
}  // namespace Tovra::Core
