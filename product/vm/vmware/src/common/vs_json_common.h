// The VM object model: the inventory entity tree, one machine's configuration with its devices
// and backings, and the small records that travel beside them (changed extents, datastores,
// change ids). The service renders all of it as JSON documents.
//
// Fields are public and are read and written directly; the classes carry no behaviour beyond
// construction defaults, ownership and the copies listed below. Nothing here is shared between
// requests: each object belongs to the one thread that serves its request.
//
// References to vSphere objects are borrowed from the vim25 session's SOAP context: valid until
// that session logs out, never freed by the model, never followed after logout. Only texts,
// numbers and flags are copied into the model, so everything else outlives the session.
//
// The JSON documents at the end of this file render the model for the service's messages and
// read two of them back.
#ifndef VS_JSON_COMMON_H
#define VS_JSON_COMMON_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

class ns1__ManagedObjectReference;

// ---------------------------------------------------------------------------------------------
// Inventory entity tree
// ---------------------------------------------------------------------------------------------

// Kind of a node, and with it the class the node is. The numbers are written into the inventory
// document, so they never change.
enum MANAGED_ENTITY_TYPE {
  MANAGED_ENTITY_UNKNOWN = 0,          // a bare ManagedEntity
  MANAGED_ENTITY_VCENTER = 1,          // vCenter
  MANAGED_ENTITY_FOLDER = 2,           // Folder
  MANAGED_ENTITY_DATACENTER = 3,       // DataCenter
  MANAGED_ENTITY_CLUSTER = 4,          // Cluster
  MANAGED_ENTITY_HOST = 5,             // Host
  MANAGED_ENTITY_RESOURCE_POOL = 6,    // ResourcePool
  MANAGED_ENTITY_VAPP = 7,             // vApp
  MANAGED_ENTITY_VIRTUAL_MACHINE = 8,  // VirtualMachine
  MANAGED_ENTITY_MAX = 9               // end of the range; no node has it
};

// VirtualMachine::_connection_status (numbers written into the inventory document).
enum VM_CONNECTION_STATUS {
  PROXY_VM_CONNECTION_UNKNOWN = 0,
  PROXY_VM_CONNECTED = 1,
  PROXY_VM_DISCONNECTED = 2,
  PROXY_VM_INACCESSIBLE = 3,
  PROXY_VM_INVALID = 4,
  PROXY_VM_ORPHANED = 5
};

// VirtualMachine::_power_status.
enum VM_POWER_STATUS {
  PROXY_VM_POWER_UNKNOWN = 0,
  PROXY_VM_POWERON = 1,
  PROXY_VM_POWEROFF = 2,
  PROXY_VM_SUSPENDED = 3
};

// Host::_connection_status.
enum HOST_CONNECTION_STATUS {
  PROXY_HOST_CONNECTION_UNKNOWN = 0,
  PROXY_HOST_CONNECTED = 1,
  PROXY_HOST_DISCONNECTED = 2,
  PROXY_HOST_NOTRESPONDING = 3
};

// Host::_power_status.
enum HOST_POWER_STATUS {
  PROXY_HOST_POWER_UNKNOWN = 0,
  PROXY_HOST_POWERON = 1,
  PROXY_HOST_POWEROFF = 2,
  PROXY_HOST_STANDBY = 3
};

// Base of every node. Code that handles a node reads `_type` and static_casts the node to the
// class that kind names (see MANAGED_ENTITY_TYPE); never to another class.
//
// Ownership: a node owns every entry of `_children`. Build nodes with `new`; a node belongs to
// its parent from the moment it is appended, and must be appended to one list only, once. A node
// that its builder does not append is deleted by the builder. Deleting a node deletes its
// subtree, depth first, children in list order, each exactly once; null entries are skipped.
//
// Copies: only Host offers them (below). The base's copy operations are protected so that a
// node cannot be overwritten through a base reference (that would change its kind under a
// class that does not match) and so that no copy ever shares a child list.
class ManagedEntity {
 public:
  ManagedEntity();
  virtual ~ManagedEntity();

