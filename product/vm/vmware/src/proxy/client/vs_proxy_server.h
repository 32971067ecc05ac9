// The proxy daemon's entry: start-up, the provider maker, and the wait for a close signal.
#ifndef VS_PROXY_SERVER_H
#define VS_PROXY_SERVER_H

#include "vmware/vmware_proxy_api.h"

// Makes a fresh vSphere provider per request. Stateless: any thread may call.
class VsWsAPIMaker : public bs::vmware::VsPorxyApiMaker {
 public:
  // Always succeeds; the caller owns the provider stored in `api`.
  bs::BsStatus MakeVsProxyApi(const VsphereInfo& info, bs::vmware::VsProxyApi*& api) override;
};

// Raises the core-file size limit to unlimited, or else to the hard limit; 0 or -1.
int OpenDebugCore();
// Creates the maker and the gRPC server wrapper and starts the server; true when it listens.
// Runs on the main thread after the close signals are blocked.
bool ServerStart();
// Reaps children on SIGCHLD and waits for SIGINT or SIGTERM; returns when the process is to
// close, with the last-resort end of the process (17 s on) already armed.
void SignalProcess();
void handle_sigchld(int sig);

#endif  // VS_PROXY_SERVER_H
