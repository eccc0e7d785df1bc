#include "tray/model/IdMap.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

std::vector<std::string> Keys(const IdMap<int>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.Key + "=" + std::to_string(entry.Value));
    return keys;
}

TEST(IdMap, KeepsFirstInsertionOrderAndSpellingIgnoringCase) {
    IdMap<int> map;
    EXPECT_TRUE(map.Set("mouse:A", 1));
    EXPECT_TRUE(map.Set("mouse:B", 2));
    EXPECT_TRUE(map.Set("mouse:C", 3));
    EXPECT_FALSE(map.Set("MOUSE:a", 10));  // replaced in place
    EXPECT_FALSE(map.Add("mouse:b", 20));  // never replaces
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"mouse:A=10", "mouse:B=2", "mouse:C=3"}));

    EXPECT_TRUE(map.Remove("MOUSE:A"));
    EXPECT_FALSE(map.Remove("mouse:A"));
    // Every index after the removed entry still points at its own value.
    EXPECT_EQ(*map.Find("mouse:c"), 3);
    EXPECT_EQ(*map.Find("MOUSE:B"), 2);
    EXPECT_EQ(*map.FindKey("MOUSE:B"), "mouse:B");
    map.Set("mouse:A", 4);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"mouse:B=2", "mouse:C=3", "mouse:A=4"}));
    EXPECT_EQ(*map.Find("mouse:a"), 4);
}

TEST(IdMap, SetsCompareIgnoringCase) {
    IdSet set{"a", "B"};
    EXPECT_FALSE(set.Add("A"));
    EXPECT_TRUE(set.Contains("b"));
    EXPECT_EQ(set.ToVector(), (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(set.Remove("A"));
    EXPECT_EQ(set.ToVector(), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace Tovra::Tray