  MANAGED_ENTITY_TYPE _type;
  std::vector<ManagedEntity*> _children;  // owned; in the order appended

 protected:
  // Copies the kind only: the new node starts without children.
  ManagedEntity(const ManagedEntity& other);
  // Copies the kind only: this node keeps its own children, `other` keeps its.
  ManagedEntity& operator=(const ManagedEntity& other);
};

// Root of the inventory tree. The service sets `_address` only; the inventory document carries
// none of the root's own fields, just its children. Not copyable.
class vCenter : public ManagedEntity {
 public:
  vCenter();  // address, user name and password empty, port 443
  ~vCenter() override;
  vCenter(const vCenter&) = delete;
  vCenter& operator=(const vCenter&) = delete;

  std::string _address;  // address of the vCenter Server or ESXi host
  std::uint32_t _port;   // its port
  std::string _user_name;
  std::string _pass_word;
};

// The named container nodes below hold the object's name and its reference (null for none;
// borrowed, see the top of this file). Not copyable.
class Folder : public ManagedEntity {
 public:
  explicit Folder(const std::string& name);
  ~Folder() override;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string _name;
  ns1__ManagedObjectReference* _mor;  // the folder
};

class DataCenter : public ManagedEntity {
 public:
  explicit DataCenter(const std::string& name);
  ~DataCenter() override;
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;

  std::string _name;
  ns1__ManagedObjectReference* _mor;  // the datacenter
};

class Cluster : public ManagedEntity {
 public:
  explicit Cluster(const std::string& name);
  ~Cluster() override;
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  std::string _name;
  ns1__ManagedObjectReference* _mor;  // the cluster compute resource
};

// Records of a host's network, copying the few fields of the vim25 data objects of the same
// names that the system uses. Plain values: copies are deep.
class PhysicalNic {
 public:
  std::string mac;  // MAC address of one physical NIC
};

class HostIpConfigIpV6Address {
 public:
  std::string ipAddress;  // one IPv6 address
};

class HostIpConfigIpV6AddressConfiguration {
 public:
  std::vector<HostIpConfigIpV6Address> ipV6Address;
};

class HostIpConfig {
 public:
  std::string ipAddress;  // the IPv4 address
  HostIpConfigIpV6AddressConfiguration ipV6Config;
};

class HostVirtualNicSpec {
 public:
  HostIpConfig ip;
  std::string mac;  // the virtual NIC's MAC address
};

class HostVirtualNic {
 public:
  HostVirtualNicSpec spec;
};

class HostNetworkInfo {
 public:
  std::vector<PhysicalNic> pnic;            // physical NICs
  std::vector<HostVirtualNic> vnic;         // VMkernel virtual NICs
  std::vector<HostVirtualNic> consoleVnic;  // service-console virtual NICs
};

// A host system. Also used as a plain value outside the tree (the host-only walk keeps a vector
// of copies); copy it only while it has no children, since no copy takes children along.
class Host : public ManagedEntity {
 public:
  Host();  // empty name
  explicit Host(const std::string& name);
  ~Host() override;

  // A new childless host with the source's name, both statuses and the three references. The
  // network records are not copied: `_network` starts empty.
  Host(const Host& other);
  // Copies the name, both statuses, the network records (deeply) and the three references. This
  // host keeps its own children; the source's are not taken.
  Host& operator=(const Host& other);

  std::string _name;                          // inventory name (or display name once read)
  HOST_CONNECTION_STATUS _connection_status;  // PROXY_HOST_CONNECTION_UNKNOWN when new
  HOST_POWER_STATUS _power_status;            // PROXY_HOST_POWER_UNKNOWN when new
  HostNetworkInfo _network;                   // empty when new
  // The object below which the host's children are found: the stand-alone compute resource in
  // the inventory scan (null for a cluster host), the host system in the host-only walk.
  ns1__ManagedObjectReference* _mor;
  ns1__ManagedObjectReference* _compute_res_mor;  // containing compute resource or cluster
  ns1__ManagedObjectReference* _datacenter_mor;   // containing datacenter
};

