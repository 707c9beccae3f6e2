/*
 * Shows that a test can link core and call it.
 */
#include <gtest/gtest.h>
#include "core/json_text.h"
TEST(Smoke, Builds) { EXPECT_EQ(core::doubleText(2.0), "2.0"); }
