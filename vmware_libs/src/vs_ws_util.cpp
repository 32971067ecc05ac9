// The vSphere operations of one request.
#include "vs_ws_util.h"

#include "vs_log.h"
#include "vs_vm_config_map.h"

// Copies the login record into the driver, which builds the endpoint URL from it. Call it before
// Login(), because Login() opens the connection to that URL.
void VsWsUtil::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vs_ws_driver.SetVsphereInfo(vsphere_info);
}

// Valid only while a session is open. GetPriServiceContent() is null at any other time, and it is
// dereferenced here without a check. Every scan and search below starts from this folder, so each
// of them needs a successful Login() first.
ns1__ManagedObjectReference* VsWsUtil::GetRootFolder() {
  return _vs_ws_driver.GetPriServiceContent()->rootFolder;
}

// The two driver steps must run in this order: the service content carries the session manager
// that the login goes through. If the driver's Login() fails, the content stays held. A later call
// then stops at GetServiceContent(), which refuses to run while content is already held.
bool VsWsUtil::Login() {
  if (!_vs_ws_driver.GetServiceContent()) {
    VS_ERROR("GetServiceContent failed!");
    return false;
  }
  if (!_vs_ws_driver.Login()) {
    VS_ERROR("Login failed!");
    return false;
  }
  return true;
}

// On failure the driver changes nothing, so references read during the session stay valid. On
// success every reference handed out during the session, including snapshot and host references,
// is released and must not be used again.
bool VsWsUtil::Logout() {
  if (!_vs_ws_driver.Logout()) {
    VS_ERROR("Logout failed!");
    return false;
  }
  return true;
}

// True does not mean found. The output is null when no machine has the UUID, so callers must still
// check `vm_mor` after a true result. False comes from a failed call or from two or more machines
// with the same UUID; in that case `vm_mor` is left as it was.
bool VsWsUtil::GetVmMorByUuid(std::string vm_uuid, ns1__ManagedObjectReference*& vm_mor) {
  if (!_vs_ws_driver.GetVmMorByUuid(vm_uuid, vm_mor)) {
    VS_ERROR("GetVmMorByUuid failed!");
    return false;
  }
  return true;
}

// Reads the machine's "snapshot" property and flattens its tree into `snapshots`. Parents come
// before their children, and siblings keep the server's order. Entries are appended and never
// cleared. A missing property, or a value of another class, gives false rather than an empty list.
bool VsWsUtil::GetSnapshots(ns1__ManagedObjectReference* vm_mor, std::vector<SnapShot>& snapshots) {
  if (vm_mor == nullptr) {
    VS_ERROR("NULL == vm_mor");
    return false;
  }
  ns1__DynamicProperty property_value;
  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "snapshot", property_value)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  // A value of another class is as good as none.
  xsd__anyType* val = property_value.val;
  if (val == nullptr || val->soap_type() != SOAP_TYPE_ns1__VirtualMachineSnapshotInfo) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  // The tree is read from the session's answer, so every `mor` in the list is borrowed and stays
  // valid until Logout.
  GetSnapshotRecursive(static_cast<ns1__VirtualMachineSnapshotInfo*>(val)->rootSnapshotList,
                       snapshots);
  return true;
}

// Linear search that returns the first entry with the id, or null. Entries without a server id
// carry -1, so asking for -1 returns the first snapshot that has no id.
ns1__ManagedObjectReference* VsWsUtil::SnapshotById(const std::vector<SnapShot>& snapshots,
                                                    int snap_id) {
  for (const SnapShot& snap : snapshots) {
    if (snap.id == snap_id) return snap.mor;
  }
  return nullptr;
}

// Success depends only on the driver's create-and-wait. When `created` is given, the new reference
// is matched against a fresh listing to fill in the id and name. A failed listing or a null
// reference still returns true, with `*created` left at its default (id -1, empty name, null mor).
bool VsWsUtil::CreateSnapshot(ns1__ManagedObjectReference* vm_mor, std::string snap_name,
                              SnapShot* created) {
  ns1__ManagedObjectReference* snap_mor = nullptr;
  // A null out-pointer tells the driver not to look up the created snapshot at all, which saves a
  // call when the caller does not need it.
  if (!_vs_ws_driver.CreateSnapshot(vm_mor, snap_name, created ? &snap_mor : nullptr)) {
    VS_ERROR("CreateSnapshot failed!");
    return false;
  }
  if (created == nullptr) return true;
  *created = SnapShot();
  std::vector<SnapShot> snapshots;
  // The listing runs after the creation task has finished, so the new snapshot should already be
  // in the tree. If it is not found, `*created` keeps the default set above.
  if (snap_mor == nullptr || !GetSnapshots(vm_mor, snapshots)) return true;
  for (const SnapShot& snap : snapshots) {
    // References are matched by their value string only. Entries with a null `mor` are skipped so
    // they are never dereferenced.
    if (snap.mor != nullptr && snap.mor->__item == snap_mor->__item) {
      *created = snap;
      break;
    }
  }
  return true;
}

// When `sync_flag` is false, true only means the removal was accepted. The task may still be
// running, or may later fail, in vSphere.
bool VsWsUtil::DeleteSnapshot(ns1__ManagedObjectReference* snap_mor, bool sync_flag) {
  if (!_vs_ws_driver.DeleteSnapshot(snap_mor, sync_flag)) {
    VS_ERROR("DeleteSnapshot failed!");
    return false;
  }
  return true;
}

// ---- Host information ----

namespace {

// GetApiType() returns one of these strings, or an empty string when the content has no about
// information. Both GetHostGenInfo and GetVmGenInfo treat any other value, the empty one included,
// as a third case.
const char API_TYPE_HOST_AGENT[] = "HostAgent";
const char API_TYPE_VIRTUAL_CENTER[] = "VirtualCenter";

// Copies only the MAC, the IPv4 address and the IPv6 addresses. Each optional part that is null is
// skipped and keeps the default of the model type. Precondition: `vs_vnic.spec` is non-null;
// CopyVirtualNics checks this before calling.
HostVirtualNic CopyVirtualNic(const ns1__HostVirtualNic& vs_vnic) {
  HostVirtualNic vnic;
  const ns1__HostVirtualNicSpec& spec = *vs_vnic.spec;
  if (spec.mac != nullptr) vnic.spec.mac = *spec.mac;
  if (spec.ip != nullptr) {
    if (spec.ip->ipAddress != nullptr) vnic.spec.ip.ipAddress = *spec.ip->ipAddress;
    if (spec.ip->ipV6Config != nullptr) {
      for (const ns1__HostIpConfigIpV6Address* v6 : spec.ip->ipV6Config->ipV6Address) {
        // Null entries in the server's list are skipped instead of being copied as empty
        // addresses.
        if (v6 == nullptr) continue;
        HostIpConfigIpV6Address address;
        address.ipAddress = v6->ipAddress;
        vnic.spec.ip.ipV6Config.ipV6Address.push_back(address);
      }
    }
  }
  return vnic;
}

// Appends to `to` and never clears it. Adapters that are null or have no spec are dropped
// silently, so `to` can end up shorter than `from`.
void CopyVirtualNics(const std::vector<ns1__HostVirtualNic*>& from,
                     std::vector<HostVirtualNic>& to) {
  for (const ns1__HostVirtualNic* vnic : from) {
    if (vnic == nullptr || vnic->spec == nullptr) continue;
    to.push_back(CopyVirtualNic(*vnic));
  }
}

}  // namespace