class ResourcePool : public ManagedEntity {
 public:
  explicit ResourcePool(const std::string& name);
  ~ResourcePool() override;
  ResourcePool(const ResourcePool&) = delete;
  ResourcePool& operator=(const ResourcePool&) = delete;

  std::string _name;
  ns1__ManagedObjectReference* _mor;  // the resource pool
};

class vApp : public ManagedEntity {
 public:
  explicit vApp(const std::string& name);
  ~vApp() override;
  vApp(const vApp&) = delete;
  vApp& operator=(const vApp&) = delete;

  std::string _name;
  ns1__ManagedObjectReference* _mor;  // the vApp
};

// A virtual machine's general information. Holds no reference and never has children; also
// used free-standing (the service reads one before powering the machine on or off). Not
// copyable.
class VirtualMachine : public ManagedEntity {
 public:
  VirtualMachine();  // strings empty, statuses unknown (0), not a template
  ~VirtualMachine() override;
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

  std::string _uuid;
  std::string _name;
  std::string _annotation;
  VM_CONNECTION_STATUS _connection_status;
  VM_POWER_STATUS _power_status;
  bool _is_template;
  std::string _host_name;  // the host that runs the machine
};

// ---------------------------------------------------------------------------------------------
// VM configuration and device model
//
// Unset values: -1 for an int, "" for a string, a null pointer for an optional flag (a heap bool
// owned by the object that points to it). Builders of a configuration leave a field at its unset
// value when the source does not give it; readers (the spec builder, the JSON writer) leave the
// matching output unset.
//
// Ownership: a VirtualMachineConfigInfo owns everything below it. Whoever fills it allocates each
// device, description, backing, port connection and optional flag with `new` and hands it over
// by storing the pointer; each object is stored in one place only. Destructors delete each owned
// pointer when it is not null and set it to null, always through the base's virtual destructor.
// The polymorphic classes are not copyable (a member-wise copy would share owned objects).
// Pointers collected into a record's devices (the disk filter) are borrowed and die with it.
// ---------------------------------------------------------------------------------------------

// Kind of a device, and with it its class; the numbers travel in the JSON documents and never
// change. Consumers test the kind (the Is...DeviceType helpers below) and then static_cast the
// VirtualDevice* to the class of that kind.
enum VM_HARDWARE_DEVICE_TYPE {
  HARDWARE_DEVICE_TYPE_UNKNOWN = 0,                     // VirtualDevice default; never created
  HARDWARE_DEVICE_TYPE_E1000 = 1,                       // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_E1000e = 2,                      // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_PCNet32 = 3,                     // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_SriovEthernetCard = 4,           // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_Vmxnet = 5,                      // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_Vmxnet3 = 6,                     // VirtualEthernetCard
  HARDWARE_DEVICE_TYPE_VirtualDisk = 7,                 // VirtualDisk
  HARDWARE_DEVICE_TYPE_LsiLogicSASController = 8,       // VirtualSCSIController
  HARDWARE_DEVICE_TYPE_LsiLogicController = 9,          // VirtualSCSIController
  HARDWARE_DEVICE_TYPE_IDEController = 10,              // VirtualController
  HARDWARE_DEVICE_TYPE_BusLogicController = 11,         // VirtualSCSIController
  HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController = 12,  // VirtualSCSIController
  HARDWARE_DEVICE_TYPE_Cdrom = 13,                      // VirtualCdrom
  HARDWARE_DEVICE_TYPE_SATAController = 14,             // VirtualController
  HARDWARE_DEVICE_TYPE_AHCIController = 15              // VirtualController
};

