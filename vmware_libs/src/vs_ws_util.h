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

  // Opens the session (service content, then vim25 Login). False with an error line when either
  // step fails; a failed second step leaves the content held, so a second Login on this object
  // fails too: build a fresh object per request.
  bool Login();
  // REQUIRES: Login() succeeded. Closes the session; every reference it handed out dies.
  bool Logout();

  // The machine with BIOS UUID `vm_uuid`; on success `vm_mor` is its reference or null when no
  // machine has it. False (with `vm_mor` unchanged) on a failed call or a UUID carried twice.
  bool GetVmMorByUuid(std::string vm_uuid, ns1__ManagedObjectReference*& vm_mor);

  // Appends every snapshot of the machine, depth first. False (nothing appended) when the
  // machine has no snapshot property or the retrieval fails.
  bool GetSnapshots(ns1__ManagedObjectReference* vm_mor, std::vector<SnapShot>& snapshots);
  // Creates a snapshot named `snap_name` and waits for it. When `created` is given it receives
  // the new snapshot as listed (id, name, reference), identified by reference, never by name;
  // when the server does not say which snapshot it made, `created->mor` is null and its id -1.
  bool CreateSnapshot(ns1__ManagedObjectReference* vm_mor, std::string snap_name,
                      SnapShot* created = nullptr);
  // Removes the snapshot; waits for the removal only when `sync_flag` is set.
  bool DeleteSnapshot(ns1__ManagedObjectReference* snap_mor, bool sync_flag);

  // The session driver, for operations that need it directly (tests, later layers).
  VsWsDriver& Driver() { return _vs_ws_driver; }

 private:
  VsWsDriver _vs_ws_driver;
};

#endif  // VS_WS_UTIL_H
