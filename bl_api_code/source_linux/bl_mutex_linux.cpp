// BlMutex over a default-attribute pthread mutex.
#include <cstdio>

#include "bl_mutex.h"

namespace bl {

BlMutex::BlMutex() {
  // Default attributes give a plain, non-recursive mutex; callers must not re-lock it.
  if (pthread_mutex_init(&_mutex, nullptr) != 0) {
    printf("BlMutex:cannot create mutex\n");
  }
}

BlMutex::~BlMutex() {
  pthread_mutex_destroy(&_mutex);
}

bool BlMutex::Lock() {
  return pthread_mutex_lock(&_mutex) == 0;
}

bool BlMutex::TryLock() {
  return pthread_mutex_trylock(&_mutex) == 0;
}

bool BlMutex::Unlock() {
  return pthread_mutex_unlock(&_mutex) == 0;
}

}  // namespace bl