// Kind of a backing, and with it its class (compare VirtualDeviceBackingInfo::_type, then
// static_cast).
enum VM_HARDWARE_DEVICE_BACKING_TYPE {
  HardWareBackingUnKnown = 0,                         // default of the base classes
  EthernetCardNetworkBackingInfo = 1,                 // VirtualEthernetCardNetworkBackingInfo
  EthernetCardDistributedVirtualPortBackingInfo = 2,  // ...DistributedVirtualPortBackingInfo
  DeviceFileBackingInfo = 3,                          // VirtualDeviceFileBackingInfo
  DiskFlatVer2BackingInfo = 4                         // VirtualDiskFlatVer2BackingInfo
};

// Bus sharing of a SCSI controller: one above the vim25 binding's own numbering, so that 0 can
// say "not known".
enum VirtualSCSISharing {
  VirtualSCSISharing__UNKNOWN = 0,
  VirtualSCSISharing__noSharing = 1,
  VirtualSCSISharing__virtualSharing = 2,
  VirtualSCSISharing__physicalSharing = 3
};

// Device kind groups, written once for every consumer. Each takes the raw number, so a kind read
// from outside input can be tested before it is trusted. True means the device object is (at
// least) the class named; false for every number outside the group, 0 and out-of-range included.
bool IsNicDeviceType(int type);             // 1-6: VirtualEthernetCard
bool IsDiskDeviceType(int type);            // 7: VirtualDisk
bool IsControllerDeviceType(int type);      // 8-12, 14, 15: VirtualController
bool IsScsiControllerDeviceType(int type);  // 8, 9, 11, 12: VirtualSCSIController
bool IsCdromDeviceType(int type);           // 13: VirtualCdrom

// One changed extent of a disk, in bytes from the start of the disk. No constructor: both
// fields are set when the record is made (CBTInfo{start, length}).
struct CBTInfo {
  std::uint64_t start;
  std::uint64_t length;
};

class Description {
 public:
  Description();
  virtual ~Description();
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  std::string label;  // the device's label as vSphere shows it
};

// The distributed switch, port group and port that a network card is connected to.
class DistributedVirtualSwitchPortConnection {
 public:
  DistributedVirtualSwitchPortConnection();
  virtual ~DistributedVirtualSwitchPortConnection();
  DistributedVirtualSwitchPortConnection(const DistributedVirtualSwitchPortConnection&) = delete;
  DistributedVirtualSwitchPortConnection& operator=(const DistributedVirtualSwitchPortConnection&) =
      delete;

  std::string switchUuid;
  std::string portgroupKey;
  std::string portKey;
};

class VirtualDeviceBackingInfo {
 public:
  VirtualDeviceBackingInfo();  // kind HardWareBackingUnKnown
  virtual ~VirtualDeviceBackingInfo();
  VirtualDeviceBackingInfo(const VirtualDeviceBackingInfo&) = delete;
  VirtualDeviceBackingInfo& operator=(const VirtualDeviceBackingInfo&) = delete;

  VM_HARDWARE_DEVICE_BACKING_TYPE _type;
};

class VirtualDeviceDeviceBackingInfo : public VirtualDeviceBackingInfo {
 public:
  VirtualDeviceDeviceBackingInfo();  // kind stays HardWareBackingUnKnown
  ~VirtualDeviceDeviceBackingInfo() override;

  std::string deviceName;
};

// `deviceName` holds the network's name.
class VirtualEthernetCardNetworkBackingInfo : public VirtualDeviceDeviceBackingInfo {
 public:
  VirtualEthernetCardNetworkBackingInfo();  // kind EthernetCardNetworkBackingInfo
  ~VirtualEthernetCardNetworkBackingInfo() override;
};

class VirtualEthernetCardDistributedVirtualPortBackingInfo : public VirtualDeviceBackingInfo {
 public:
  VirtualEthernetCardDistributedVirtualPortBackingInfo();  // kind ...DistributedVirtualPort...
  ~VirtualEthernetCardDistributedVirtualPortBackingInfo() override;  // deletes `port`

  DistributedVirtualSwitchPortConnection* port;  // owned; null when none
};

