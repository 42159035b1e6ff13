// Placeholder removed once the OS layer has its own tests.
#include <gtest/gtest.h>
#include "server.h"
TEST(Smoke, PogoExits) {
    auto r = tarn::test::runTarn({"-pogo"});
    ASSERT_TRUE(r.status);
    EXPECT_TRUE(r.status->exited);
    EXPECT_EQ(r.status->code, 0);
}
