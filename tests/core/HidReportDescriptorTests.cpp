/*
 * Tests for checking report ids against a collection's descriptor through a probe that returns a
 * parser status per id. They cover listing declared ids, turning unexpected statuses into errors,
 * and Require, which tells an undeclared id apart from a collection whose declared ids changed
 * since enumeration, plus the filters that choose which collections to probe.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/HidReportDescriptor.h"
#include "core/Transport.h"

namespace Tovra::Core {
namespace {

using namespace HidReportDescriptor;

// The probe reports success for ids in the set and report-does-not-exist for all others.
Probe Declaring(std::set<int> ids) {
    return [ids](std::uint8_t id) { return ids.contains(id) ? StatusSuccess : StatusReportDoesNotExist; };
}

TEST(HidReportDescriptor, ListsDeclaredIds) {
    // No declared id, or only id 0, lists as 00(raw). Any status other than these two makes the
    // list unknown.
    EXPECT_EQ(ListIds(Declaring({0})), "00(raw)");  // the parser accepts id 0 on collections without ids
    EXPECT_EQ(ListIds(Declaring({})), "00(raw)");
    EXPECT_EQ(ListIds(Declaring({1, 2, 16})), "01,02,10");
    EXPECT_EQ(ListIds([](std::uint8_t id) { return id == 7 ? 0xC0110001u : StatusReportDoesNotExist; }), std::nullopt);
}

TEST(HidReportDescriptor, OtherParserStatusFailsTheCheck) {
    try {
        IsDeclared(1, 0x0C, 0xC0110001u);
        FAIL();
    } catch (const TransportException& e) {
        EXPECT_EQ(e.Issue(), ReadIssue::IoError);
        EXPECT_STREQ(e.what(), "校验 HID 报告 ID 0C 失败（类型 1，0xC0110001）");
    }
}

TEST(HidReportDescriptor, RequireTellsChangedCollectionsFromUndeclaredIds) {
    // Require returns true for a declared id, and false for id 0 when no id is declared. Otherwise
    // the list recorded at enumeration decides the error: an id absent from that list gives
    // IoError, and an id present in it but now undeclared gives Disconnected.
    EXPECT_TRUE(Require(0, 3, "03", Declaring({3})));
    EXPECT_FALSE(Require(0, 0, std::nullopt, Declaring({})));
    const auto failure = [](std::uint8_t id, std::optional<std::string> list, std::set<int> declared) {
        try {
            Require(0, id, list, Declaring(declared));
        } catch (const TransportException& e) {
            return std::pair(e.Issue(), std::string(e.what()));
        }
        return std::pair(ReadIssue::None, std::string());
    };
    EXPECT_EQ(failure(0, std::nullopt, {3}), std::pair(ReadIssue::IoError, std::string("HID 描述符未声明报告 ID 00（类型 0）")));
    EXPECT_EQ(failure(5, "03", {3}), std::pair(ReadIssue::IoError, std::string("HID 描述符未声明报告 ID 05（类型 0）")));
    EXPECT_EQ(failure(5, "03,05", {3}),
              std::pair(ReadIssue::Disconnected, std::string("枚举时声明的 HID 报告编号已变更，请重新枚举")));
    EXPECT_EQ(failure(0x0c, "0c", {3}).first, ReadIssue::Disconnected);
    EXPECT_EQ(failure(0, "00(raw)", {3}).first, ReadIssue::Disconnected);
}

TEST(HidProbeCandidates, PicksTheHeadsetCollectionsToProbe) {
    using namespace HidProbeCandidates;
    EXPECT_TRUE(IsCloud3SOutputCandidate(0x03F0, 0x02CC, 0xFF90, std::nullopt, 64));
    EXPECT_TRUE(IsCloud3SOutputCandidate(0x03F0, 0x06BE, 0xFF00, 3, 65));
    EXPECT_FALSE(IsCloud3SOutputCandidate(0x03F0, 0x05B7, 0xFF00, 3, 64));
    EXPECT_FALSE(IsCloud3SOutputCandidate(0x03F0, 0x02CC, 0xFF00, 3, 63));
    EXPECT_FALSE(IsCloud3SOutputCandidate(0x03F0, 0x02CC, 0xFF00, 2, 64));
    EXPECT_FALSE(IsCloud3SOutputCandidate(0x03F0, 0x02CC, 0xFEFF, 3, 64));
    EXPECT_TRUE(IsStrixGoFeatureCandidate(0x0B05, 0x18D7, 64));
    EXPECT_FALSE(IsStrixGoFeatureCandidate(0x0B05, 0x18D6, 63));
    EXPECT_FALSE(IsStrixGoFeatureCandidate(0x0B05, 0x18D6, std::nullopt));
    EXPECT_FALSE(IsStrixGoFeatureCandidate(0x0B05, 0x1939, 64));
}

}  // namespace
}  // namespace Tovra::Core