class VirtualDeviceFileBackingInfo : public VirtualDeviceBackingInfo {
 public:
  VirtualDeviceFileBackingInfo();  // kind DeviceFileBackingInfo
  ~VirtualDeviceFileBackingInfo() override;

  std::string fileName;  // datastore path of the backing file
};

class VirtualDiskFlatVer2BackingInfo : public VirtualDeviceFileBackingInfo {
 public:
  VirtualDiskFlatVer2BackingInfo();  // kind DiskFlatVer2BackingInfo
  // Deletes `thinProvisioned` and `eagerlyScrub`.
  ~VirtualDiskFlatVer2BackingInfo() override;

  std::string diskMode;
  bool* thinProvisioned;  // owned; null when not known
  bool* eagerlyScrub;     // owned; null when not known
  std::string uuid;
  std::string changeId;
};

class VirtualDevice {
 public:
  VirtualDevice();  // kind HARDWARE_DEVICE_TYPE_UNKNOWN, numbers -1, no description, no backing
  // Deletes `deviceInfo`, then `backing`.
  virtual ~VirtualDevice();
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  VM_HARDWARE_DEVICE_TYPE _type;
  int key;                            // the device's key within the machine
  Description* deviceInfo;            // owned; null when none
  VirtualDeviceBackingInfo* backing;  // owned; null when none
  int pciSlotNumber;
  int controllerKey;  // key of the controller the device hangs on
  int unitNumber;     // unit number on that controller
};

class VirtualCdrom : public VirtualDevice {
 public:
  VirtualCdrom();  // kind HARDWARE_DEVICE_TYPE_Cdrom
  ~VirtualCdrom() override;
};

// The constructors below store the kind as given and do not check it.
// REQUIRES: a kind of the class's group (Is...DeviceType), since consumers convert by kind.
class VirtualEthernetCard : public VirtualDevice {
 public:
  explicit VirtualEthernetCard(VM_HARDWARE_DEVICE_TYPE type);  // 1-6
  ~VirtualEthernetCard() override;

  std::string macAddress;
};

class VirtualDisk : public VirtualDevice {
 public:
  VirtualDisk();  // kind HARDWARE_DEVICE_TYPE_VirtualDisk, capacity 0, cbt_valid true
  ~VirtualDisk() override;

  std::uint64_t capacityInBytes;  // bytes
  // True until a changed-block query for the disk fails; the caller then clears it.
  bool cbt_valid;
  std::vector<CBTInfo> cbt_info;  // changed extents, in the order the server gave them
};

class VirtualController : public VirtualDevice {
 public:
  VirtualController();  // kind stays 0: the base part of VirtualSCSIController
  explicit VirtualController(VM_HARDWARE_DEVICE_TYPE type);  // 10, 14 or 15
  ~VirtualController() override;

  int busNumber;
};

class VirtualSCSIController : public VirtualController {
 public:
  explicit VirtualSCSIController(VM_HARDWARE_DEVICE_TYPE type);  // 8, 9, 11 or 12
  ~VirtualSCSIController() override;                             // deletes `hotAddRemove`

  bool* hotAddRemove;            // owned; null when not known
  VirtualSCSISharing sharedBus;  // VirtualSCSISharing__UNKNOWN when not known
  int scsiCtlrUnitNumber;
};

class VirtualHardware {
 public:
  VirtualHardware();  // numCPU and memoryMB -1, no devices
  // Deletes every non-null device, first to last, through its virtual destructor.
  virtual ~VirtualHardware();
  VirtualHardware(const VirtualHardware&) = delete;
  VirtualHardware& operator=(const VirtualHardware&) = delete;

  int numCPU;
  int memoryMB;                        // MiB
  std::vector<VirtualDevice*> device;  // owned; in the order vSphere listed them
};

