/*
 * Checks the joined text and the separate code of an online failure.
 */
#include "kessaro_adapter/online/account/nubilo_exception.h"

#include <gtest/gtest.h>

namespace tvn::online {
namespace {

TEST(NubiloExceptionTest, TheTextEndsWithTheCodeOnALineOfItsOwn) {
    const NubiloException failure("Login failed", 7);
    EXPECT_STREQ(failure.what(), "Login failed\ncode: 7");
    EXPECT_EQ(failure.getCode(), 7);
    // A handler that catches std::runtime_error must get the same text through the virtual call.
    const std::runtime_error& base = failure;
    EXPECT_STREQ(base.what(), "Login failed\ncode: 7");
}

} // namespace
} // namespace tvn::online