// Lists the datastores reached from the host over "datastore", then reads each one's summary in a
// separate call. Any failed read stops the whole call with false, but entries appended before that
// stay in `datastores`.
bool VsWsUtil::GetHostDatastoreInfo(ns1__ManagedObjectReference* host_mor,
                                    std::vector<ProxyDataStoreInfo>& datastores) {
  std::vector<ManagedObjectInfo> found;
  if (!_vs_ws_driver.GetSubMorsFromMor(host_mor, "datastore", "Datastore", found)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  for (const ManagedObjectInfo& ds : found) {
    ns1__DynamicProperty prop;
    if (!_vs_ws_driver.GetDynamicProperty(ds.mor, "summary", prop)) {
      VS_ERROR("GetDynamicProperty failed!");
      return false;
    }
    auto* summary = ValueAs<ns1__DatastoreSummary>(prop.val, SOAP_TYPE_ns1__DatastoreSummary);
    if (summary == nullptr) {
      VS_ERROR("NULL == datastore_summary! datastore = %s", ds.name.c_str());
      return false;
    }
    // Datastores marked not accessible are left out without an error, so a true result can come
    // with fewer entries than were listed.
    if (!summary->accessible) continue;
    ProxyDataStoreInfo info;
    info.mor = ds.mor;
    info.name = summary->name;
    // The summary's free space is a signed value, converted here to the unsigned field of the
    // model.
    info.freeSpace = static_cast<uint64_t>(summary->freeSpace);
    datastores.push_back(info);
  }
  return true;
}

// Reads the host's "config" property and appends its physical and virtual adapters to `network`.
// `network` is not cleared first, so a second call on the same object adds the same adapters
// again.
bool VsWsUtil::GetHostNetworkInfo(ns1__ManagedObjectReference* host_mor, HostNetworkInfo& network) {
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(host_mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* host_info = ValueAs<ns1__HostConfigInfo>(prop.val, SOAP_TYPE_ns1__HostConfigInfo);
  if (host_info == nullptr) {
    VS_ERROR("NULL == host_info!");
    return false;
  }
  if (host_info->network == nullptr) {
    VS_ERROR("NULL == host_info->network!");
    return false;
  }
  for (const ns1__PhysicalNic* pnic : host_info->network->pnic) {
    if (pnic == nullptr || pnic->linkSpeed == nullptr) continue;  // no link
    PhysicalNic nic;
    // Only the MAC of a physical adapter is kept. GetHostByHostMac matches hosts on exactly this
    // value.
    nic.mac = pnic->mac;
    network.pnic.push_back(nic);
  }
  // Service-console adapters and ordinary virtual adapters are kept in separate lists.
  // GetRealHostName searches both.
  CopyVirtualNics(host_info->network->consoleVnic, network.consoleVnic);
  CopyVirtualNics(host_info->network->vnic, network.vnic);
  return true;
}

// Writes the status first, then the network, then the name. A later failure leaves the earlier
// fields already written. Name rule: "HostAgent" gives the session address. "VirtualCenter" keeps
// `host->_name`. Any other type keeps it unless one of the host's virtual adapters carries the
// session address.
bool VsWsUtil::GetHostGenInfo(ns1__ManagedObjectReference* host_mor, Host* host) {
  // The statuses are written only when the driver's call succeeds, so a failure here leaves both
  // as they were.
  if (!_vs_ws_driver.GetHostStatus(host_mor, host->_connection_status, host->_power_status)) {
    VS_ERROR("GetHostStatus failed!");
    return false;
  }
  if (!GetHostNetworkInfo(host_mor, host->_network)) {
    VS_ERROR("GetHostNetworkInfo failed!");
    return false;
  }
  std::string api_type = _vs_ws_driver.GetApiType();
  // A session opened directly on a host: the session address stands for the host itself, so it
  // replaces the listed name.
  if (api_type == API_TYPE_HOST_AGENT) {
    host->_name = _vs_ws_driver.GetVcAddress();
  } else if (api_type != API_TYPE_VIRTUAL_CENTER) {
    host->_name = GetRealHostName(_vs_ws_driver.GetVcAddress(), host->_name, host->_network);
  }
  return true;
}

bool CheckHostIsVc(const std::string& address, const HostVirtualNic& vnic) {
  if (address == vnic.spec.ip.ipAddress) return true;
  for (const HostIpConfigIpV6Address& v6 : vnic.spec.ip.ipV6Config.ipV6Address) {
    if (address == v6.ipAddress) return true;
  }
  return false;
}

std::string GetRealHostName(const std::string& address, const std::string& name,
                            const HostNetworkInfo& network) {
  for (const std::vector<HostVirtualNic>* nics : {&network.consoleVnic, &network.vnic}) {
    for (const HostVirtualNic& vnic : *nics) {
      if (CheckHostIsVc(address, vnic)) return address;
    }
  }
  return name;
}

// ---- VM information ----

bool VsWsUtil::GetVmGenInfo(ns1__ManagedObjectReference* vm_mor, VirtualMachine* vm) {
  // Three or four property reads in turn: the machine's "config", its "runtime", the host's
  // "name", and for the third API type also the host's network. `prop` is reused across them.
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* config =
      ValueAs<ns1__VirtualMachineConfigInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineConfigInfo);
  if (config == nullptr) {
    VS_ERROR("NULL == config_info!");
    return false;
  }
  // Precondition: `vm` is non-null. The UUID and annotation are written before the runtime checks,
  // so they stay set even when a later step returns false.
  vm->_uuid = config->uuid;
  if (config->annotation != nullptr) vm->_annotation = *config->annotation;

  // Reusing `prop` is safe for `config`: GetDynamicProperty copies a borrowed value pointer, and
  // the object it points to lives in the session, not in `prop`.
  if (!_vs_ws_driver.GetDynamicProperty(vm_mor, "runtime", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* runtime =
      ValueAs<ns1__VirtualMachineRuntimeInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineRuntimeInfo);
  if (runtime == nullptr) {
    VS_ERROR("NULL == runtime_info!");
    return false;
  }
  // A machine rejected by this check (for its connection state or template flag) makes the whole
  // call fail. During a scan that drops it from the tree.
  if (IsVmStatusAbnormal(runtime->connectionState, config->template_)) {
    VS_ERROR("Vm status abnormal! connectionState = %d, template_ = %d",
             static_cast<int>(runtime->connectionState), config->template_ ? 1 : 0);
    return false;
  }
  // The statuses and template flag are written only after the check passes. A null host reference
  // below still returns false with these fields already set.
  vm->_connection_status = VmConnectionStatusSwitch(runtime->connectionState);
  vm->_power_status = VmPowerStatusSwitch(runtime->powerState);
  vm->_is_template = config->template_;
  if (runtime->host == nullptr) {
    VS_ERROR("NULL == host_mor!");
    return false;
  }

  std::string api_type = _vs_ws_driver.GetApiType();
  // Directly on a host, the machine's host is the session's host, so its address is used and no
  // further call is made.
  if (api_type == API_TYPE_HOST_AGENT) {
    vm->_host_name = _vs_ws_driver.GetVcAddress();
    return true;
  }
  if (!_vs_ws_driver.GetDynamicProperty(runtime->host, "name", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* host_name = ValueAs<xsd__string>(prop.val, SOAP_TYPE_xsd__string);
  if (host_name == nullptr) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  // Under a central server the host's listed name is used as it is. Only the third API type goes
  // on to compare addresses.
  if (api_type == API_TYPE_VIRTUAL_CENTER) {
    vm->_host_name = host_name->__item;
    return true;
  }
  HostNetworkInfo network;
  if (!GetHostNetworkInfo(runtime->host, network)) {
    VS_ERROR("GetHostNetworkInfo failed!");
    return false;
  }
  vm->_host_name = GetRealHostName(_vs_ws_driver.GetVcAddress(), host_name->__item, network);
  return true;
}

// Reads the machine's "config" and hands it to ParseVmDetailInfo, which fills `config`. A null
// reference is refused before any call is made.
bool VsWsUtil::GetVmDetailInfo(ns1__ManagedObjectReference* mor, VirtualMachineConfigInfo& config) {
  if (mor == nullptr) {
    VS_ERROR("NULL == mor");
    return false;
  }
  ns1__DynamicProperty prop;
  if (!_vs_ws_driver.GetDynamicProperty(mor, "config", prop)) {
    VS_ERROR("GetDynamicProperty failed!");
    return false;
  }
  auto* vm_config =
      ValueAs<ns1__VirtualMachineConfigInfo>(prop.val, SOAP_TYPE_ns1__VirtualMachineConfigInfo);
  if (vm_config == nullptr) {
    VS_ERROR("NULL == property_value.val!");
    return false;
  }
  ParseVmDetailInfo(vm_config, config);
  return true;
}

// ---- Changed-block areas ----

bool VsWsUtil::QueryChangedDiskAreas(ns1__ManagedObjectReference* vm_mor,
                                     ns1__ManagedObjectReference* snap_mor, int disk_key,
                                     uint64_t disk_size, std::string changeId,
                                     std::vector<CBTInfo>& cbt_info) {
  // Starts at 0 and asks again from the end of each answer until it reaches `disk_size` exactly. A
  // zero `disk_size` asks nothing and returns true with nothing appended. Areas are appended to
  // `cbt_info`, never cleared. On failure, areas from earlier answers stay appended.
  uint64_t current_offset = 0;
  while (current_offset != disk_size) {
    // Reset on each round, so a successful answer that carries no change information is caught by
    // the null check below.
    ns1__DiskChangeInfo* cbt = nullptr;
    if (!_vs_ws_driver.QueryChangedDiskAreas(vm_mor, snap_mor, disk_key,
                                             static_cast<int64_t>(current_offset), changeId, cbt)) {
      VS_ERROR("QueryChangedDiskAreas failed! disk_key = %d, current_offset = %lu, changeId = %s",
               disk_key, static_cast<unsigned long>(current_offset), changeId.c_str());
      return false;
    }
    if (cbt == nullptr) {
      VS_ERROR("NULL == cbt!");
      return false;
    }
    // The answers must tile the disk: each moves the offset forward and none runs past the end,
    // or the loop would never end.
    bool sane = cbt->startOffset >= 0 && cbt->length >= 0;
    for (const ns1__DiskChangeExtent* area : cbt->changedArea) {
      sane = sane && (area == nullptr || (area->start >= 0 && area->length >= 0));
    }
    // Both values are known to be non-negative here, so their sum fits in 64 unsigned bits without
    // wrapping. Example: disk_size 1000, answer startOffset 0, length 600 gives next 600. The next
    // answer, startOffset 600, length 400, gives 1000, and the loop ends.
    uint64_t next =
        sane ? static_cast<uint64_t>(cbt->startOffset) + static_cast<uint64_t>(cbt->length) : 0;
    // The answer's start need not equal `current_offset`: only the end must move forward and stay
    // within the disk. A length-0 answer gives next == current_offset and is rejected, which stops
    // the loop from asking the same question forever.
    if (!sane || next <= current_offset || next > disk_size) {
      VS_ERROR(
          "bad changed-area answer! disk = %d, current_offset = %lu, startOffset = %lld, "
          "length = %lld, disk_size = %lu",
          disk_key, static_cast<unsigned long>(current_offset),
          static_cast<long long>(cbt->startOffset), static_cast<long long>(cbt->length),
          static_cast<unsigned long>(disk_size));
      return false;
    }
    // Areas are appended only after the whole answer has passed the check, so a rejected answer
    // contributes nothing. Null areas are skipped. Areas are not clipped to the answer's window or
    // to the disk.
    for (const ns1__DiskChangeExtent* area : cbt->changedArea) {
      if (area == nullptr) continue;
      cbt_info.push_back(
          CBTInfo{static_cast<uint64_t>(area->start), static_cast<uint64_t>(area->length)});
    }
    current_offset = next;
  }
  return true;
}

// ---- Inventory scan ----

namespace {

// The nodes of one walk level, deleted with the level on every path.
struct LevelNodes {
  LevelNodes() = default;
  LevelNodes(const LevelNodes&) = delete;
  LevelNodes& operator=(const LevelNodes&) = delete;
  // Deletes every node in `nodes` when the level goes out of scope, on success and on each early
  // return alike. This is why nodes placed here must not be kept by pointer afterwards.
  ~LevelNodes() {
    for (ManagedEntity* node : nodes) delete node;
  }
  // Owned by the level: each entry comes from new in the listing helpers and is deleted by the
  // destructor.
  std::vector<ManagedEntity*> nodes;
};

// The reference under which a node's children are found; null for leaves and unknown kinds.
ns1__ManagedObjectReference* ChildrenMor(const ManagedEntity* node) {
  // For each container kind, the node's `_mor` is the reference its children are listed from. For
  // a full-scan Host node it is the compute resource, not the host system.
  switch (node->_type) {
    case MANAGED_ENTITY_FOLDER:
      return static_cast<const Folder*>(node)->_mor;
    case MANAGED_ENTITY_DATACENTER:
      return static_cast<const DataCenter*>(node)->_mor;
    case MANAGED_ENTITY_CLUSTER:
      return static_cast<const Cluster*>(node)->_mor;
    case MANAGED_ENTITY_HOST:
      return static_cast<const Host*>(node)->_mor;
    case MANAGED_ENTITY_RESOURCE_POOL:
      return static_cast<const ResourcePool*>(node)->_mor;
    case MANAGED_ENTITY_VAPP:
      return static_cast<const vApp*>(node)->_mor;
    default:
      return nullptr;
  }
}

// The same six kinds that ChildrenMor returns a reference for. Machines and the vCenter kind are
// never descended into through this test.
bool IsContainerKind(MANAGED_ENTITY_TYPE type) {
  return type == MANAGED_ENTITY_FOLDER || type == MANAGED_ENTITY_DATACENTER ||
         type == MANAGED_ENTITY_CLUSTER || type == MANAGED_ENTITY_HOST ||
         type == MANAGED_ENTITY_RESOURCE_POOL || type == MANAGED_ENTITY_VAPP;
}

// One node per listed object, named and referenced as listed.
template <class Node>
void AppendNamedNodes(const std::vector<ManagedObjectInfo>& objs,
                      std::vector<ManagedEntity*>& nodes) {
  // Each node is allocated here, and ownership passes to `nodes`. The reference is borrowed from
  // the session, not copied.
  for (const ManagedObjectInfo& obj : objs) {
    Node* node = new Node(obj.name);
    node->_mor = obj.mor;
    nodes.push_back(node);
  }
}

// The listed objects whose names are not among `taken`'s: clusters are compute resources and
// vApps are resource pools, so the wider listing holds them again.
std::vector<ManagedObjectInfo> WithoutNames(const std::vector<ManagedObjectInfo>& objs,
                                            const std::vector<ManagedObjectInfo>& taken) {
  // Compares by name only, in a nested loop. Example: the compute listing {A, B, H1} with clusters
  // {A, B} leaves {H1}, the one stand-alone resource.
  std::vector<ManagedObjectInfo> rest;
  for (const ManagedObjectInfo& obj : objs) {
    bool seen = false;
    for (const ManagedObjectInfo& t : taken) seen = seen || t.name == obj.name;
    if (!seen) rest.push_back(obj);
  }
  return rest;
}

// A stand-alone host's compute resource and its one host system.
struct StandaloneHost {
  // The compute resource's name and reference. Its reference is where the host's root resource
  // pool is found.
  ManagedObjectInfo compute_res;
  // The single host system listed under that compute resource.
  ManagedObjectInfo host;
};

// Appends a Cluster node for each cluster of `folder` and lists its stand-alone compute
// resources, each with its one host. Clusters are compute resources too: a compute resource
// named like one of the clusters is that cluster. Failure lines go under `caller`.
bool ListComputeResources(VsWsDriver& driver, ns1__ManagedObjectReference* folder,
                          std::vector<ManagedEntity*>& clusters_out,
                          std::vector<StandaloneHost>& standalone, const char* caller, int line) {
  // Cluster nodes are appended to `clusters_out` before the second listing. If a later step fails,
  // those nodes are already in the caller's vector, and the caller then owns them.
  std::vector<ManagedObjectInfo> clusters, compute;
  if (!driver.GetClusterResMorsFromFolder(folder, clusters)) {
    VS_ERROR_AS(caller, line, "GetClusterResMorsFromFolder failed!");
    return false;
  }
  AppendNamedNodes<Cluster>(clusters, clusters_out);
  if (!driver.GetComputeResMorsFromFolder(folder, compute)) {
    VS_ERROR_AS(caller, line, "GetComputeResMorsFromFolder failed!");
    return false;
  }
  for (const ManagedObjectInfo& res : WithoutNames(compute, clusters)) {
    std::vector<ManagedObjectInfo> hosts;
    if (!driver.GetSubMorsFromMor(res.mor, "host", "HostSystem", hosts)) {
      VS_ERROR_AS(caller, line, "GetSubMorsFromMor failed!");
      return false;
    }
    // A stand-alone compute resource must hold exactly one host. Zero or several fail the whole
    // listing, not just that resource.
    if (hosts.size() != 1) {
      VS_ERROR_AS(caller, line, "hosts.size() = %d, host_res_obj = %s",
                  static_cast<int>(hosts.size()), res.name.c_str());
      return false;
    }
    standalone.push_back(StandaloneHost{res, hosts[0]});
  }
  return true;
}

// A node of the host-only walk: the host system's own reference and its compute resource's.
Host* HostRelatedNode(const ManagedObjectInfo& host, ns1__ManagedObjectReference* compute_res) {
  // In the host-only walk `_mor` is the host system's own reference, and the compute resource goes
  // to `_compute_res_mor`. The full scan instead stores the compute resource in `_mor`.
  Host* node = new Host(host.name);
  node->_mor = host.mor;
  node->_compute_res_mor = compute_res;
  return node;
}

}  // namespace

// Builds the whole tree under `vcenter->_children`, starting at the root folder as the vCenter
// kind. On failure, nodes already attached stay in the tree.
bool VsWsUtil::VsphereScan(vCenter* vcenter) {
  if (vcenter == nullptr) {
    VS_ERROR("NULL == vcenter");
    return false;
  }
  if (!GetChildrenRecursivly(MANAGED_ENTITY_VCENTER, GetRootFolder(), vcenter->_children)) {
    VS_ERROR("GetChildrenRecursivly failed!");
    return false;
  }
  return true;
}

// ---- Steps both walks take at each level ----

bool VsWsUtil::RunSteps(ns1__ManagedObjectReference* mor, std::initializer_list<NamedStep> steps,
                        std::vector<ManagedEntity*>& nodes, const char* caller, int line) {
  // Runs each step in turn on the same reference, all appending to `nodes`, so the order of
  // `steps` is the order of the children. The first step that fails stops the rest and is logged
  // by its name under `caller`.
  for (const NamedStep& named : steps) {
    // Each step is a member function pointer called on this object, so steps can use the same
    // driver session.
    if (!(this->*named.step)(mor, nodes)) {
      VS_ERROR_AS(caller, line, "%s failed!", named.name);
      return false;
    }
  }
  return true;
}

// Runs the step of the first entry whose kind equals `parent_type`. A kind with no entry logs its
// number and gives false, with nothing appended.
bool VsWsUtil::RunKindStep(MANAGED_ENTITY_TYPE parent_type, ns1__ManagedObjectReference* parent,
                           std::initializer_list<KindStep> kinds,
                           std::vector<ManagedEntity*>& children, const char* caller, int line) {
  for (const KindStep& kind : kinds) {
    if (kind.type == parent_type) return RunSteps(parent, {kind.step}, children, caller, line);
  }
  VS_ERROR_AS(caller, line, "parent_type = %d", static_cast<int>(parent_type));
  return false;
}

bool VsWsUtil::DataCenterLevel(ns1__ManagedObjectReference* data_center, NamedStep compute_step,
                               std::vector<ManagedEntity*>& children, const char* caller,
                               int line) {
  std::vector<ManagedObjectInfo> host_folders;
  if (!SubMors(data_center, "hostFolder", "Folder", host_folders, caller, line)) return false;
  // A datacenter must have exactly one host folder. Any other count fails the level without
  // listing anything.
  if (host_folders.size() != 1) {
    VS_ERROR_AS(caller, line, "host_folders.size() = %d", static_cast<int>(host_folders.size()));
    return false;
  }
  // The host folder gets no node: its contents hang under the datacenter.
  return RunSteps(host_folders[0].mor,
                  {{&VsWsUtil::GetFoldersFromFolder, "GetFoldersFromFolder"}, compute_step},
                  children, caller, line);
}

// Lists the compute resource's (cluster's or stand-alone host's) root resource pool, then lists
// that pool's children through PoolLevel.
bool VsWsUtil::RootPoolLevel(ns1__ManagedObjectReference* compute_res,
                             std::vector<ManagedEntity*>& children, const char* caller, int line) {
  std::vector<ManagedObjectInfo> res_pools;
  if (!SubMors(compute_res, "resourcePool", "ResourcePool", res_pools, caller, line)) {
    return false;
  }
  // Exactly one root pool is required. Zero or several fail the level with nothing appended by
  // this step.
  if (res_pools.size() != 1) {
    VS_ERROR_AS(caller, line, "res_pools.size() = %d", static_cast<int>(res_pools.size()));
    return false;
  }
  // The root pool gets no node: its contents hang under the cluster or host.
  return PoolLevel(res_pools[0].mor, children, caller, line);
}

// Child pools and vApps are appended first, then machines, so containers come before machines in
// `children`.
bool VsWsUtil::PoolLevel(ns1__ManagedObjectReference* res_pool,
                         std::vector<ManagedEntity*>& children, const char* caller, int line) {
  return RunSteps(res_pool,
                  {{&VsWsUtil::GetResPoolsFromResPool, "GetResPoolsFromResPool"},
                   {&VsWsUtil::GetVmsFromResPool, "GetVmsFromResPool"}},
                  children, caller, line);
}

// Appends matches to `found`, including subtypes of `type` as the driver reports them. A failure
// is logged under the caller's name and line, not this function's.
bool VsWsUtil::SubMors(ns1__ManagedObjectReference* mor, const char* path, const char* type,
                       std::vector<ManagedObjectInfo>& found, const char* caller, int line) {
  if (!_vs_ws_driver.GetSubMorsFromMor(mor, path, type, found)) {
    VS_ERROR_AS(caller, line, "GetSubMorsFromMor failed!");
    return false;
  }
  return true;
}

// ---- Full scan ----

bool VsWsUtil::ScanLevel(MANAGED_ENTITY_TYPE parent_type, ns1__ManagedObjectReference* parent,
                         std::vector<ManagedEntity*>& children, const char* caller, int line) {
  // A null parent is accepted only for the host and machine kinds, giving no children and true.
  // Any other kind with a null parent is an error.
  if (parent == nullptr) {
    // A host inside a cluster has no reference of its own to descend from.
    if (parent_type == MANAGED_ENTITY_HOST || parent_type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
      return true;
    }
    VS_ERROR_AS(caller, line, "NULL == parent");
    return false;
  }
  // The kind decides which listing runs, through the table in GetChildrenFromParent.
  if (!GetChildrenFromParent(parent_type, parent, children)) {
    VS_ERROR_AS(caller, line, "GetChildrenFromParent failed! parent_type = %d",
                static_cast<int>(parent_type));
    return false;
  }
  return true;
}

// Depth first: each container child is filled in completely before its next sibling is read. The
// first failure anywhere stops the whole walk with false. Nodes already built stay attached to the
// tree.
bool VsWsUtil::GetChildrenRecursivly(MANAGED_ENTITY_TYPE parent_type,
                                     ns1__ManagedObjectReference* parent,
                                     std::vector<ManagedEntity*>& children) {
  if (!ScanLevel(parent_type, parent, children)) return false;
  for (ManagedEntity* child : children) {
    // Machines and other leaf kinds are not descended into. Null entries are skipped so they are
    // never dereferenced.
    if (child == nullptr || !IsContainerKind(child->_type)) continue;
    if (!GetChildrenRecursivly(child->_type, ChildrenMor(child), child->_children)) {
      VS_ERROR("GetChildrenRecursivly failed!");
      return false;
    }
  }
  return true;
}

// Resource pools and vApps share one step, because a vApp's children are listed the same way as a
// pool's. The machine kind has no entry, but the recursion never asks for it.
bool VsWsUtil::GetChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                                     ns1__ManagedObjectReference* parent_mor,
                                     std::vector<ManagedEntity*>& children) {
  const NamedStep res_pool_step{&VsWsUtil::GetChildrenFromResPool, "GetChildrenFromResPool"};
  return RunKindStep(
      parent_type, parent_mor,
      {{MANAGED_ENTITY_VCENTER,
        {&VsWsUtil::GetChildrenFromRootFolder, "GetChildrenFromRootFolder"}},
       {MANAGED_ENTITY_FOLDER, {&VsWsUtil::GetChildrenFromFolder, "GetChildrenFromFolder"}},
       {MANAGED_ENTITY_DATACENTER,
        {&VsWsUtil::GetChildrenFromDataCenter, "GetChildrenFromDataCenter"}},
       {MANAGED_ENTITY_CLUSTER, {&VsWsUtil::GetChildrenFromCluster, "GetChildrenFromCluster"}},
       {MANAGED_ENTITY_HOST, {&VsWsUtil::GetChildrenFromHost, "GetChildrenFromHost"}},
       {MANAGED_ENTITY_RESOURCE_POOL, res_pool_step},
       {MANAGED_ENTITY_VAPP, res_pool_step}},
      children);
}

// The root folder yields folders and datacenters only. Compute resources are looked for only in
// folders below it.
bool VsWsUtil::GetChildrenFromRootFolder(ns1__ManagedObjectReference* root_folder,
                                         std::vector<ManagedEntity*>& children) {
  return RunSteps(root_folder,
                  {{&VsWsUtil::GetFoldersFromFolder, "GetFoldersFromFolder"},
                   {&VsWsUtil::GetDataCentersFromFolder, "GetDataCentersFromFolder"}},
                  children);
}

// An ordinary folder can hold folders, datacenters and compute resources. They are appended in
// that order.
bool VsWsUtil::GetChildrenFromFolder(ns1__ManagedObjectReference* folder,
                                     std::vector<ManagedEntity*>& children) {
  return RunSteps(folder,
                  {{&VsWsUtil::GetFoldersFromFolder, "GetFoldersFromFolder"},
                   {&VsWsUtil::GetDataCentersFromFolder, "GetDataCentersFromFolder"},
                   {&VsWsUtil::GetComputeResourcesFromFolder, "GetComputeResourcesFromFolder"}},
                  children);
}

// Runs the host folder's steps with the full-scan compute step, so stand-alone hosts come with
// their status and network filled in.
bool VsWsUtil::GetChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                         std::vector<ManagedEntity*>& children) {
  return DataCenterLevel(
      data_center, {&VsWsUtil::GetComputeResourcesFromFolder, "GetComputeResourcesFromFolder"},
      children);
}

// The cluster's hosts are appended first, then its root pool's pools and machines. If the host
// step fails, the root pool is never read.
bool VsWsUtil::GetChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                                      std::vector<ManagedEntity*>& children) {
  return RunSteps(cluster, {{&VsWsUtil::GetHostsFromComputeRes, "GetHostsFromComputeRes"}},
                  children) &&
         RootPoolLevel(cluster, children);
}

// A full-scan Host node's reference is its compute resource (see GetComputeResourcesFromFolder),
// so the machines under it come from that resource's root pool.
bool VsWsUtil::GetChildrenFromHost(ns1__ManagedObjectReference* host,
                                   std::vector<ManagedEntity*>& children) {
  return RootPoolLevel(host, children);
}

// Pools and vApps share PoolLevel: child pools and vApps first, then machines.
bool VsWsUtil::GetChildrenFromResPool(ns1__ManagedObjectReference* res_pool,
                                      std::vector<ManagedEntity*>& children) {
  return PoolLevel(res_pool, children);
}

// The same "childEntity" list is filtered once per type by separate calls. That costs one
// retrieval per kind.
bool VsWsUtil::GetFoldersFromFolder(ns1__ManagedObjectReference* folder,
                                    std::vector<ManagedEntity*>& folders) {
  std::vector<ManagedObjectInfo> found;
  if (!SubMors(folder, "childEntity", "Folder", found)) return false;
  AppendNamedNodes<Folder>(found, folders);
  return true;
}

bool VsWsUtil::GetDataCentersFromFolder(ns1__ManagedObjectReference* folder,
                                        std::vector<ManagedEntity*>& data_centers) {
  std::vector<ManagedObjectInfo> found;
  if (!SubMors(folder, "childEntity", "Datacenter", found)) return false;
  AppendNamedNodes<DataCenter>(found, data_centers);
  return true;
}

// Appends a Cluster node per cluster, then a Host node per stand-alone compute resource.
bool VsWsUtil::GetComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                             std::vector<ManagedEntity*>& compute_resources) {
  std::vector<StandaloneHost> standalone;
  if (!ListComputeResources(_vs_ws_driver, folder, compute_resources, standalone, __FUNCTION__,
                            __LINE__)) {
    return false;
  }
  for (const StandaloneHost& res : standalone) {
    Host* host = new Host(res.host.name);
    host->_mor = res.compute_res.mor;  // its root pool holds the host's machines
    // Host details are read from the host system's own reference. A host whose details fail is
    // dropped, and the scan goes on with the rest; the result stays true.
    if (!GetHostGenInfo(res.host.mor, host)) {
      VS_ERROR("GetHostGenInfo failed!");
      delete host;
      continue;
    }
    compute_resources.push_back(host);
  }
  return true;
}

