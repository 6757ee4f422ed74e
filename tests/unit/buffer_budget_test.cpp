// The budget for request bytes shared by all connections: what each holder takes is given back
// when it shrinks or ends, and nothing is taken past the limit.
#include "server/buffer_budget.hpp"

#include <gtest/gtest.h>

namespace quorvet::server {
namespace {

TEST(BufferBudget, SharesTakeWithinTheLimitAndGiveEverythingBack) {
  BufferBudget budget(100);
  {
    BudgetShare a(budget);
    BudgetShare b(budget);
    EXPECT_TRUE(a.resize(60));
    EXPECT_FALSE(b.resize(41));  // would pass the limit: nothing taken
    EXPECT_EQ(b.held(), 0u);
    EXPECT_TRUE(b.resize(40));
    EXPECT_EQ(budget.taken(), 100u);
    EXPECT_FALSE(a.resize(61));  // a refused growth keeps what was held
    EXPECT_EQ(a.held(), 60u);
    EXPECT_TRUE(a.resize(10));   // shrinking always works and frees room for others
    EXPECT_TRUE(b.resize(90));
    EXPECT_EQ(budget.taken(), 100u);
  }
  EXPECT_EQ(budget.taken(), 0u);  // holders that end give back what they held
}

}  // namespace
}  // namespace quorvet::server
