/*
 * Checks the static receiver catalog in three ways. Shape maps a family and vendor id to a
 * protocol shape; that shape's Matches filters HID collections, and its QueryEndpoint and
 * InputEndpoint say how to open them. Candidates, IsVendor and LookupAtkModel look up rows and
 * names by id. GenericRoute and MatchingGenericFamilies build a fallback row for products that
 * have no listed row.
 */
#include <gtest/gtest.h>

#include "core/adapters/receivers/MouseReceiverCatalog.h"
#include "tests/support/SimulatedMouseReceivers.h"

namespace Tovra::Core::Adapters {
namespace {

using F = MouseFamily;
using Testing::BitMouseCollection;
using Testing::CompxCollection;
using Testing::XviCollection;

TEST(MouseReceiverCatalogShapes, FollowTheFamilyAndVendor) {
    // The expected shape pins a usage page, a usage, a length, report id 0x08 and the
    // output-plus-input channel; the same 0x08 comes back below as both required report ids.
    const auto compx = MouseReceiverCatalog::Shape(F::CompxOut, 0x373B);
    ASSERT_TRUE(compx);
    EXPECT_EQ(*compx, (MouseProtocolShape{0xFF02, 0x0002, 17, 0x08, MouseChannel::OutputInput}));
    // The same family under another vendor leaves Usage unset, so any usage is accepted as long as
    // the collection has one.
    EXPECT_EQ(MouseReceiverCatalog::Shape(F::CompxOut, 0x33E4)->Usage, std::nullopt);
    EXPECT_EQ(MouseReceiverCatalog::Shape(F::CompxFeature, 0x373B)->Channel, MouseChannel::FeatureInput);
    EXPECT_EQ(MouseReceiverCatalog::Shape(F::XviOld, 0x33E4), MouseReceiverCatalog::Shape(F::XviNew, 0x1234));
    EXPECT_EQ(MouseReceiverCatalog::Shape(F::Unknown, 0x373B), std::nullopt);

    // Each copy below changes one field of a matching collection to show what Matches refuses:
    // another usage, a metadata read issue, or a zero output length.
    const auto c = CompxCollection("r", "p", 0x373B, 0x101A);
    EXPECT_TRUE(compx->Matches(c));
    auto other = c;
    other.Usage = 0x0001;
    EXPECT_FALSE(compx->Matches(other));
    EXPECT_TRUE(MouseReceiverCatalog::Shape(F::CompxOut, 0x33E4)->Matches(other));  // no usage pinned
    other.Usage.reset();
    EXPECT_FALSE(MouseReceiverCatalog::Shape(F::CompxOut, 0x33E4)->Matches(other));  // but one must be present
    other = c;
    other.MetadataIssue = ReadIssue::AccessDenied;
    EXPECT_FALSE(compx->Matches(other));
    other = c;
    other.OutputLength = 0;
    EXPECT_FALSE(compx->Matches(other));

    const auto query = compx->QueryEndpoint(c);
    EXPECT_EQ(query.RequiredOutputReportId, 0x08);
    EXPECT_EQ(query.RequiredInputReportId, 0x08);
    EXPECT_FALSE(query.FeatureOnly);
    // An XVI shape opens feature-only with report id 0x00, while InputEndpoint of the output shape
    // opens read-only for input report 0x08.
    const auto xvi = *MouseReceiverCatalog::Shape(F::XviNew, 0x33E4);
    const auto feature = xvi.QueryEndpoint(XviCollection("r", "p", 0x33E4, 0x3817));
    EXPECT_TRUE(feature.FeatureOnly);
    EXPECT_EQ(feature.RequiredFeatureReportId, 0x00);
    const auto input = compx->InputEndpoint(c);
    EXPECT_TRUE(input.ReadOnly);
    EXPECT_EQ(input.RequiredInputReportId, 0x08);
}

TEST(MouseReceiverCatalogLookups, FindCandidatesVendorsAndAtkModels) {
    // Vendor 0x373B without a product has no candidates and is not listed, yet IsVendor still
    // accepts it; for 0x3554, IsVendor depends on the product.
    EXPECT_TRUE(MouseReceiverCatalog::Candidates(0x373B, std::nullopt).empty());
    EXPECT_FALSE(MouseReceiverCatalog::IsListed(0x373B, std::nullopt));
    EXPECT_TRUE(MouseReceiverCatalog::IsVendor(0x373B, std::nullopt));
    EXPECT_TRUE(MouseReceiverCatalog::IsVendor(0x3554, 0xF58A));
    EXPECT_FALSE(MouseReceiverCatalog::IsVendor(0x3554, 0x0001));

    const auto rs = MouseReceiverCatalog::Candidates(0x33E4, 0x3854);
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[0].Family, F::CompxOut);
    EXPECT_EQ(rs[2].Family, F::XviNew);
    // This product's single row is a CompxFeature row that IsQueryable rejects, so GenericRoute
    // later refuses the product.
    const auto ultra = MouseReceiverCatalog::Candidates(0x373B, 0x111A);
    ASSERT_EQ(ultra.size(), 1u);
    EXPECT_EQ(ultra[0].Family, F::CompxFeature);
    EXPECT_FALSE(ultra[0].IsQueryable());