// Appends the cluster's hosts with their details read from each host's own reference. A host whose
// details fail is dropped, and the result stays true. `_mor` is not set here, and ScanLevel treats
// a host without a reference as having no children.
bool VsWsUtil::GetHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                                      std::vector<ManagedEntity*>& hosts) {
  std::vector<ManagedObjectInfo> found;
  if (!SubMors(compute_res, "host", "HostSystem", found)) return false;
  for (const ManagedObjectInfo& obj : found) {
    Host* host = new Host(obj.name);
    if (!GetHostGenInfo(obj.mor, host)) {
      VS_ERROR("GetHostGenInfo failed! host_name = %s", obj.name.c_str());
      delete host;
      continue;
    }
    hosts.push_back(host);
  }
  return true;
}

// vApps are listed first as vApp nodes. The "ResourcePool" listing also returns them, so those
// names are removed before the remaining pools are added. Example: vApps {V} and pools {P, V} give
// nodes V (vApp) then P (pool).
bool VsWsUtil::GetResPoolsFromResPool(ns1__ManagedObjectReference* res_pool,
                                      std::vector<ManagedEntity*>& res_pools) {
  std::vector<ManagedObjectInfo> vapps, pools;
  if (!SubMors(res_pool, "resourcePool", "VirtualApp", vapps)) return false;
  AppendNamedNodes<vApp>(vapps, res_pools);
  if (!SubMors(res_pool, "resourcePool", "ResourcePool", pools)) return false;
  AppendNamedNodes<ResourcePool>(WithoutNames(pools, vapps), res_pools);
  return true;
}

