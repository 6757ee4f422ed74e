// The pool for blocking work: every job runs, slow jobs run side by side, and a quick job that
// hangs does not hold up the jobs queued behind it.
#include "server/blocking_pool.hpp"

#include <gtest/gtest.h>

#include "failing_allocator.hpp"

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <new>
#include <thread>
#include <vector>

namespace quorvet::server {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, RunsEveryJobSubmittedFromManyThreads) {
  std::atomic<int> ran = 0;
  constexpr int kSubmitters = 4;
  constexpr int kJobsEach = 2000;
  std::promise<void> all_ran;
  {
    BlockingPool pool(8);
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
      submitters.emplace_back([&, s] {
        for (int i = 0; i < kJobsEach; ++i) {
          pool.submit([&] {
            if (ran.fetch_add(1) + 1 == kSubmitters * kJobsEach) all_ran.set_value();
          }, (i + s) % 5 == 0 ? Where::blocking_slow : Where::blocking_quick);
        }
      });
    }
    for (auto& t : submitters) t.join();
    ASSERT_EQ(all_ran.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(ran.load(), kSubmitters * kJobsEach);
}

TEST(BlockingPool, SlowJobsRunSideBySide) {
  // Each job waits for all the others to start: only a thread per job lets them finish.
  constexpr int kJobs = 6;
  std::barrier started(kJobs);
  std::atomic<int> finished = 0;
  std::promise<void> done;
  BlockingPool pool(kJobs);  // last, so it is gone before what its jobs use
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      started.arrive_and_wait();
      if (finished.fetch_add(1) + 1 == kJobs) done.set_value();
    }, Where::blocking_slow);
  }
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(BlockingPool, AQuickJobThatHangsDoesNotHoldUpTheQueue) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> hanging_started;
  std::atomic<int> ran = 0;
  std::promise<void> others_ran;
  BlockingPool pool(4);  // last, so it is gone before what its jobs use
  pool.submit([&] {
    hanging_started.set_value();
    released.wait();
  }, Where::blocking_quick);
  hanging_started.get_future().wait();

  // Queued behind a quick job that no longer moves: the watchdog must give these a thread.
  constexpr int kOthers = 3;
  for (int i = 0; i < kOthers; ++i) {
    pool.submit([&] {
      if (ran.fetch_add(1) + 1 == kOthers) others_ran.set_value();
    }, Where::blocking_quick);
  }
  EXPECT_EQ(others_ran.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
}

TEST(BlockingPool, ASingleThreadTakesEveryQueuedJobInOrder) {
  std::vector<int> order;
  std::promise<void> done;
  BlockingPool pool(1);  // last, so it is gone before what its jobs use
  for (int i = 0; i < 100; ++i) {
    pool.submit([&, i] {
      order.push_back(i);
      if (i == 99) done.set_value();
    }, i % 2 == 0 ? Where::blocking_quick : Where::blocking_slow);
  }
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// Threads start as jobs call for them. A thread that cannot be started (here: no memory for its
// state) is no failure of the submit: the job waits for a thread already running. Every
// allocation a submit makes is failed in turn; a submit that throws has queued nothing.
TEST(BlockingPool, AThreadThatCannotStartLeavesItsJobToTheRunningOnes) {
  bool absorbed = false;
  for (std::size_t n = 1;; ++n) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> ran;
    bool threw = false;
    bool failed = false;
    {
      BlockingPool pool(4);  // last, so it is gone before what its jobs use
      pool.submit([&started, released] {
        started.set_value();
        released.wait();
      }, Where::blocking_slow);
      started.get_future().wait();
      // The one thread started so far is busy: this job asks for another.
      BlockingPool::Job job = [&ran] { ran.set_value(); };
      testing::fail_allocation(n);
      try {
        pool.submit(std::move(job), Where::blocking_slow);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      failed = testing::allocation_failed();
      testing::fail_allocation(0);
      release.set_value();
      if (!threw) {
        EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready) << "allocation " << n;
      }
    }
    absorbed = absorbed || (failed && !threw);
    if (!failed) break;  // past the submit's last allocation
  }
  EXPECT_TRUE(absorbed) << "no failed thread start was left to the running threads";
}

}  // namespace
}  // namespace quorvet::server
