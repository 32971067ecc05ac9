#include "bl_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// TryLock run on a thread of its own, so that a holder on the test thread counts as "another".
bool TryLockElsewhere(bl::BlMutex* mutex) {
  bool locked = false;
  std::thread t([&] {
    locked = mutex->TryLock();
    if (locked) mutex->Unlock();
  });
  t.join();
  return locked;
}

TEST(BlMutexTest, TryLockFailsWhileAnotherThreadHoldsIt) {
  bl::BlMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  EXPECT_FALSE(TryLockElsewhere(&mutex));
  ASSERT_TRUE(mutex.Unlock());
  EXPECT_TRUE(TryLockElsewhere(&mutex));

  // TryLock on a free mutex takes it.
  ASSERT_TRUE(mutex.TryLock());
  EXPECT_FALSE(TryLockElsewhere(&mutex));
  EXPECT_TRUE(mutex.Unlock());
}

TEST(BlMutexTest, AutoLockerHoldsForItsScope) {
  bl::BlMutex mutex;
  {
    bl::BlAutoLocker locker(&mutex);
    EXPECT_FALSE(TryLockElsewhere(&mutex));
  }
  EXPECT_TRUE(TryLockElsewhere(&mutex));
}

TEST(BlMutexTest, AutoLockerSerialisesWriters) {
  const int THREADS = 4;
  const int INCREMENTS = 20000;
  bl::BlMutex mutex;
  long counter = 0;  // plain, so that only the lock keeps the increments whole
  std::vector<std::thread> workers;
  for (int i = 0; i < THREADS; ++i) {
    workers.emplace_back([&] {
      for (int n = 0; n < INCREMENTS; ++n) {
        bl::BlAutoLocker locker(&mutex);
        long seen = counter;
        std::this_thread::yield();  // widen the window a missing lock would expose
        counter = seen + 1;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(static_cast<long>(THREADS) * INCREMENTS, counter);
}

}  // namespace