// Each machine's details are read as the machine is found. A machine whose details fail, for
// example one GetVmGenInfo rejects for its state or template flag, is dropped, and the result
// stays true.
bool VsWsUtil::GetVmsFromResPool(ns1__ManagedObjectReference* res_pool,
                                 std::vector<ManagedEntity*>& vms) {
  std::vector<ManagedObjectInfo> found;
  if (!SubMors(res_pool, "vm", "VirtualMachine", found)) return false;
  for (const ManagedObjectInfo& obj : found) {
    VirtualMachine* vm = new VirtualMachine();
    vm->_name = obj.name;
    if (!GetVmGenInfo(obj.mor, vm)) {
      VS_ERROR("GetVmGenInfo failed! _name = %s", vm->_name.c_str());
      delete vm;
      continue;
    }
    vms.push_back(vm);
  }
  return true;
}

// ---- Host-only walk, host lookup and VM search ----

bool VsWsUtil::GetHostsFromRootFolder(std::vector<Host>& hosts) {
  // Holds the datacenter most recently entered in the walk. Hosts found before any datacenter get
  // a null `_datacenter_mor`.
  ns1__ManagedObjectReference* data_center = nullptr;
  if (!GetHostRelatedRecursivly(MANAGED_ENTITY_VCENTER, GetRootFolder(), data_center, hosts)) {
    VS_ERROR("GetHostRelatedRecursivly failed!");
    return false;
  }
  return true;
}

