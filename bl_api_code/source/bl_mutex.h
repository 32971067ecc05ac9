// The system's one lock type and its scoped holder.
#ifndef BL_MUTEX_H
#define BL_MUTEX_H

#include "bl_type_define.h"

namespace bl {

// A plain (non-recursive) POSIX mutex: a thread must not lock one it already holds.
// Thread-safe by nature; not copyable.
class BlMutex {
 public:
  // On failure writes "BlMutex:cannot create mutex" to standard output; the object must then
  // not be used.
  BlMutex();
  ~BlMutex();

  // Each returns true when the underlying call succeeds. TryLock returns false at once when
  // another thread holds the mutex.
  bool Lock();
  bool TryLock();
  bool Unlock();

 private:
  BlMutex(const BlMutex&);
  BlMutex& operator=(const BlMutex&);

  MUTEX_T _mutex;
};

// Holds a BlMutex for the length of a scope. REQUIRES: `lock` is not null and outlives this.
class BlAutoLocker {
 public:
  explicit BlAutoLocker(BlMutex* lock) : _lock(lock) { _lock->Lock(); }
  ~BlAutoLocker() { _lock->Unlock(); }

  BlAutoLocker(const BlAutoLocker&) = delete;
  BlAutoLocker& operator=(const BlAutoLocker&) = delete;

 private:
  BlMutex* _lock;
};

}  // namespace bl

#endif  // BL_MUTEX_H