// One machine's configuration. Made empty (usually on the stack of one request), filled once
// from vSphere or from JSON, read, and destroyed with all it owns.
class VirtualMachineConfigInfo {
 public:
  VirtualMachineConfigInfo();
  // Deletes `changeTrackingEnabled`, then destroys `hardware` with its devices.
  virtual ~VirtualMachineConfigInfo();
  VirtualMachineConfigInfo(const VirtualMachineConfigInfo&) = delete;
  VirtualMachineConfigInfo& operator=(const VirtualMachineConfigInfo&) = delete;

  std::string name;     // display name
  std::string version;  // virtual hardware version text as vSphere gives it
  std::string uuid;
  std::string guestId;  // guest operating system identifier
  VirtualHardware hardware;
  bool* changeTrackingEnabled;  // owned; null when not known
  std::string firmware;         // firmware kind as vSphere gives it
};

// One datastore. Plain value, copied and moved member-wise; lives in vectors.
class ProxyDataStoreInfo {
 public:
  ProxyDataStoreInfo();  // mor null, name empty, freeSpace 0
  ProxyDataStoreInfo(const ProxyDataStoreInfo&) = default;
  ProxyDataStoreInfo(ProxyDataStoreInfo&&) = default;
  ProxyDataStoreInfo& operator=(const ProxyDataStoreInfo&) = default;
  ProxyDataStoreInfo& operator=(ProxyDataStoreInfo&&) = default;

  ns1__ManagedObjectReference* mor;  // the datastore; borrowed (see the top of this file)
  std::string name;
  std::uint64_t freeSpace;  // bytes
};

// The change id from which the changed areas of the disk with device key `disk_key` are asked.
// Plain value, copied and moved member-wise; lives in vectors.
class DiskChangeIdInfo {
 public:
  DiskChangeIdInfo();  // disk_key 0, change_id empty
  DiskChangeIdInfo(const DiskChangeIdInfo&) = default;
  DiskChangeIdInfo(DiskChangeIdInfo&&) = default;
  DiskChangeIdInfo& operator=(const DiskChangeIdInfo&) = default;
  DiskChangeIdInfo& operator=(DiskChangeIdInfo&&) = default;

  int disk_key;
  std::string change_id;
};

// ---------------------------------------------------------------------------------------------
// JSON documents
//
// Four documents travel in the service's messages: the inventory tree, the host datastores, the
// VM query info and the VM detail. They are the wire format with the backup server, so every
// key, JSON kind and presence rule below is fixed:
// - One line, no spaces between tokens, ending in a line feed (Json::FastWriter). Members of
//   every object come out in ascending byte order of their keys; array elements keep the order
//   of the model.
// - int fields and enumerations are JSON integers; an unset int is written as -1. Unsigned
//   64-bit quantities (capacities, free space, extent offsets and lengths, all in bytes) are
//   JSON strings of decimal digits.
// - An optional flag that is null is left out; a present one is a JSON boolean.
// - No empty array is ever written as []: it is null where the key is always written, and the
//   key is left out where the documents below say so.
//
// Writers cannot fail on a well-formed model. Readers never throw and never abort: a text that
// is not JSON, or JSON of another shape than the document's (a string where an integer is
// expected, an array where an object is, another kind of top level), fails the whole read: the
// outputs are left exactly as they were and one error line is logged. A key that is absent (or
// null) reads as the empty string, 0, false, or an empty list; see each reader for the keys
// whose presence matters.
//
// Every function here may be called from any thread on objects that thread owns.
// ---------------------------------------------------------------------------------------------

// --- Writers into a caller's Json::Value ---
// Each adds members to `j_*`, which must be null or an object (anything else is left as it is).
// A null model pointer adds nothing. The object keeps no reference into the model.

// Adds "name", "connection_status", "power_status" and "network" {"pnics": [{"mac": ...}, ...]
// or null when the host has no physical NIC}.
void JasonFormatHost(Host* host, Json::Value& j_host);

// Adds "name", "uuid", "annotation", "connection_status", "power_status", "is_template",
// "host_name".
void JasonFormatVm(VirtualMachine* vm, Json::Value& j_vm);