// Collects every host under `parent` as a copy with its datacenter recorded. Only folders,
// datacenters and clusters are descended into. Host nodes are leaves here, and pools and machines
// are never read.
bool VsWsUtil::GetHostRelatedRecursivly(MANAGED_ENTITY_TYPE parent_type,
                                        ns1__ManagedObjectReference* parent,
                                        ns1__ManagedObjectReference*& data_center,
                                        std::vector<Host>& hosts) {
  // Set before listing, so every host found in this datacenter's subtree records it.
  if (parent_type == MANAGED_ENTITY_DATACENTER) data_center = parent;
  // The level's nodes are freed when this call returns. Hosts are therefore copied by value into
  // `hosts` below, so they outlive the nodes.
  LevelNodes level;
  if (!GetHostRelatedChildrenFromParent(parent_type, parent, level.nodes)) {
    VS_ERROR("GetHostRelatedChildrenFromParent failed! parent_type = %d",
             static_cast<int>(parent_type));
    return false;
  }
  for (const ManagedEntity* child : level.nodes) {
    if (child->_type == MANAGED_ENTITY_HOST) {
      Host copy(*static_cast<const Host*>(child));
      copy._datacenter_mor = data_center;
      hosts.push_back(copy);
      continue;
    }
    if (child->_type != MANAGED_ENTITY_FOLDER && child->_type != MANAGED_ENTITY_DATACENTER &&
        child->_type != MANAGED_ENTITY_CLUSTER) {
      continue;
    }
    if (!GetHostRelatedRecursivly(child->_type, ChildrenMor(child), data_center, hosts)) {
      VS_ERROR("GetHostRelatedRecursivly failed! parent_type = %d", static_cast<int>(child->_type));
      return false;
    }
  }
  return true;
}

