// Process-wide single object of a managed class.
#ifndef BL_SINGLETON_H
#define BL_SINGLETON_H

namespace bl {

// Base of a class of which the process holds one object. The object is built on the first
// Instance() call (C++11 guarantees that concurrent first calls build it once) and is never
// destroyed: it lives until the process ends. Threads that the process does not join (gRPC's
// executor and timer threads, the detached thread on which gRPC ends its shutdown) and exit
// handlers may still call Instance() while the process runs its exit handlers, after main has
// returned; an object destroyed at exit would reach them freed. The managed class must so keep
// nothing that needs its destructor to run (the log manager flushes each line as it writes it).
// The object stays reachable from a static pointer, which leak checkers do not report.
template <class T>
class BlSingleton {
 public:
  // Returns the one object of T; never null. Any thread may call, also during process exit.
  static T& Instance() {
    static T* const instance = new T();
    return *instance;
  }

  // Set-up and release hooks of the managed class; `context` is class-specific.
  virtual bool Init(void* context) = 0;
  virtual bool UnInit(void* context) = 0;

 protected:
  BlSingleton() = default;
  virtual ~BlSingleton() = default;
  BlSingleton(const BlSingleton&) = delete;
  BlSingleton& operator=(const BlSingleton&) = delete;
};

}  // namespace bl

#endif  // BL_SINGLETON_H
