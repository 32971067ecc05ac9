// Process-wide single object of a managed class.
#ifndef BL_SINGLETON_H
#define BL_SINGLETON_H

namespace bl {

// Base of a class of which the process holds one object. The object is built on the first
// Instance() call (C++11 guarantees that concurrent first calls build it once) and destroyed at
// process exit.
template <class T>
class BlSingleton {
 public:
  // Returns the one object of T; never null. Any thread may call.
  static T& Instance() {
    static T instance;
    return instance;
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
