// KeyedQueue: each text once without regard to case, in the order queued,
// across the growth of its table and after a clear.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/enumerators/keyedqueue.h"

namespace {

TEST(KeyedQueue, HoldsEachTextOnceWithoutRegardToCaseInQueueOrder) {
    sorlix::KeyedQueue q;
    EXPECT_FALSE(q.holds("anything"));
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string text = "C:\\Profiles\\p" + std::to_string(i) + "\\Extensions\\\u00c9t\u00e9";
        ASSERT_TRUE(q.add(text)) << text;
        expected.push_back(text);
    }
    EXPECT_EQ(q.items(), expected);
    for (int i = 0; i < 5000; i += 7) {
        const std::string other = "c:\\PROFILES\\P" + std::to_string(i) + "\\extensions\\\u00e9T\u00c9";
        EXPECT_TRUE(q.holds(other)) << other;
        EXPECT_FALSE(q.add(other)) << other;
        EXPECT_FALSE(q.holds(other + "x")) << other;
    }
    EXPECT_EQ(q.items(), expected);
    q.clear();
    EXPECT_TRUE(q.items().empty());
    EXPECT_FALSE(q.holds(expected[0]));
    EXPECT_TRUE(q.add(expected[1]));
    EXPECT_EQ(q.items(), std::vector<std::string>{expected[1]});
}

} // namespace
