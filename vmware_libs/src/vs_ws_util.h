// The vSphere operations of one request, each wrapped with its error line.
#ifndef VS_WS_UTIL_H
#define VS_WS_UTIL_H

#include <initializer_list>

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
  // The reference of the first snapshot in `snapshots` with id `snap_id`, or null when none has
  // it. Borrowed like the list's references; no network traffic.
  static ns1__ManagedObjectReference* SnapshotById(const std::vector<SnapShot>& snapshots,
                                                   int snap_id);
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

  // ---- Inventory scan. REQUIRES: an open session. Each appends the nodes it creates to the
  // list it is given; the list's holder owns them. Hosts and machines whose general
  // information cannot be read are left out; every other failure fails the scan.

  // The whole inventory into `vcenter->_children`.
  bool VsphereScan(vCenter* vcenter);
  bool GetChildrenRecursivly(MANAGED_ENTITY_TYPE parent_type, ns1__ManagedObjectReference* parent,
                             std::vector<ManagedEntity*>& children);
  bool GetChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                             ns1__ManagedObjectReference* parent_mor,
                             std::vector<ManagedEntity*>& children);
  bool GetChildrenFromRootFolder(ns1__ManagedObjectReference* root_folder,
                                 std::vector<ManagedEntity*>& children);
  bool GetChildrenFromFolder(ns1__ManagedObjectReference* folder,
                             std::vector<ManagedEntity*>& children);
  bool GetChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                 std::vector<ManagedEntity*>& children);
  bool GetChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                              std::vector<ManagedEntity*>& children);
  // `host` is a stand-alone host's compute resource.
  bool GetChildrenFromHost(ns1__ManagedObjectReference* host,
                           std::vector<ManagedEntity*>& children);
  bool GetChildrenFromResPool(ns1__ManagedObjectReference* res_pool,
                              std::vector<ManagedEntity*>& children);
  bool GetFoldersFromFolder(ns1__ManagedObjectReference* folder,
                            std::vector<ManagedEntity*>& folders);
  bool GetDataCentersFromFolder(ns1__ManagedObjectReference* folder,
                                std::vector<ManagedEntity*>& data_centers);
  // Clusters first, then the hosts of stand-alone compute resources.
  bool GetComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                     std::vector<ManagedEntity*>& compute_resources);
  bool GetHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                              std::vector<ManagedEntity*>& hosts);
  // vApps first, then the other child pools.
  bool GetResPoolsFromResPool(ns1__ManagedObjectReference* res_pool,
                              std::vector<ManagedEntity*>& res_pools);
  bool GetVmsFromResPool(ns1__ManagedObjectReference* res_pool, std::vector<ManagedEntity*>& vms);

  // ---- Host-only walk, host lookup and VM search. REQUIRES: an open session.

  // Appends every host system with its own, its compute resource's and its datacenter's
  // references (borrowed from the session). Hosts found before a failure stay appended.
  bool GetHostsFromRootFolder(std::vector<Host>& hosts);
  // The host one of whose linked physical NICs has `host_mac` (exact text). False when the walk
  // fails or no host matches.
  bool GetHostByHostMac(std::string host_mac, Host& host);
  // Appends the datastores of the host with physical MAC `host_mac`.
  bool GetDatastoreInfoByHost(std::string host_mac, std::vector<ProxyDataStoreInfo>& datastores);
  bool GetHostRelatedRecursivly(MANAGED_ENTITY_TYPE parent_type,
                                ns1__ManagedObjectReference* parent,
                                ns1__ManagedObjectReference*& data_center,
                                std::vector<Host>& hosts);
  bool GetHostRelatedChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                                        ns1__ManagedObjectReference* parent,
                                        std::vector<ManagedEntity*>& children);
  bool GetHostRelatedChildrenFromFolder(ns1__ManagedObjectReference* folder,
                                        std::vector<ManagedEntity*>& children);
  bool GetHostRelatedChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                            std::vector<ManagedEntity*>& children);
  bool GetHostRelatedChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                                         std::vector<ManagedEntity*>& children);
  bool GetHostRelatedComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                                std::vector<ManagedEntity*>& children);
  bool GetHostRelatedHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                                         std::vector<ManagedEntity*>& children);
  // True unless the walk fails; `uuid` is assigned only when a machine named `vm_name` (exact
  // text) is found, the first one depth first.
  bool FindVmUuidByName(std::string vm_name, std::string& uuid);
  bool FindVmUuidByNameRecursivly(const std::string& vm_name, std::string& uuid, bool& found,
                                  MANAGED_ENTITY_TYPE parent_type,
                                  ns1__ManagedObjectReference* parent);
  // Appends the machines registered on the host system (name and reference).
  bool GetVmsFromHost(ns1__ManagedObjectReference* host_mor, std::vector<ManagedObjectInfo>& vms);

  // ---- VM changes. REQUIRES: an open session. Each is true when the server's task ended in
  // success; a null machine reference is refused before anything is sent.

  // Sends the fields of `vm_config` that are set (never the machine's files).
  bool ReconfigVM(ns1__ManagedObjectReference* vm_mor, const VirtualMachineConfigInfo& vm_config);
  // Creates a machine on the host with physical MAC `host_mac`, in its compute resource's root
  // pool and its datacenter's VM folder, with its files on `datastore_name`.
  bool CreateVM(std::string host_mac, std::string datastore_name,
                const VirtualMachineConfigInfo& vm_config);
  bool DeleteVM(ns1__ManagedObjectReference* vm_mor);
  bool PowerOnVM(ns1__ManagedObjectReference* vm_mor);
  bool PowerOffVM(ns1__ManagedObjectReference* vm_mor);

  // The session driver, for operations that need it directly (tests, later layers).
  VsWsDriver& Driver() { return _vs_ws_driver; }

 private:
  // One listing step of a walk level: appends to `nodes` what it finds under `mor`.
  using LevelStep = bool (VsWsUtil::*)(ns1__ManagedObjectReference* mor,
                                       std::vector<ManagedEntity*>& nodes);
  // A step with the name its failure line gives ("<name> failed!").
  struct NamedStep {
    LevelStep step;
    const char* name;
  };
  // The step a walk takes below a parent of kind `type`.
  struct KindStep {
    MANAGED_ENTITY_TYPE type;
    NamedStep step;
  };

  // The steps below are shared by the walks. Each logs its failure line under `caller`, the
  // operation that runs it (the caller's own name unless given), so that a line names the walk
  // operation that failed, never the shared step.

  // Runs `steps` in order on `mor`; false with the failing step's line at the first failure.
  bool RunSteps(ns1__ManagedObjectReference* mor, std::initializer_list<NamedStep> steps,
                std::vector<ManagedEntity*>& nodes, const char* caller = __builtin_FUNCTION(),
                int line = __builtin_LINE());
  // Runs the step of `kinds` for `parent_type`; false with its line for a kind not listed.
  bool RunKindStep(MANAGED_ENTITY_TYPE parent_type, ns1__ManagedObjectReference* parent,
                   std::initializer_list<KindStep> kinds, std::vector<ManagedEntity*>& children,
                   const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
  // A datacenter's level in either walk: the folders of its one host folder, then
  // `compute_step` on that folder. The host folder itself gets no node.
  bool DataCenterLevel(ns1__ManagedObjectReference* data_center, NamedStep compute_step,
                       std::vector<ManagedEntity*>& children,
                       const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
  // The contents of a cluster's or stand-alone host's one root pool (which gets no node).
  bool RootPoolLevel(ns1__ManagedObjectReference* compute_res,
                     std::vector<ManagedEntity*>& children,
                     const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
  // A pool's vApps and child pools, then its machines.
  bool PoolLevel(ns1__ManagedObjectReference* res_pool, std::vector<ManagedEntity*>& children,
                 const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
  // Appends the objects of vim25 type `type` under `mor`'s property `path`; false with its line.
  bool SubMors(ns1__ManagedObjectReference* mor, const char* path, const char* type,
               std::vector<ManagedObjectInfo>& found, const char* caller = __builtin_FUNCTION(),
               int line = __builtin_LINE());
  // One level of the full scan. A host inside a cluster or a machine has no reference to
  // descend from: a null `parent` of those kinds is a leaf (true, nothing appended).
  bool ScanLevel(MANAGED_ENTITY_TYPE parent_type, ns1__ManagedObjectReference* parent,
                 std::vector<ManagedEntity*>& children, const char* caller = __builtin_FUNCTION(),
                 int line = __builtin_LINE());

  VsWsDriver _vs_ws_driver;
};

// True when `address` is, as text, the adapter's IPv4 address or one of its IPv6 addresses.
bool CheckHostIsVc(const std::string& address, const HostVirtualNic& vnic);
// The session address when it is an address of one of the host's console or VMkernel NICs,
// else the inventory name.
std::string GetRealHostName(const std::string& address, const std::string& name,
                            const HostNetworkInfo& network);

#endif  // VS_WS_UTIL_H