// Only four kinds have entries. The recursion above only ever passes the vCenter, folder,
// datacenter and cluster kinds.
bool VsWsUtil::GetHostRelatedChildrenFromParent(MANAGED_ENTITY_TYPE parent_type,
                                                ns1__ManagedObjectReference* parent,
                                                std::vector<ManagedEntity*>& children) {
  return RunKindStep(
      parent_type, parent,
      {{MANAGED_ENTITY_VCENTER,
        {&VsWsUtil::GetChildrenFromRootFolder, "GetChildrenFromRootFolder"}},
       {MANAGED_ENTITY_FOLDER,
        {&VsWsUtil::GetHostRelatedChildrenFromFolder, "GetHostRelatedChildrenFromFolder"}},
       {MANAGED_ENTITY_DATACENTER,
        {&VsWsUtil::GetHostRelatedChildrenFromDataCenter, "GetHostRelatedChildrenFromDataCenter"}},
       {MANAGED_ENTITY_CLUSTER,
        {&VsWsUtil::GetHostRelatedChildrenFromCluster, "GetHostRelatedChildrenFromCluster"}}},
      children);
}

// Folders, datacenters, then compute resources, in the same order as the full scan. Stand-alone
// hosts become host-related nodes, and their details are not read.
bool VsWsUtil::GetHostRelatedChildrenFromFolder(ns1__ManagedObjectReference* folder,
                                                std::vector<ManagedEntity*>& children) {
  return RunSteps(folder,
                  {{&VsWsUtil::GetFoldersFromFolder, "GetFoldersFromFolder"},
                   {&VsWsUtil::GetDataCentersFromFolder, "GetDataCentersFromFolder"},
                   {&VsWsUtil::GetHostRelatedComputeResourcesFromFolder,
                    "GetHostRelatedComputeResourcesFromFolder"}},
                  children);
}

