// The vSphere operations of one request, each wrapped with its error line.
#ifndef VS_WS_UTIL_H
#define VS_WS_UTIL_H

#include "vs_ws_driver.h"

// Owns the request's session driver. One thread at a time.
class VsWsUtil {
 public:
  VsWsUtil() = default;
  VsWsUtil(const VsWsUtil&) = delete;
  VsWsUtil& operator=(const VsWsUtil&) = delete;

  // Stores the login record for the next login; no network traffic.
  void SetVsphereInfo(const VsphereInfo& vsphere_info);

  // The inventory's root folder, the start of every walk. Borrowed from the session.
  // REQUIRES: an open session.
  ns1__ManagedObjectReference* GetRootFolder();

 private:
  VsWsDriver _vs_ws_driver;
};

#endif  // VS_WS_UTIL_H
