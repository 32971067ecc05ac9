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

  // ---- Host information. REQUIRES: an open session.

  // Appends the host's accessible datastores (reference, name, free bytes) in server order.
  // False at the first datastore whose summary cannot be read; earlier entries stay.
  bool GetHostDatastoreInfo(ns1__ManagedObjectReference* host_mor,
                            std::vector<ProxyDataStoreInfo>& datastores);
  // Appends the host's linked physical NICs and its console and VMkernel NICs with their
  // addresses to `network` (pass an empty record).
  bool GetHostNetworkInfo(ns1__ManagedObjectReference* host_mor, HostNetworkInfo& network);
  // Fills states, network and display name of a scanned host; `host->_name` holds the
  // inventory name on entry.
  bool GetHostGenInfo(ns1__ManagedObjectReference* host_mor, Host* host);

  // ---- VM information. REQUIRES: an open session.

  // Fills uuid, annotation, states, template flag and host name of `vm`. False for a machine
  // that is not connected or is a template, or when a value is missing; `vm` may then be filled
  // in part.
  bool GetVmGenInfo(ns1__ManagedObjectReference* vm_mor, VirtualMachine* vm);
  // Fills a freshly constructed `config` from the "config" of a machine or of a snapshot.
  bool GetVmDetailInfo(ns1__ManagedObjectReference* mor, VirtualMachineConfigInfo& config);

  // ---- Changed-block areas. REQUIRES: an open session.

  // Appends the changed areas of disk `disk_key` as of `snap_mor` since `changeId` ("*": every
  // area in use), asking from offset 0 until the answers reach `disk_size` exactly. False when a
  // question fails or an answer does not move forward, overshoots the disk or holds negative
  // values; areas of earlier answers stay appended.
  bool QueryChangedDiskAreas(ns1__ManagedObjectReference* vm_mor,
                             ns1__ManagedObjectReference* snap_mor, int disk_key,
                             uint64_t disk_size, std::string changeId,
                             std::vector<CBTInfo>& cbt_info);

  // The session driver, for operations that need it directly (tests, later layers).
  VsWsDriver& Driver() { return _vs_ws_driver; }

 private:
  VsWsDriver _vs_ws_driver;
};

// True when `address` is, as text, the adapter's IPv4 address or one of its IPv6 addresses.
bool CheckHostIsVc(const std::string& address, const HostVirtualNic& vnic);
// The session address when it is an address of one of the host's console or VMkernel NICs,
// else the inventory name.
std::string GetRealHostName(const std::string& address, const std::string& name,
                            const HostNetworkInfo& network);

VM_CONNECTION_STATUS VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState state);
VM_POWER_STATUS VmPowerStatusSwitch(ns1__VirtualMachinePowerState state);
// True when the machine is not connected or is a template.
bool IsVmStatusAbnormal(ns1__VirtualMachineConnectionState state, bool is_template);

// Copies a vim25 configuration into the model: the devices the system knows, told by their
// exact vim25 class, in server order; every object created belongs to `config`.
void ParseVmDetailInfo(ns1__VirtualMachineConfigInfo* vm_config, VirtualMachineConfigInfo& config);
// Key, slot, controller key, unit number and label of any device.
void ParseVmCommonDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice* device);
// Each sets `device` to a new object of its kind, or leaves it null (a disk on a backing other
// than flat version 2, anything but a CD-ROM drive).
void ParseVmDiskInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmNicInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmControllerInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmOtherDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);

#endif  // VS_WS_UTIL_H