// Runs the datacenter's single host folder with the host-only compute step.
bool VsWsUtil::GetHostRelatedChildrenFromDataCenter(ns1__ManagedObjectReference* data_center,
                                                    std::vector<ManagedEntity*>& children) {
  return DataCenterLevel(data_center,
                         {&VsWsUtil::GetHostRelatedComputeResourcesFromFolder,
                          "GetHostRelatedComputeResourcesFromFolder"},
                         children);
}

// Only the cluster's hosts are listed. Its resource pools are not read in this walk.
bool VsWsUtil::GetHostRelatedChildrenFromCluster(ns1__ManagedObjectReference* cluster,
                                                 std::vector<ManagedEntity*>& children) {
  return RunSteps(
      cluster,
      {{&VsWsUtil::GetHostRelatedHostsFromComputeRes, "GetHostRelatedHostsFromComputeRes"}},
      children);
}

// Clusters become Cluster nodes, which the recursion descends into. Each stand-alone compute
// resource becomes one Host node carrying its host's own reference and the compute resource's
// reference.
bool VsWsUtil::GetHostRelatedComputeResourcesFromFolder(ns1__ManagedObjectReference* folder,
                                                        std::vector<ManagedEntity*>& children) {
  std::vector<StandaloneHost> standalone;
  if (!ListComputeResources(_vs_ws_driver, folder, children, standalone, __FUNCTION__, __LINE__)) {
    return false;
  }
  for (const StandaloneHost& res : standalone) {
    children.push_back(HostRelatedNode(res.host, res.compute_res.mor));
  }
  return true;
}

// Every host of the cluster records the cluster as its compute resource. CreateVM uses that to
// find the root pool.
bool VsWsUtil::GetHostRelatedHostsFromComputeRes(ns1__ManagedObjectReference* compute_res,
                                                 std::vector<ManagedEntity*>& children) {
  std::vector<ManagedObjectInfo> hosts;
  if (!SubMors(compute_res, "host", "HostSystem", hosts)) return false;
  for (const ManagedObjectInfo& obj : hosts) children.push_back(HostRelatedNode(obj, compute_res));
  return true;
}

