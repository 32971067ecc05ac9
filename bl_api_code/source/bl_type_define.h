// Basic types shared by the foundation library.
#ifndef BL_TYPE_DEFINE_H
#define BL_TYPE_DEFINE_H

#include <pthread.h>

#include <cstdint>

typedef int64_t INT64_T;
typedef uint64_t UINT64_T;
typedef pthread_t THREAD_T;

namespace bl {

typedef pthread_mutex_t MUTEX_T;
typedef int HANDLE_T;

}  // namespace bl

#endif  // BL_TYPE_DEFINE_H
