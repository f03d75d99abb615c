/*
 * Checks that the error factory links and sets its code.
 */
#include <gtest/gtest.h>
#include "lib/app_error.h"
TEST(Smoke, Builds) { EXPECT_EQ(qv::app_error_auth_failed("x").code, "AUTH_FAILED"); }
