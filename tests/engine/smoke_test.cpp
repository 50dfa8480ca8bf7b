/*
 * Checks that three frames run on a fresh player are counted as three.
 */
#include <gtest/gtest.h>

#include "engine/player.h"
#include "engine/scene.h"

TEST(EngineSmoke, PlayerRunsFrames) {
    engine::Player player;
    player.RunFrames(3);
    EXPECT_EQ(engine::Time::frameCount(), 3);
}
