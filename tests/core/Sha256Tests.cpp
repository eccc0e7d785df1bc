/*
 * Checks Sha256HexPrefix against the published digests of the empty string and "abc", and that
 * asking for 12 bytes gives the first 24 hex digits.
 */
#include <gtest/gtest.h>

#include "core/crypto/Sha256.h"

namespace Tovra::Core::Crypto {
namespace {

TEST(Sha256, MatchesTheStandardVectors) {
    EXPECT_EQ(Sha256HexPrefix("", 32), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Sha256HexPrefix("abc", 32), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Sha256HexPrefix("abc", 12), "BA7816BF8F01CFEA414140DE");
}

}  // namespace
}  // namespace Tovra::Core::Crypto