// Adds "type" (the MANAGED_ENTITY_TYPE), then by kind: "name" for folders, datacenters,
// clusters, resource pools and vApps; the JasonFormatHost members for a host; the JasonFormatVm
// members for a virtual machine. Other kinds (the vCenter root, unknown) get "type" only.
// REQUIRES: `entity` is the class its `_type` names.
void JasonFormatEntity(ManagedEntity* entity, Json::Value& j_entity);

// JasonFormatEntity, then the children, depth first, each into a fresh object appended to a
// "children" array that is stored only when at least one child was written (null entries of
// `_children` are skipped).
void JasonFormatTraverse(ManagedEntity* entity, Json::Value& j_entity);

// Members of one device object. Common: "type", "key", "label" (only with a description),
// "pciSlotNumber", "controllerKey", "unitNumber".
void JasonFormatVmDevCommonInfo(VirtualDevice* dev, Json::Value& j_dev);
// Controllers (IsControllerDeviceType): "busNumber"; SCSI controllers also "hotAddRemove" (only
// when known), "sharedBus" (VirtualSCSISharing) and "scsiCtlrUnitNumber". Other kinds: nothing.
void JasonFormatVmControllerInfo(VirtualDevice* dev, Json::Value& j_dev);
// Network cards (IsNicDeviceType): "macAddress" and, with a backing, "backing" {"type"; for a
// network backing "deviceName"; for a distributed port backing with a port connection "port"
// {"switchUuid", "portgroupKey", "portKey"}}. Other kinds: nothing.
void JasonFormatVmNicInfo(VirtualDevice* dev, Json::Value& j_dev);
// Disks: "capacityInBytes" (decimal text, bytes, as the model holds it); with a backing,
// "backing" {"type"; for a flat version 2 backing also "diskMode", "thinProvisioned" and
// "eagerlyScrub" (each only when known), "uuid", "changeId", "fileName"}; "cbt_valid"; and only
// when cbt_valid is true, "cbt_info": [{"start", "length"} as decimal texts, bytes] or null
// when there is no extent. Other kinds: nothing.
void JasonFormatVmDiskInfo(VirtualDevice* dev, Json::Value& j_dev);
// The common members, then the controller, network card or disk members by `_type`. A CD-ROM
// or a device of another kind gets the common members only.
void JasonFormatVmDevInfo(VirtualDevice* dev, Json::Value& j_dev);

// --- Writers of whole documents ---
// Each replaces `str_*` with the document text. They fail only when memory runs out: the output
// is then empty and a line is logged.

// Inventory tree: {"children": [entity objects, see JasonFormatTraverse] or null}. The root's own
// kind, address and credentials are not written. A null `vcenter` is written as a root without
// children.
//   {"children":[{"children":[{"name":"dc1","type":3}],"name":"vm","type":2}]}
void JasonFormatVcArch(vCenter* vcenter, std::string& str_vc_arch);

// Host datastores: [{"freeSpace": decimal text, bytes, "name": ...}, ...] in list order, or null
// when the list is empty. `mor` is not written.
//   [{"freeSpace":"107374182400","name":"datastore1"}]
void JasonFormatHostDatastore(std::vector<ProxyDataStoreInfo> datastore_infos,
                              std::string& str_host_datastore);

// VM query info: {"change_ids": [{"change_id": ..., "disk_key": int}, ...] or null when empty,
// "snap_id": int, "vm_uuid": ...}.
//   {"change_ids":[{"change_id":"52 aa/12","disk_key":2000}],"snap_id":3,"vm_uuid":"4201-..."}
void JasonFormatVmQueryInfo(std::string vm_uuid, int snap_id,
                            std::vector<DiskChangeIdInfo> change_ids,
                            std::string& str_vm_query_info);