    EXPECT_EQ(MouseReceiverCatalog::LookupAtkModel(2, 38), std::nullopt);
    EXPECT_EQ(MouseReceiverCatalog::LookupAtkModel(1, 52), "ATK A9 Mini +");
    EXPECT_EQ(MouseReceiverCatalog::LookupAtkModel(2, 99), "ATK A9");
}

TEST(MouseReceiverCatalogRows, PinTheG_WolvesXviRowsToInterfaceTwo) {
    // This row requires interface 2, so a collection on interface 1, or with no interface number,
    // does not match.
    const auto row = MouseReceiverCatalog::Candidates(0x33E4, 0x3817).at(0);
    EXPECT_EQ(row.RequiredInterface(), 2);
    EXPECT_TRUE(row.Matches(XviCollection("r", "p", 0x33E4, 0x3817, 2)));
    EXPECT_FALSE(row.Matches(XviCollection("r", "p", 0x33E4, 0x3817, 1)));
    auto noInterface = XviCollection("r", "p", 0x33E4, 0x3817);
    noInterface.InterfaceNumber.reset();
    EXPECT_FALSE(row.Matches(noInterface));
    const auto compx = MouseReceiverCatalog::Candidates(0x373B, 0x101A).at(0);
    EXPECT_EQ(compx.RequiredInterface(), std::nullopt);
    EXPECT_FALSE(compx.Matches(CompxCollection("r", "p", 0x373B, 0x1031)));  // another product
    EXPECT_TRUE(compx.IsQueryable());
}

TEST(MouseReceiverCatalogGeneric, RoutesOnlyUnambiguousAtkReceivers) {
    // Product 0x7777 has no row, so the route is built from the collection: family CompxOut,
    // marked generic, with its model found by CidMid.
    const auto generic = MouseReceiverCatalog::GenericRoute(CompxCollection("r", "p", 0x373B, 0x7777));
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->Model, "ATK 鼠标");
    EXPECT_EQ(generic->Family, F::CompxOut);
    EXPECT_TRUE(generic->IsGeneric);
    EXPECT_TRUE(generic->ResolveModelByCidMid);
    EXPECT_TRUE(generic->Matches(CompxCollection("r", "p", 0x373B, 0x7777)));

    const auto bit = MouseReceiverCatalog::GenericRoute(BitMouseCollection("r", "p", 0x373B, 0x7777));
    ASSERT_TRUE(bit);
    EXPECT_EQ(bit->BitReply, BitMouseReply::Auto);
    EXPECT_FALSE(bit->ResolveModelByCidMid);

    // 101B's row leaves the family open; 111A's is a known family that is never queried.
    EXPECT_TRUE(MouseReceiverCatalog::GenericRoute(CompxCollection("r", "p", 0x373B, 0x101B)));
    EXPECT_FALSE(MouseReceiverCatalog::GenericRoute(CompxCollection("r", "p", 0x373B, 0x111A)));
    // G-Wolves receivers fit XVI shapes, which the generic route never makes a row of.
    const auto gw = XviCollection("r", "p", 0x33E4, 0x9999);
    // Both XVI families fit the default-interface collection and none fits on interface 1;
    // output-shaped collections under 0x33E4 or an unrelated vendor fit no generic family.
    EXPECT_EQ(MouseReceiverCatalog::MatchingGenericFamilies(gw), (std::vector{F::XviOld, F::XviNew}));
    EXPECT_TRUE(MouseReceiverCatalog::MatchingGenericFamilies(XviCollection("r", "p", 0x33E4, 0x9999, 1)).empty());
    EXPECT_FALSE(MouseReceiverCatalog::GenericRoute(gw));
    EXPECT_TRUE(MouseReceiverCatalog::MatchingGenericFamilies(CompxCollection("r", "p", 0x33E4, 0x9999)).empty());
    EXPECT_TRUE(MouseReceiverCatalog::MatchingGenericFamilies(CompxCollection("r", "p", 0x1234, 0x9999)).empty());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
