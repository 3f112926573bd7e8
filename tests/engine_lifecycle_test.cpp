#include "engine/scene.h"
#include <gtest/gtest.h>
TEST(Engine, Builds) { eng::Scene s; EXPECT_EQ(s.object_count(), 0u); }