// VM detail: "name", "version", "uuid", "guestId", "firmware" (strings), "numCPU", "memoryMB"
// (integers, -1 when unset), "devices" (the non-null devices in order, see JasonFormatVmDevInfo;
// only when there is at least one), "changeTrackingEnabled" (only when known).
//   {"changeTrackingEnabled":true,"devices":[{"controllerKey":100,"key":4000,...}],
//    "firmware":"bios","guestId":"otherGuest",...}
void JasonFormatVmDetailInfo(const VirtualMachineConfigInfo& vm_config,
                             std::string& str_vm_detail_info);

// --- Readers ---
// The text is parsed with Json::Reader (comments allowed). See the top of this section for what
// a failed read leaves and what absent keys read as.

// Reads a host datastores document: appends one record per element (name from "name",
// freeSpace from the decimal text of "freeSpace", mor null). The text null appends nothing.
// Fails for a top level other than an array or null and for an element other than an object.
void JasonParseHostDatastore(std::string str_datastore_info,
                             std::vector<ProxyDataStoreInfo>& datastores);

// Reads a VM query info document (the top level must be an object): sets `vm_uuid` from
// "vm_uuid" and `snap_id` from "snap_id" (0 when absent, not -1), and appends one record per
// element of "change_ids" (none when absent or null).
void JasonParseVmQueryInfo(std::string str_vm_query_info, std::string& vm_uuid, int& snap_id,
                           std::vector<DiskChangeIdInfo>& change_ids);

// Reads a VM detail document (the top level must be an object) into `vm_config`: sets name,
// version, uuid, guestId, firmware, numCPU and memoryMB (0 when absent, not -1); appends to
// hardware.device every device that the elements of "devices" build (JasonParseVmDevInfo; an
// element of an unknown "type" builds none and is skipped); when "changeTrackingEnabled" is
// given, replaces changeTrackingEnabled with a new flag (otherwise it is left as it was).
// Meant for a freshly constructed record.
void JasonParseVmDetailInfo(std::string str_vm_detail_info, VirtualMachineConfigInfo& vm_config);

// Build one device from a device object and hand it over through `dev` (the caller owns it
// then). `dev` is set only when a device was built; it stays as the caller set it (null, as it
// should be) for a kind that builds none and when `j_dev` has another shape (logged).
// By "type": SCSI controllers 8, 9, 11, 12 -> VirtualSCSIController ("busNumber",
// "hotAddRemove" when given, "sharedBus" 0 to 3, "scsiCtlrUnitNumber"); controllers 10, 14, 15
// -> VirtualController ("busNumber"); network cards 1 to 6 -> VirtualEthernetCard
// ("macAddress", and a backing only for "backing" type 1 {"deviceName"} or type 2 {"port"
// {"switchUuid", "portgroupKey", "portKey"} when given}); disk 7 -> VirtualDisk (decimal
// "capacityInBytes", a backing only for "backing" type 4, "cbt_valid", and "cbt_info" extents
// only when cbt_valid is true); CD-ROM 13 -> VirtualCdrom; anything else builds none. Then the
// common members (JasonParseVmDevCommonInfo).
void JasonParseVmDevInfo(Json::Value j_dev, VirtualDevice*& dev);
// The controller members only; builds none unless IsControllerDeviceType(type).
void JasonParseVmControllerInfo(VM_HARDWARE_DEVICE_TYPE type, Json::Value j_dev,
                                VirtualDevice*& dev);
// The network card members only; builds none unless IsNicDeviceType(type).
void JasonParseVmNicInfo(VM_HARDWARE_DEVICE_TYPE type, Json::Value j_dev, VirtualDevice*& dev);
// The disk members only.
void JasonParseVmDiskInfo(Json::Value j_dev, VirtualDevice*& dev);
// Sets key, pciSlotNumber, controllerKey and unitNumber of `dev` from the keys of the same names
// (0 when absent) and, when "label" is given, replaces its description with one of that label.
// A null `dev`, or `j_dev` of another shape, changes nothing.
void JasonParseVmDevCommonInfo(Json::Value j_dev, VirtualDevice* dev);

#endif  // VS_JSON_COMMON_H
