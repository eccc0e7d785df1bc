/*
 * Tests IdMap and IdSet, string-keyed containers that compare keys ignoring case. They keep
 * entries in first-insertion order and keep the spelling a key was first added with. Set replaces
 * a value in place and returns true only for a new key, while Add never replaces. Remove and
 * RemoveIf close the gaps they leave, and the lookup index must stay in step with the moved
 * entries. Mark and MarkedCount count how many entries present at the mark survive later removals.
 */
#include "tray/model/IdMap.h"

#include <gtest/gtest.h>

namespace Tovra::Tray {
namespace {

// Renders the entries in iteration order as "Key=Value", using each key's stored spelling, so a
// single comparison checks order, spelling and values together.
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
    // The value becomes 10, but the entry keeps its first spelling "mouse:A" and its first
    // position.
    EXPECT_FALSE(map.Set("MOUSE:a", 10));  // replaced in place
    EXPECT_FALSE(map.Add("mouse:b", 20));  // never replaces
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"mouse:A=10", "mouse:B=2", "mouse:C=3"}));

    EXPECT_TRUE(map.Remove("MOUSE:A"));
    EXPECT_FALSE(map.Remove("mouse:A"));
    // Every index after the removed entry still points at its own value.
    EXPECT_EQ(*map.Find("mouse:c"), 3);
    EXPECT_EQ(*map.Find("MOUSE:B"), 2);
    EXPECT_EQ(*map.FindKey("MOUSE:B"), "mouse:B");
    // A key added again after removal counts as new and goes to the end.
    map.Set("mouse:A", 4);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"mouse:B=2", "mouse:C=3", "mouse:A=4"}));
    EXPECT_EQ(*map.Find("mouse:a"), 4);
}

TEST(IdMap, RemovesManyEntriesInOnePassKeepingTheOrder) {
    IdMap<int> map;
    for (int i = 0; i < 20; ++i) map.Set("mouse:" + std::to_string(i), i);
    std::vector<int> seen;
    EXPECT_EQ(map.RemoveIf([&](const IdMap<int>::Entry& e) {
        seen.push_back(e.Value);
        // Only values with remainder 1 are kept: 1, 4, …, 19. That is 7 kept, so 13 are removed.
        return e.Value % 3 != 1;
    }), 13u);
    std::vector<int> inOrder(20);
    for (int i = 0; i < 20; ++i) inOrder[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(seen, inOrder) << "asked once per entry, in table order";
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"mouse:1=1", "mouse:4=4", "mouse:7=7", "mouse:10=10", "mouse:13=13",
                                                   "mouse:16=16", "mouse:19=19"}));
    // The index follows the entries that moved up, and the removed ones are gone from it.
    for (int i = 0; i < 20; ++i) {
        const int* found = map.Find("MOUSE:" + std::to_string(i));
        if (i % 3 == 1) {
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(*found, i);
        } else {
            EXPECT_FALSE(found) << i;
        }
    }
    EXPECT_TRUE(map.Set("mouse:0", 0));
    // A predicate that keeps everything removes nothing and leaves all 8 entries findable.
    EXPECT_EQ(map.RemoveIf([](const IdMap<int>::Entry&) { return false; }), 0u);
    EXPECT_EQ(map.size(), 8u);
    EXPECT_EQ(*map.Find("mouse:0"), 0);
}

// The entries present at the mark stay counted through every kind of removal, so whatever
// follows them is exactly what was added since.
TEST(IdMap, CountsTheEntriesKeptSinceTheMark) {
    IdMap<int> map;
    for (int i = 0; i < 4; ++i) map.Set("old:" + std::to_string(i), i);
    map.Mark();
    for (int i = 0; i < 3; ++i) map.Set("new:" + std::to_string(i), 10 + i);
    // Replacing an old key neither moves it nor adds to the marked count.
    EXPECT_FALSE(map.Set("OLD:3", 33)) << "replacing keeps the place";
    EXPECT_EQ(map.MarkedCount(), 4u);
    EXPECT_TRUE(map.Remove("old:1"));
    EXPECT_TRUE(map.Remove("new:0"));
    // Removing one old and one new entry lowers the count only for the old one, 4 → 3.
    EXPECT_EQ(map.MarkedCount(), 3u);
    EXPECT_EQ(map.RemoveIf([](const IdMap<int>::Entry& e) { return e.Key == "old:0" || e.Key == "new:2"; }), 2u);
    EXPECT_EQ(map.MarkedCount(), 2u);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"old:2=2", "old:3=33", "new:1=11"}));
    map.Mark();
    // Mark resets the count to the current size.
    EXPECT_EQ(map.MarkedCount(), 3u);
    map.Clear();
    EXPECT_EQ(map.MarkedCount(), 0u);
}

TEST(IdMap, SetsCompareIgnoringCase) {
    // IdSet follows the same rules: a differently-cased duplicate is rejected, and the first
    // spelling and order are kept.
    IdSet set{"a", "B"};
    EXPECT_FALSE(set.Add("A"));
    EXPECT_TRUE(set.Contains("b"));
    EXPECT_EQ(set.ToVector(), (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(set.Remove("A"));
    EXPECT_EQ(set.ToVector(), (std::vector<std::string>{"B"}));
}

}  // namespace
}  // namespace Tovra::Tray