// Walks every host, reads each one's network and returns the first host with a linked physical
// adapter whose MAC equals `host_mac` exactly (case included). A host whose network cannot be read
// is skipped. No match gives false without a log line here.
bool VsWsUtil::GetHostByHostMac(std::string host_mac, Host& host) {
  std::vector<Host> hosts;
  if (!GetHostsFromRootFolder(hosts)) {
    VS_ERROR("GetHostsFromRootFolder failed!");
    return false;
  }
  for (const Host& candidate : hosts) {
    HostNetworkInfo network;
    // In the host-only walk `_mor` is the host system's own reference, which is what the "config"
    // read needs.
    if (!GetHostNetworkInfo(candidate._mor, network)) {
      VS_ERROR("GetHostNetworkInfo failed! host_name = %s", candidate._name.c_str());
      continue;
    }
    for (const PhysicalNic& pnic : network.pnic) {
      if (pnic.mac == host_mac) {
        host = candidate;
        return true;
      }
    }
  }
  return false;
}

// Datastores of the host found by MAC. Only the accessible ones are appended, and the list is not
// cleared first.
bool VsWsUtil::GetDatastoreInfoByHost(std::string host_mac,
                                      std::vector<ProxyDataStoreInfo>& datastores) {
  Host host;
  if (!GetHostByHostMac(host_mac, host)) {
    VS_ERROR("GetHostByHostMac failed!");
    return false;
  }
  if (!GetHostDatastoreInfo(host._mor, datastores)) {
    VS_ERROR("GetHostDatastoreInfo failed!");
    return false;
  }
  return true;
}

// True also when no machine has the name: `uuid` is then left untouched, and `found` is not
// returned. A caller that needs to tell the two cases apart must clear `uuid` before calling and
// test it afterwards.
bool VsWsUtil::FindVmUuidByName(std::string vm_name, std::string& uuid) {
  bool found = false;
  if (!FindVmUuidByNameRecursivly(vm_name, uuid, found, MANAGED_ENTITY_VCENTER, GetRootFolder())) {
    VS_ERROR("FindVmUuidByNameRecursivly failed!");
    return false;
  }
  return true;
}

// Depth first, stopping at the first machine whose name is exactly `vm_name`. Each level is built
// with ScanLevel, so every machine at a level has its details read before the names are compared.
bool VsWsUtil::FindVmUuidByNameRecursivly(const std::string& vm_name, std::string& uuid,
                                          bool& found, MANAGED_ENTITY_TYPE parent_type,
                                          ns1__ManagedObjectReference* parent) {
  LevelNodes level;
  if (!ScanLevel(parent_type, parent, level.nodes)) return false;
  for (const ManagedEntity* child : level.nodes) {
    if (child->_type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
      const auto* vm = static_cast<const VirtualMachine*>(child);
      if (vm->_name != vm_name) continue;
      uuid = vm->_uuid;
      found = true;
      return true;
    }
    if (!IsContainerKind(child->_type)) continue;
    if (!FindVmUuidByNameRecursivly(vm_name, uuid, found, child->_type, ChildrenMor(child))) {
      VS_ERROR("FindVmUuidByNameRecursivly failed!");
      return false;
    }
    // Stops once a deeper level has found the machine, leaving later siblings unread.
    if (found) return true;
  }
  return true;
}

// The host's "vm" list is appended to `vms` without clearing it. The references are borrowed from
// the session.
bool VsWsUtil::GetVmsFromHost(ns1__ManagedObjectReference* host_mor,
                              std::vector<ManagedObjectInfo>& vms) {
  if (!_vs_ws_driver.GetSubMorsFromMor(host_mor, "vm", "VirtualMachine", vms)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  return true;
}

// ---- VM changes ----

bool VsWsUtil::ReconfigVM(ns1__ManagedObjectReference* vm_mor,
                          const VirtualMachineConfigInfo& vm_config) {
  // The spec is built from the model with an empty datastore name and freed after the call whether
  // or not it succeeded. The driver only reads it.
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo("", vm_config, spec);
  bool ok = _vs_ws_driver.ReconfigVM(vm_mor, spec);
  FreeVirtualMachineConfigSpec(spec);
  if (!ok) VS_ERROR("ReconfigVM failed!");
  return ok;
}

// Finds the host by MAC, then the root pool of its compute resource, then the vm folder of its
// datacenter. It builds the spec with the datastore name, creates the machine on that host, and
// waits for the task. The two references come from the host-only walk.
bool VsWsUtil::CreateVM(std::string host_mac, std::string datastore_name,
                        const VirtualMachineConfigInfo& vm_config) {
  Host host;
  if (!GetHostByHostMac(host_mac, host)) {
    VS_ERROR("GetHostByHostMac failed!");
    return false;
  }
  std::vector<ManagedObjectInfo> pools, folders;
  if (!_vs_ws_driver.GetSubMorsFromMor(host._compute_res_mor, "resourcePool", "ResourcePool",
                                       pools)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  // The compute resource must have exactly one root pool.
  if (pools.size() != 1) {
    VS_ERROR("root_res_pools.size() = %d", static_cast<int>(pools.size()));
    return false;
  }
  if (!_vs_ws_driver.GetSubMorsFromMor(host._datacenter_mor, "vmFolder", "Folder", folders)) {
    VS_ERROR("GetSubMorsFromMor failed!");
    return false;
  }
  // More than one vm folder is accepted, and the first one listed is used.
  if (folders.empty()) {
    VS_ERROR("vm_folders.size() = %d", 0);
    return false;
  }
  ns1__VirtualMachineConfigSpec* spec = new ns1__VirtualMachineConfigSpec();
  FormatVmConfigInfo(datastore_name, vm_config, spec);
  // The spec is freed after the call whether or not the task succeeded.
  bool ok = _vs_ws_driver.CreateVM(pools[0].mor, host._mor, folders[0].mor, spec);
  FreeVirtualMachineConfigSpec(spec);
  if (!ok) VS_ERROR("CreateVM failed!");
  return ok;
}

// A null machine is refused by the driver before anything is sent. True means the deletion task
// ended in success.
bool VsWsUtil::DeleteVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.DeleteVM(vm_mor)) {
    VS_ERROR("DeleteVM failed!");
    return false;
  }
  return true;
}

// Sends the power-on task and waits for it to end. A null machine is refused before anything is
// sent.
bool VsWsUtil::PowerOnVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.PowerOnVM(vm_mor)) {
    VS_ERROR("PowerOnVM failed!");
    return false;
  }
  return true;
}

// Sends the power-off task and waits for it to end. A null machine is refused before anything is
// sent.
bool VsWsUtil::PowerOffVM(ns1__ManagedObjectReference* vm_mor) {
  if (!_vs_ws_driver.PowerOffVM(vm_mor)) {
    VS_ERROR("PowerOffVM failed!");
    return false;
  }
  return true;
}
