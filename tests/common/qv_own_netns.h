// A network namespace of a test's own, for tests that need what the host has only once: a
// fixed port, an address no one answers. Network namespaces belong to a thread, so the test
// body runs on a thread that makes a fresh namespace; sockets it opens there, and the threads
// it starts, stay in that namespace, and nothing of it reaches the host or other tests.
#ifndef TESTS_COMMON_QV_OWN_NETNS_H
#define TESTS_COMMON_QV_OWN_NETNS_H

#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace qv_test {

// Runs `fn` on a thread of its own inside a fresh network namespace that the thread creates
// and that `setup` configures with `ip` commands (a shell line); the namespace goes away with
// the thread. False when the namespace cannot be made (not root). `fn` may use the test
// assertions; a fatal one ends only `fn`.
template <class Fn>
bool InOwnNetworkNamespace(const std::string& setup, Fn fn) {
  bool made = false;
  std::thread worker([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    if (system(setup.c_str()) != 0) return;
    made = true;
    fn();
  });
  worker.join();
  return made;
}

}  // namespace qv_test

#endif  // TESTS_COMMON_QV_OWN_NETNS_H
