/*
 * Converts the vSphere inventory and VM configuration model to and from JSON text, and defines the
 * model's constructors and destructors. The model owns its parts through raw pointers: an entity
 * deletes its children, a device its description and backing, the hardware its devices, and the
 * builders here hand an object over only once it is complete. Writers walk the model with Format
 * helpers chosen by each object's kind number, and put the result either into a caller's
 * Json::Value (AddMembers) or into rendered text (RenderDocument), catching memory exceptions.
 * Readers parse with jsoncpp, check each member's kind through ObjectReader, build devices with
 * the Build helpers, and change the caller's outputs only after the whole document has been read,
 * logging one line on any failure. Numbers of 64 bits travel as decimal text, and an empty list is
 * written as null.
 */
#include "vs_json_common.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>
#include <utility>

#include "bl_util.h"
#include "vs_log.h"

namespace {

// The vSphere default HTTPS port, which the root keeps unless told otherwise.
const std::uint32_t VCENTER_DEFAULT_PORT = 443;

// The model's unset value for a number.
const int UNSET_INT = -1;

// Deletes every non-null owned entry through its virtual destructor, first to last, nulling each
// before the next is touched so a destructor that looks back at the list never sees a freed
// pointer; then empties the list.
template <class T>
void DeleteOwnedList(std::vector<T*>& list) {
  // The reference lets each slot be nulled in place, so while one entry is being deleted the
  // entries before it already read as null.
  for (T*& entry : list) {
    T* owned = entry;
    entry = nullptr;
    // Deleting a null entry does nothing, so null slots in the list need no check.
    delete owned;
  }
  // Without the clear, the list would keep a run of null slots after every entry was freed.
  list.clear();
}

// Deletes one owned object and leaves the pointer null. A second call on the same pointer deletes
// nothing.
template <class T>
void DeleteOwned(T*& pointer) {
  T* owned = pointer;
  // The pointer is nulled before the delete, so a destructor that reads the owner's field sees
  // null and not a freed object.
  pointer = nullptr;
  delete owned;
}

}  // namespace

// ----- Inventory entity tree -----

ManagedEntity::ManagedEntity() : _type(MANAGED_ENTITY_UNKNOWN) {}

// An entity owns its children: each non-null child is deleted here, and so is its own subtree
// through that child's destructor.
ManagedEntity::~ManagedEntity() {
  DeleteOwnedList(_children);
}

// The children are not copied, because two lists holding the same pointers would each delete them.
// A copy starts with no children.
ManagedEntity::ManagedEntity(const ManagedEntity& other) : _type(other._type) {}

// Keeps this entity's own children. Copying the other's pointers would give two owners, and those
// children would be freed twice.
ManagedEntity& ManagedEntity::operator=(const ManagedEntity& other) {
  _type = other._type;
  return *this;
}

// The default port stays unless a caller sets another one. The writers here never put the port in
// a document.
vCenter::vCenter() : _port(VCENTER_DEFAULT_PORT) {
  _type = MANAGED_ENTITY_VCENTER;
}
vCenter::~vCenter() = default;

Folder::Folder(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_FOLDER;
}
Folder::~Folder() = default;

DataCenter::DataCenter(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_DATACENTER;
}
DataCenter::~DataCenter() = default;

Cluster::Cluster(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_CLUSTER;
}
Cluster::~Cluster() = default;

Host::Host() : Host(std::string()) {}

Host::Host(const std::string& name)
    : _name(name),
      _connection_status(PROXY_HOST_CONNECTION_UNKNOWN),
      _power_status(PROXY_HOST_POWER_UNKNOWN),
      _mor(nullptr),
      _compute_res_mor(nullptr),
      _datacenter_mor(nullptr) {
  // Each derived constructor sets _type after the base constructor has set it to unknown. The
  // writers and readers use this number to pick the static_cast to the derived class, so it must
  // match the object's real class.
  _type = MANAGED_ENTITY_HOST;
}

Host::~Host() = default;

// The kind is set afresh rather than taken from the base copy, and the network is left empty:
// a copy carries only what the host-only walk gives a host.
Host::Host(const Host& other)
    : ManagedEntity(),
      _name(other._name),
      _connection_status(other._connection_status),
      _power_status(other._power_status),
      _mor(other._mor),
      _compute_res_mor(other._compute_res_mor),
      _datacenter_mor(other._datacenter_mor) {
  _type = MANAGED_ENTITY_HOST;
}

Host& Host::operator=(const Host& other) {
  // The base assignment copies only the kind, which is already MANAGED_ENTITY_HOST on both sides.
  ManagedEntity::operator=(other);  // the kind only; children stay where they are
  _name = other._name;
  _connection_status = other._connection_status;
  _power_status = other._power_status;
  _network = other._network;
  _mor = other._mor;
  _compute_res_mor = other._compute_res_mor;
  _datacenter_mor = other._datacenter_mor;
  return *this;
}

ResourcePool::ResourcePool(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_RESOURCE_POOL;
}
ResourcePool::~ResourcePool() = default;

vApp::vApp(const std::string& name) : _name(name), _mor(nullptr) {
  _type = MANAGED_ENTITY_VAPP;
}
vApp::~vApp() = default;

VirtualMachine::VirtualMachine()
    : _connection_status(PROXY_VM_CONNECTION_UNKNOWN),
      _power_status(PROXY_VM_POWER_UNKNOWN),
      _is_template(false) {
  _type = MANAGED_ENTITY_VIRTUAL_MACHINE;
}
VirtualMachine::~VirtualMachine() = default;

// ----- Device kind groups -----

bool IsNicDeviceType(int type) {
  // Counts every enumerator from E1000 to Vmxnet3, both ends included, as a NIC. A new enumerator
  // placed inside that range becomes a NIC here, and in the writers and readers too.
  return type >= HARDWARE_DEVICE_TYPE_E1000 && type <= HARDWARE_DEVICE_TYPE_Vmxnet3;
}

bool IsDiskDeviceType(int type) {
  return type == HARDWARE_DEVICE_TYPE_VirtualDisk;
}

// These four kinds must be VirtualSCSIController objects: FormatController casts to that class
// whenever this returns true.
bool IsScsiControllerDeviceType(int type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_LsiLogicSASController:
    case HARDWARE_DEVICE_TYPE_LsiLogicController:
    case HARDWARE_DEVICE_TYPE_BusLogicController:
    case HARDWARE_DEVICE_TYPE_ParaVirtualSCSIController:
      return true;
    default:
      return false;
  }
}

// Every SCSI kind is also a controller kind, through the default branch. The IDE, SATA and AHCI
// kinds must be at least VirtualController objects.
bool IsControllerDeviceType(int type) {
  switch (type) {
    case HARDWARE_DEVICE_TYPE_IDEController:
    case HARDWARE_DEVICE_TYPE_SATAController:
    case HARDWARE_DEVICE_TYPE_AHCIController:
      return true;
    default:
      return IsScsiControllerDeviceType(type);
  }
}

bool IsCdromDeviceType(int type) {
  return type == HARDWARE_DEVICE_TYPE_Cdrom;
}

// ----- VM configuration and device model -----

Description::Description() = default;
Description::~Description() = default;

DistributedVirtualSwitchPortConnection::DistributedVirtualSwitchPortConnection() = default;
DistributedVirtualSwitchPortConnection::~DistributedVirtualSwitchPortConnection() = default;

// Unknown backing kind: the writers put only its type number for it, and the readers never build
// it.
VirtualDeviceBackingInfo::VirtualDeviceBackingInfo() : _type(HardWareBackingUnKnown) {}
VirtualDeviceBackingInfo::~VirtualDeviceBackingInfo() = default;

VirtualDeviceDeviceBackingInfo::VirtualDeviceDeviceBackingInfo() = default;
VirtualDeviceDeviceBackingInfo::~VirtualDeviceDeviceBackingInfo() = default;

VirtualEthernetCardNetworkBackingInfo::VirtualEthernetCardNetworkBackingInfo() {
  _type = EthernetCardNetworkBackingInfo;
}
VirtualEthernetCardNetworkBackingInfo::~VirtualEthernetCardNetworkBackingInfo() = default;

VirtualEthernetCardDistributedVirtualPortBackingInfo::
    VirtualEthernetCardDistributedVirtualPortBackingInfo()
    : port(nullptr) {
  _type = EthernetCardDistributedVirtualPortBackingInfo;
}
VirtualEthernetCardDistributedVirtualPortBackingInfo::
    ~VirtualEthernetCardDistributedVirtualPortBackingInfo() {
  // The port connection is owned by the backing and deleted with it.
  DeleteOwned(port);
}

VirtualDeviceFileBackingInfo::VirtualDeviceFileBackingInfo() {
  _type = DeviceFileBackingInfo;
}
VirtualDeviceFileBackingInfo::~VirtualDeviceFileBackingInfo() = default;

// Null flags mean "not given". The writer then leaves the member out and the reader keeps it null.
VirtualDiskFlatVer2BackingInfo::VirtualDiskFlatVer2BackingInfo()
    : thinProvisioned(nullptr), eagerlyScrub(nullptr) {
  _type = DiskFlatVer2BackingInfo;
}
VirtualDiskFlatVer2BackingInfo::~VirtualDiskFlatVer2BackingInfo() {
  DeleteOwned(thinProvisioned);
  DeleteOwned(eagerlyScrub);
}

// UNSET_INT marks numbers that were never set. Note that the readers give 0, not UNSET_INT, for an
// absent member.
VirtualDevice::VirtualDevice()
    : _type(HARDWARE_DEVICE_TYPE_UNKNOWN),
      key(UNSET_INT),
      deviceInfo(nullptr),
      backing(nullptr),
      pciSlotNumber(UNSET_INT),
      controllerKey(UNSET_INT),
      unitNumber(UNSET_INT) {}

VirtualDevice::~VirtualDevice() {
  // The description and the backing are owned by the device. Both may be null, and deleting null
  // does nothing.
  DeleteOwned(deviceInfo);
  DeleteOwned(backing);
}

VirtualCdrom::VirtualCdrom() {
  _type = HARDWARE_DEVICE_TYPE_Cdrom;
}
VirtualCdrom::~VirtualCdrom() = default;

// The kind is taken as given and not checked. The NIC writer and reader use it only when
// IsNicDeviceType holds.
VirtualEthernetCard::VirtualEthernetCard(VM_HARDWARE_DEVICE_TYPE type) {
  _type = type;
}
VirtualEthernetCard::~VirtualEthernetCard() = default;

// cbt_valid starts true, but a document that leaves out cbt_valid reads as false, because the Bool
// reader gives false for a missing member.
VirtualDisk::VirtualDisk() : capacityInBytes(0), cbt_valid(true) {
  _type = HARDWARE_DEVICE_TYPE_VirtualDisk;
}
VirtualDisk::~VirtualDisk() = default;

VirtualController::VirtualController() : busNumber(UNSET_INT) {}
// Delegates so that busNumber starts at UNSET_INT, then replaces the base's unknown kind with the
// given one.
VirtualController::VirtualController(VM_HARDWARE_DEVICE_TYPE type) : VirtualController() {
  _type = type;
}
VirtualController::~VirtualController() = default;

// Sharing starts at the enumeration's unknown value, and hotAddRemove at null ("not given").
VirtualSCSIController::VirtualSCSIController(VM_HARDWARE_DEVICE_TYPE type)
    : VirtualController(),
      hotAddRemove(nullptr),
      sharedBus(VirtualSCSISharing__UNKNOWN),
      scsiCtlrUnitNumber(UNSET_INT) {
  _type = type;
}
// The hotAddRemove flag is owned by the controller.
VirtualSCSIController::~VirtualSCSIController() {
  DeleteOwned(hotAddRemove);
}

VirtualHardware::VirtualHardware() : numCPU(UNSET_INT), memoryMB(UNSET_INT) {}
VirtualHardware::~VirtualHardware() {
  // Hardware owns its device list, and every device in it is deleted with the hardware.
  DeleteOwnedList(device);
}

VirtualMachineConfigInfo::VirtualMachineConfigInfo() : changeTrackingEnabled(nullptr) {}
VirtualMachineConfigInfo::~VirtualMachineConfigInfo() {
  // The flag is owned by the configuration. It is null when no document or caller gave it.
  DeleteOwned(changeTrackingEnabled);
}

// mor is not owned: no destructor deletes it.
ProxyDataStoreInfo::ProxyDataStoreInfo() : mor(nullptr), freeSpace(0) {}

DiskChangeIdInfo::DiskChangeIdInfo() : disk_key(0) {}

// ----- JSON documents -----

namespace {

// Keys of the documents, each spelt in one place: they are the wire format.
const char K_CHILDREN[] = "children";
const char K_TYPE[] = "type";
const char K_NAME[] = "name";
const char K_CONNECTION_STATUS[] = "connection_status";
const char K_POWER_STATUS[] = "power_status";
const char K_NETWORK[] = "network";
const char K_PNICS[] = "pnics";
const char K_MAC[] = "mac";
const char K_UUID[] = "uuid";
const char K_ANNOTATION[] = "annotation";
const char K_IS_TEMPLATE[] = "is_template";
const char K_HOST_NAME[] = "host_name";
const char K_FREE_SPACE[] = "freeSpace";
const char K_VM_UUID[] = "vm_uuid";
const char K_SNAP_ID[] = "snap_id";
const char K_CHANGE_IDS[] = "change_ids";
const char K_DISK_KEY[] = "disk_key";
const char K_CHANGE_ID[] = "change_id";
const char K_VERSION[] = "version";
const char K_GUEST_ID[] = "guestId";
const char K_NUM_CPU[] = "numCPU";
const char K_MEMORY_MB[] = "memoryMB";
const char K_DEVICES[] = "devices";
const char K_CHANGE_TRACKING_ENABLED[] = "changeTrackingEnabled";
const char K_FIRMWARE[] = "firmware";
const char K_KEY[] = "key";
const char K_LABEL[] = "label";
const char K_PCI_SLOT_NUMBER[] = "pciSlotNumber";
const char K_CONTROLLER_KEY[] = "controllerKey";
const char K_UNIT_NUMBER[] = "unitNumber";
const char K_BUS_NUMBER[] = "busNumber";
const char K_HOT_ADD_REMOVE[] = "hotAddRemove";
const char K_SHARED_BUS[] = "sharedBus";
const char K_SCSI_CTLR_UNIT_NUMBER[] = "scsiCtlrUnitNumber";
const char K_MAC_ADDRESS[] = "macAddress";
const char K_BACKING[] = "backing";
const char K_DEVICE_NAME[] = "deviceName";
const char K_PORT[] = "port";
const char K_SWITCH_UUID[] = "switchUuid";
const char K_PORTGROUP_KEY[] = "portgroupKey";
const char K_PORT_KEY[] = "portKey";
const char K_CAPACITY_IN_BYTES[] = "capacityInBytes";
const char K_CBT_VALID[] = "cbt_valid";
const char K_CBT_INFO[] = "cbt_info";
const char K_START[] = "start";
const char K_LENGTH[] = "length";
const char K_DISK_MODE[] = "diskMode";
const char K_THIN_PROVISIONED[] = "thinProvisioned";
const char K_EAGERLY_SCRUB[] = "eagerlyScrub";
const char K_BACKING_CHANGE_ID[] = "changeId";
const char K_FILE_NAME[] = "fileName";

// Where a reader's failure line says the document went wrong. Only places are named, never the
// member itself: the log drops lines that mention key-like words, and "disk_key" or "portKey"
// would take the line with them.
const char WHERE_DOCUMENT[] = "document";
// Used as the root of failure paths such as "device.backing.port".
const char WHERE_DEVICE[] = "device";

// A 64-bit number is written as decimal text, for example 10737418240 becomes "10737418240", so
// all 64 bits travel intact. ObjectReader::Decimal reads the same form back.
Json::Value DecimalText(std::uint64_t number) {
  return Json::Value(bl::BlUtil::BlNumToString(number));
}

// `list` as a JSON array, or null when it is empty (the documents never hold []).
Json::Value ArrayOrNull(Json::Value list) {
  // Example: a host without NICs writes "pnics":null, never "pnics":[]. The readers accept both
  // forms, as well as a missing member.
  return list.empty() ? Json::Value(Json::nullValue) : list;
}

// The writers' member functions may only add to an object; jsoncpp throws on anything else.
bool CanAddMembers(const Json::Value& j) {
  // A null target becomes an object when the first member is added.
  return j.isNull() || j.isObject();
}

// FastWriter gives compact text on one line, ended by a line feed.
std::string Render(const Json::Value& document) {
  Json::FastWriter writer;
  return writer.write(document);
}

// --- writing (may throw only std::bad_alloc; the public functions catch) ---

void FormatHost(const Host& host, Json::Value& j_host) {
  j_host[K_NAME] = host._name;
  j_host[K_CONNECTION_STATUS] = static_cast<int>(host._connection_status);
  j_host[K_POWER_STATUS] = static_cast<int>(host._power_status);
  // The network is always written as an object, even when its NIC list is empty and comes out as
  // null.
  Json::Value pnics(Json::arrayValue);
  for (const PhysicalNic& pnic : host._network.pnic) {
    Json::Value j_pnic(Json::objectValue);
    j_pnic[K_MAC] = pnic.mac;
    pnics.append(std::move(j_pnic));
  }
  Json::Value network(Json::objectValue);
  network[K_PNICS] = ArrayOrNull(std::move(pnics));
  j_host[K_NETWORK] = std::move(network);
}

void FormatVm(const VirtualMachine& vm, Json::Value& j_vm) {
  j_vm[K_NAME] = vm._name;
  j_vm[K_UUID] = vm._uuid;
  j_vm[K_ANNOTATION] = vm._annotation;
  j_vm[K_CONNECTION_STATUS] = static_cast<int>(vm._connection_status);
  j_vm[K_POWER_STATUS] = static_cast<int>(vm._power_status);
  j_vm[K_IS_TEMPLATE] = vm._is_template;
  j_vm[K_HOST_NAME] = vm._host_name;
}

// The name of the named container kinds, or null for the other kinds.
const std::string* ContainerName(const ManagedEntity& entity) {
  // The static_cast is chosen by _type alone, so an entity whose kind number does not match its
  // class would be read as the wrong type.
  switch (entity._type) {
    case MANAGED_ENTITY_FOLDER:
      return &static_cast<const Folder&>(entity)._name;
    case MANAGED_ENTITY_DATACENTER:
      return &static_cast<const DataCenter&>(entity)._name;
    case MANAGED_ENTITY_CLUSTER:
      return &static_cast<const Cluster&>(entity)._name;
    case MANAGED_ENTITY_RESOURCE_POOL:
      return &static_cast<const ResourcePool&>(entity)._name;
    case MANAGED_ENTITY_VAPP:
      return &static_cast<const vApp&>(entity)._name;
    default:
      return nullptr;
  }
}

// Kinds with no branch here, such as vCenter or unknown, get only their "type" member. The
// name-bearing containers get "type" and "name".
void FormatEntity(const ManagedEntity& entity, Json::Value& j_entity) {
  j_entity[K_TYPE] = static_cast<int>(entity._type);
  if (const std::string* name = ContainerName(entity)) {
    j_entity[K_NAME] = *name;
  } else if (entity._type == MANAGED_ENTITY_HOST) {
    FormatHost(static_cast<const Host&>(entity), j_entity);
  } else if (entity._type == MANAGED_ENTITY_VIRTUAL_MACHINE) {
    FormatVm(static_cast<const VirtualMachine&>(entity), j_entity);
  }
}

// Declared ahead because FormatChildren and FormatTraverse call each other, one level of nesting
// per call.
void FormatTraverse(const ManagedEntity& entity, Json::Value& j_entity);

// One object per non-null child, in order (an empty array when there is none).
Json::Value FormatChildren(const ManagedEntity& entity) {
  // Null children are skipped, so the array can be shorter than _children.
  Json::Value children(Json::arrayValue);
  for (const ManagedEntity* child : entity._children) {
    if (child == nullptr) continue;
    Json::Value j_child(Json::objectValue);
    FormatTraverse(*child, j_child);
    children.append(std::move(j_child));
  }
  return children;
}

void FormatTraverse(const ManagedEntity& entity, Json::Value& j_entity) {
  FormatEntity(entity, j_entity);
  Json::Value children = FormatChildren(entity);
  // A leaf gets no "children" member at all, rather than null or [].
  if (!children.empty()) j_entity[K_CHILDREN] = std::move(children);
}

// The label is written only when a description exists. The numbers are written even when they
// still hold UNSET_INT.
void FormatDevCommon(const VirtualDevice& dev, Json::Value& j_dev) {
  j_dev[K_TYPE] = static_cast<int>(dev._type);
  j_dev[K_KEY] = dev.key;
  if (dev.deviceInfo != nullptr) j_dev[K_LABEL] = dev.deviceInfo->label;
  j_dev[K_PCI_SLOT_NUMBER] = dev.pciSlotNumber;
  j_dev[K_CONTROLLER_KEY] = dev.controllerKey;
  j_dev[K_UNIT_NUMBER] = dev.unitNumber;
}

void FormatController(const VirtualDevice& dev, Json::Value& j_dev) {
  if (!IsControllerDeviceType(dev._type)) return;
  // A static cast chosen by kind: the device must be a VirtualController (or subclass) whenever
  // its kind is a controller kind.
  j_dev[K_BUS_NUMBER] = static_cast<const VirtualController&>(dev).busNumber;
  // Only the SCSI kinds go on to the SCSI members. IDE, SATA and AHCI stop after busNumber.
  if (!IsScsiControllerDeviceType(dev._type)) return;
  const auto& scsi = static_cast<const VirtualSCSIController&>(dev);
  if (scsi.hotAddRemove != nullptr) j_dev[K_HOT_ADD_REMOVE] = *scsi.hotAddRemove;
  // The sharing is written as its enumeration number, and BuildController accepts only the same
  // range back.
  j_dev[K_SHARED_BUS] = static_cast<int>(scsi.sharedBus);
  j_dev[K_SCSI_CTLR_UNIT_NUMBER] = scsi.scsiCtlrUnitNumber;
}

void FormatNic(const VirtualDevice& dev, Json::Value& j_dev) {
  if (!IsNicDeviceType(dev._type)) return;
  j_dev[K_MAC_ADDRESS] = static_cast<const VirtualEthernetCard&>(dev).macAddress;
  // With no backing, the card gets its MAC address and nothing else.
  if (dev.backing == nullptr) return;
  Json::Value j_backing(Json::objectValue);
  j_backing[K_TYPE] = static_cast<int>(dev.backing->_type);
  // A backing of any other kind is written with its "type" member alone.
  if (dev.backing->_type == EthernetCardNetworkBackingInfo) {
    j_backing[K_DEVICE_NAME] =
        static_cast<const VirtualEthernetCardNetworkBackingInfo*>(dev.backing)->deviceName;
  } else if (dev.backing->_type == EthernetCardDistributedVirtualPortBackingInfo) {
    const DistributedVirtualSwitchPortConnection* port =
        static_cast<const VirtualEthernetCardDistributedVirtualPortBackingInfo*>(dev.backing)->port;
    if (port != nullptr) {
      Json::Value j_port(Json::objectValue);
      j_port[K_SWITCH_UUID] = port->switchUuid;
      j_port[K_PORTGROUP_KEY] = port->portgroupKey;
      j_port[K_PORT_KEY] = port->portKey;
      j_backing[K_PORT] = std::move(j_port);
    }
  }
  j_dev[K_BACKING] = std::move(j_backing);
}

void FormatDisk(const VirtualDevice& dev, Json::Value& j_dev) {
  if (!IsDiskDeviceType(dev._type)) return;
  const auto& disk = static_cast<const VirtualDisk&>(dev);
  // The capacity is written as decimal text, and so are each extent's start and length.
  j_dev[K_CAPACITY_IN_BYTES] = DecimalText(disk.capacityInBytes);
  if (disk.backing != nullptr) {
    Json::Value j_backing(Json::objectValue);
    j_backing[K_TYPE] = static_cast<int>(disk.backing->_type);
    if (disk.backing->_type == DiskFlatVer2BackingInfo) {
      const auto* flat = static_cast<const VirtualDiskFlatVer2BackingInfo*>(disk.backing);
      j_backing[K_DISK_MODE] = flat->diskMode;
      if (flat->thinProvisioned != nullptr) j_backing[K_THIN_PROVISIONED] = *flat->thinProvisioned;
      if (flat->eagerlyScrub != nullptr) j_backing[K_EAGERLY_SCRUB] = *flat->eagerlyScrub;
      j_backing[K_UUID] = flat->uuid;
      j_backing[K_BACKING_CHANGE_ID] = flat->changeId;
      j_backing[K_FILE_NAME] = flat->fileName;
    }
    j_dev[K_BACKING] = std::move(j_backing);
  }
  // cbt_valid is always written, so a round trip keeps its value. Without it the reader would take
  // false.
  j_dev[K_CBT_VALID] = disk.cbt_valid;
  // When CBT is not valid, the extent list is left out whatever cbt_info holds.
  if (!disk.cbt_valid) return;
  Json::Value extents(Json::arrayValue);
  for (const CBTInfo& extent : disk.cbt_info) {
    Json::Value j_extent(Json::objectValue);
    j_extent[K_START] = DecimalText(extent.start);
    j_extent[K_LENGTH] = DecimalText(extent.length);
    extents.append(std::move(j_extent));
  }
  // An empty extent list is written as null, and the reader accepts null for it.
  j_dev[K_CBT_INFO] = ArrayOrNull(std::move(extents));
}

// Safe to call for every kind: a disk, for example, gets the common members plus its disk members,
// and the controller and NIC writers return at their group check.
void FormatDevInfo(const VirtualDevice& dev, Json::Value& j_dev) {
  FormatDevCommon(dev, j_dev);
  FormatController(dev, j_dev);  // each of the three adds nothing for a kind outside its group
  FormatNic(dev, j_dev);
  FormatDisk(dev, j_dev);
}

// Runs a writer of members for a public entry point: nothing for a null model or a target that
// cannot take members; an exception (memory) is logged and stops the writing there.
template <class T, class Writer>
void AddMembers(const char* function, T* model, Json::Value& target, Writer write) {
  // A null model or a target of another kind (an array, a string) writes nothing and logs nothing.
  if (model == nullptr || !CanAddMembers(target)) return;
  try {
    // Members written before an exception stay in the target, so after a logged failure the object
    // can be partly filled.
    write(*model, target);
  } catch (const std::exception& e) {
    CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, function,
              "Writing the JSON members failed! what = %s", e.what());
  }
}

// Renders a whole document for a public entry point; empty output when memory runs out.
template <class Build>
void RenderDocument(const char* function, std::string& out, Build build) {
  try {
    // out is assigned only after build() and Render both succeed. So out holds either the whole
    // document or, after an exception, the empty text.
    out = Render(build());
  } catch (const std::exception& e) {
    out.clear();
    CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, function,
              "Writing the JSON document failed! what = %s", e.what());
  }
}

// --- reading ---

// Reads the members of one JSON object (null counts as an object without members), checking
// each member's kind before converting it. An absent or null member reads as "", 0, false or
// nothing. The first member of the wrong kind fails the read: `*error` then says where.
class ObjectReader {
 public:
  // REQUIRES: `object` is an object or null and outlives the reader.
  ObjectReader(const Json::Value& object, std::string where, std::string* error)
      : _object(object), _where(std::move(where)), _error(error) {}

  // The path of this object in the document, used as the prefix for the paths of nested arrays.
  const std::string& Where() const { return _where; }

  // Whether the member is given: present and not null.
  bool Has(const char* key) const { return !_object[key].isNull(); }

  // Each typed getter leaves a default in out for a missing or null member, so a read that
  // succeeds always replaces the value out held before.
  bool String(const char* key, std::string& out) const {
    const Json::Value& v = _object[key];
    if (v.isNull()) {
      out.clear();
      return true;
    }
    if (!v.isString()) return Fail("a string");
    out = v.asString();
    return true;
  }

  bool Int(const char* key, int& out) const {
    const Json::Value& v = _object[key];
    if (v.isNull()) {
      out = 0;
      return true;
    }
    // A member of the wrong kind returns through Fail, and out keeps its old value.
    if (!v.isInt()) return Fail("an int");  // also refuses fractions and numbers beyond int
    out = v.asInt();
    return true;
  }

  bool Bool(const char* key, bool& out) const {
    const Json::Value& v = _object[key];
    if (v.isNull()) {
      out = false;
      return true;
    }
    if (!v.isBool()) return Fail("a boolean");
    out = v.asBool();
    return true;
  }

  // A decimal text, converted as configuration numbers are (no digits give 0).
  bool Decimal(const char* key, std::uint64_t& out) const {
    const Json::Value& v = _object[key];
    if (v.isNull()) {
      // A missing member is converted as an empty text would be, so it gets the same value a text
      // with no digits gets.
      out = bl::BlUtil::BlStringToNum<std::uint64_t>(std::string());
      return true;
    }
    // A JSON number is refused here. The writers produce these members only as text.
    if (!v.isString()) return Fail("a decimal text");
    out = bl::BlUtil::BlStringToNum<std::uint64_t>(v.asString());
    return true;
  }

  // A flag the model holds as a pointer: `out` stays null when the member is absent or null.
  bool OptionalBool(const char* key, std::unique_ptr<bool>& out) const {
    // out is reset only on success. When the member has the wrong kind the read fails and out
    // stays null.
    if (!Has(key)) return true;
    bool value = false;
    if (!Bool(key, value)) return false;
    out.reset(new bool(value));
    return true;
  }

  // `out` is null when the member is absent or null, otherwise the object.
  bool Object(const char* key, const Json::Value*& out) const {
    // The pointer goes into the document, so it is only valid while the parsed value lives.
    const Json::Value& v = _object[key];
    out = nullptr;
    if (v.isNull()) return true;
    if (!v.isObject()) return Fail("an object");
    out = &v;
    return true;
  }

  // `out` is null when the member is absent or null (no elements), otherwise the array.
  bool Array(const char* key, const Json::Value*& out) const {
    const Json::Value& v = _object[key];
    out = nullptr;
    if (v.isNull()) return true;
    if (!v.isArray()) return Fail("an array");
    out = &v;
    return true;
  }

  // Fails the read: a member of this object is not `want`. Always false.
  bool Fail(const char* want) const {
    *_error = _where + " holds a member that is not " + want;
    // Lets callers end with "return in.Fail(...)" and pass the failure on in one step.
    return false;
  }

  // A reader of the object `object`, member `key` of this one.
  ObjectReader Child(const Json::Value& object, const char* key) const {
    // The child shares the same error string, so a failure deep inside the document reaches the
    // top-level caller. Example: "document.devices[2]" with key "backing" gives
    // "document.devices[2].backing".
    return ObjectReader(object, _where + "." + key, _error);
  }

  // Handed on to the element readers built for arrays, so all the readers of one document write to
  // one error string.
  std::string* Error() const { return _error; }

 private:
  // A reference and not a copy: the reader must not outlive the parsed document it points into.
  const Json::Value& _object;
  std::string _where;
  std::string* _error;
};

// Element `index` of `array`, which must be an object; `*where` names it for the failure line.
bool ElementObject(const Json::Value& array, Json::ArrayIndex index, const std::string& where,
                   const Json::Value*& element, std::string* error) {
  // The index is below array.size() at every call site, so this reads an existing element.
  const Json::Value& v = array[index];
  if (!v.isObject()) {
    *error = where + " is not an object";
    return false;
  }
  element = &v;
  return true;
}

// "parent.key[index]", or "parent[index]" for an array at the top level (null key).
std::string ElementWhere(const std::string& parent, const char* key, Json::ArrayIndex index) {
  // Example: parent "document", key "devices", index 2 gives "document.devices[2]"; parent
  // "document", null key, index 0 gives "document[0]".
  std::string where = parent;
  if (key != nullptr) where += std::string(".") + key;
  return where + "[" + std::to_string(index) + "]";
}

// The common members, read completely before `dev` is touched.
bool ReadDevCommon(const ObjectReader& in, VirtualDevice& dev) {
  // The values go into locals first, so a failure on any member leaves every field of dev
  // unchanged.
  int key = 0;
  int pci_slot_number = 0;
  int controller_key = 0;
  int unit_number = 0;
  if (!in.Int(K_KEY, key) || !in.Int(K_PCI_SLOT_NUMBER, pci_slot_number) ||
      !in.Int(K_CONTROLLER_KEY, controller_key) || !in.Int(K_UNIT_NUMBER, unit_number)) {
    return false;
  }
  // The description is replaced only when "label" is given. Otherwise the device keeps any
  // description it already had.
  std::unique_ptr<Description> description;
  if (in.Has(K_LABEL)) {
    description.reset(new Description());
    if (!in.String(K_LABEL, description->label)) return false;
  }
  // Missing members were read as 0, so an empty object sets key, pciSlotNumber, controllerKey and
  // unitNumber to 0, not to UNSET_INT.
  dev.key = key;
  dev.pciSlotNumber = pci_slot_number;
  dev.controllerKey = controller_key;
  dev.unitNumber = unit_number;
  if (description != nullptr) {
    // The old description is freed before the new one takes its place, so the device owns exactly
    // one.
    DeleteOwned(dev.deviceInfo);
    dev.deviceInfo = description.release();
  }
  return true;
}

// The Build... functions return false when the object has another shape; true otherwise, with
// `out` holding the device built, or left empty when `type` builds none of their class.

bool BuildController(int type, const ObjectReader& in, std::unique_ptr<VirtualDevice>& out) {
  // A kind outside the group is not an error: true comes back with out still empty.
  if (!IsControllerDeviceType(type)) return true;
  const auto kind = static_cast<VM_HARDWARE_DEVICE_TYPE>(type);
  int bus_number = 0;
  if (!in.Int(K_BUS_NUMBER, bus_number)) return false;
  // IDE, SATA and AHCI controllers carry only a bus number.
  if (!IsScsiControllerDeviceType(type)) {
    std::unique_ptr<VirtualController> controller(new VirtualController(kind));
    controller->busNumber = bus_number;
    out = std::move(controller);
    return true;
  }
  std::unique_ptr<VirtualSCSIController> scsi(new VirtualSCSIController(kind));
  scsi->busNumber = bus_number;
  int shared_bus = 0;
  std::unique_ptr<bool> hot_add_remove;
  // The flag goes into a local owner, so the controller takes it only after every member has
  // passed. On failure both are freed when they leave scope.
  if (!in.OptionalBool(K_HOT_ADD_REMOVE, hot_add_remove) || !in.Int(K_SHARED_BUS, shared_bus) ||
      !in.Int(K_SCSI_CTLR_UNIT_NUMBER, scsi->scsiCtlrUnitNumber)) {
    return false;
  }
  // The enumeration cannot hold other numbers.
  if (shared_bus < VirtualSCSISharing__UNKNOWN ||
      shared_bus > VirtualSCSISharing__physicalSharing) {
    return in.Fail("a bus sharing from 0 to 3");
  }
  // The cast is done only after the range check, so sharedBus always holds an enumerator.
  scsi->sharedBus = static_cast<VirtualSCSISharing>(shared_bus);
  scsi->hotAddRemove = hot_add_remove.release();
  out = std::move(scsi);
  return true;
}

// The kind comes from the caller and not from the object's "type" member, and the common members
// are not read here. On its own this builder leaves key and the other common numbers at UNSET_INT.
bool BuildNic(int type, const ObjectReader& in, std::unique_ptr<VirtualDevice>& out) {
  if (!IsNicDeviceType(type)) return true;
  std::unique_ptr<VirtualEthernetCard> card(
      new VirtualEthernetCard(static_cast<VM_HARDWARE_DEVICE_TYPE>(type)));
  // A missing "backing" is allowed, and gives a card with no backing.
  const Json::Value* j_backing = nullptr;
  if (!in.String(K_MAC_ADDRESS, card->macAddress) || !in.Object(K_BACKING, j_backing)) {
    return false;
  }
  // Each backing is built under a local owner and handed to the card only when complete. If a
  // later step fails, the card's destructor frees what it already holds.
  if (j_backing != nullptr) {
    const ObjectReader backing_in = in.Child(*j_backing, K_BACKING);
    int backing_type = 0;
    if (!backing_in.Int(K_TYPE, backing_type)) return false;
    if (backing_type == EthernetCardNetworkBackingInfo) {
      std::unique_ptr<VirtualEthernetCardNetworkBackingInfo> network(
          new VirtualEthernetCardNetworkBackingInfo());
      if (!backing_in.String(K_DEVICE_NAME, network->deviceName)) return false;
      card->backing = network.release();
    } else if (backing_type == EthernetCardDistributedVirtualPortBackingInfo) {
      std::unique_ptr<VirtualEthernetCardDistributedVirtualPortBackingInfo> dvport(
          new VirtualEthernetCardDistributedVirtualPortBackingInfo());
      const Json::Value* j_port = nullptr;
      if (!backing_in.Object(K_PORT, j_port)) return false;
      if (j_port != nullptr) {
        const ObjectReader port_in = backing_in.Child(*j_port, K_PORT);
        std::unique_ptr<DistributedVirtualSwitchPortConnection> port(
            new DistributedVirtualSwitchPortConnection());
        if (!port_in.String(K_SWITCH_UUID, port->switchUuid) ||
            !port_in.String(K_PORTGROUP_KEY, port->portgroupKey) ||
            !port_in.String(K_PORT_KEY, port->portKey)) {
          return false;
        }
        dvport->port = port.release();
      }
      card->backing = dvport.release();
    }
    // Other backing kinds leave the card without a backing.
  }
  // The card is handed over with its backing, if any. A backing of an unknown kind was skipped
  // without error.
  out = std::move(card);
  return true;
}

// Called for the disk kind only: the type number is not checked here.
bool BuildDisk(const ObjectReader& in, std::unique_ptr<VirtualDevice>& out) {
  std::unique_ptr<VirtualDisk> disk(new VirtualDisk());
  const Json::Value* j_backing = nullptr;
  if (!in.Decimal(K_CAPACITY_IN_BYTES, disk->capacityInBytes) || !in.Object(K_BACKING, j_backing)) {
    return false;
  }
  if (j_backing != nullptr) {
    const ObjectReader backing_in = in.Child(*j_backing, K_BACKING);
    int backing_type = 0;
    if (!backing_in.Int(K_TYPE, backing_type)) return false;
    if (backing_type == DiskFlatVer2BackingInfo) {  // other kinds: no backing
      std::unique_ptr<VirtualDiskFlatVer2BackingInfo> flat(new VirtualDiskFlatVer2BackingInfo());
      std::unique_ptr<bool> thin_provisioned;
      std::unique_ptr<bool> eagerly_scrub;
      if (!backing_in.String(K_DISK_MODE, flat->diskMode) ||
          !backing_in.OptionalBool(K_THIN_PROVISIONED, thin_provisioned) ||
          !backing_in.OptionalBool(K_EAGERLY_SCRUB, eagerly_scrub) ||
          !backing_in.String(K_UUID, flat->uuid) ||
          !backing_in.String(K_BACKING_CHANGE_ID, flat->changeId) ||
          !backing_in.String(K_FILE_NAME, flat->fileName)) {
        return false;
      }
      flat->thinProvisioned = thin_provisioned.release();
      flat->eagerlyScrub = eagerly_scrub.release();
      disk->backing = flat.release();
    }
  }
  // A missing cbt_valid reads as false, and then no extents are read at all.
  if (!in.Bool(K_CBT_VALID, disk->cbt_valid)) return false;
  const Json::Value* j_extents = nullptr;
  // Only when CBT is valid is "cbt_info" read or checked. Example:
  // {"cbt_valid":false,"cbt_info":5} still builds a disk, with no extents.
  if (disk->cbt_valid && !in.Array(K_CBT_INFO, j_extents)) return false;
  if (j_extents != nullptr) {
    // Reserved ahead, so the loop reallocates at most once however many extents there are.
    disk->cbt_info.reserve(j_extents->size());
    for (Json::ArrayIndex i = 0; i < j_extents->size(); ++i) {
      // The element path is built from this reader's own path, so an extent failure reads like
      // "document.devices[1].cbt_info[3] is not an object".
      const std::string where = ElementWhere(in.Where(), K_CBT_INFO, i);
      const Json::Value* j_extent = nullptr;
      if (!ElementObject(*j_extents, i, where, j_extent, in.Error())) return false;
      const ObjectReader extent_in(*j_extent, where, in.Error());
      CBTInfo extent{0, 0};
      if (!extent_in.Decimal(K_START, extent.start) ||
          !extent_in.Decimal(K_LENGTH, extent.length)) {
        return false;
      }
      disk->cbt_info.push_back(extent);
    }
  }
  out = std::move(disk);
  return true;
}

bool BuildDevice(const ObjectReader& in, std::unique_ptr<VirtualDevice>& out) {
  int type = 0;
  // The kind-specific members are read first and the common ones after, through ReadDevCommon
  // below. A failure in either drops the whole device.
  if (!in.Int(K_TYPE, type)) return false;
  std::unique_ptr<VirtualDevice> dev;
  // These groups do not overlap, so at most one builder runs. A CD-ROM has no members of its own
  // beyond the common ones.
  if (IsControllerDeviceType(type)) {
    if (!BuildController(type, in, dev)) return false;
  } else if (IsNicDeviceType(type)) {
    if (!BuildNic(type, in, dev)) return false;
  } else if (IsDiskDeviceType(type)) {
    if (!BuildDisk(in, dev)) return false;
  } else if (IsCdromDeviceType(type)) {
    dev.reset(new VirtualCdrom());
  }
  // Any other kind builds nothing: the element is skipped.
  if (dev != nullptr && !ReadDevCommon(in, *dev)) return false;
  // out stays null for an unknown kind, and in that case the common members were never read.
  out = std::move(dev);
  return true;
}

// Logs only where the document went wrong, as placed by ObjectReader::Fail or ElementObject, and
// never the member's value.
void LogShapeError(const char* function, const std::string& error) {
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, function,
            "Unexpected JSON shape: %s!", error.c_str());
}

void LogReadException(const char* function, const char* what) {
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, function,
            "Reading JSON failed! what = %s", what);
}

// Parses `text` and hands the top level to `read`, which checks the whole shape before it
// changes any output and returns false (with `error` set) when the shape is wrong. Logs one line
// for a text that is not JSON, a wrong shape, or an exception (memory, nesting too deep).
template <class Read>
void ReadDocument(const char* function, const std::string& text, Read read) {
  try {
    Json::Value root;
    Json::Reader reader;  // every feature on: comments allowed
    // The third argument turns off keeping comments in the parsed values. A text that does not
    // parse leaves every output untouched and logs one line.
    if (!reader.parse(text, root, false)) {
      CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, function,
                "The text is not a JSON document!");
      return;
    }
    // Each read lambda fills this string through the ObjectReader it creates, and it is logged
    // only when the read returns false.
    std::string error;
    if (!read(root, error)) LogShapeError(function, error);
  } catch (const std::exception& e) {
    LogReadException(function, e.what());
  }
}

// Runs a device builder for the public readers of one device object: `dev` is set only when a
// device was built.
template <class Build>
void ReadDeviceObject(const char* function, const Json::Value& j_dev, VirtualDevice*& dev,
                      Build build) {
  try {
    std::string error;
    // A null device object fails here, unlike nested members, where null counts as "not given".
    if (!j_dev.isObject()) {
      LogShapeError(function, std::string(WHERE_DEVICE) + " is not an object");
      return;
    }
    const ObjectReader in(j_dev, WHERE_DEVICE, &error);
    std::unique_ptr<VirtualDevice> built;
    if (!build(in, built)) {
      LogShapeError(function, error);
      return;
    }
    // The caller's earlier pointer is overwritten and not deleted. On failure, or when nothing is
    // built, dev keeps its old value.
    if (built != nullptr) dev = built.release();
  } catch (const std::exception& e) {
    LogReadException(function, e.what());
  }
}

}  // namespace

// --- Writers into a caller's Json::Value ---

void JasonFormatHost(Host* host, Json::Value& j_host) {
  // These writers add members to a caller's object and never render text. See AddMembers for what
  // happens with null and with wrong targets.
  AddMembers(__FUNCTION__, host, j_host, FormatHost);
}

void JasonFormatVm(VirtualMachine* vm, Json::Value& j_vm) {
  AddMembers(__FUNCTION__, vm, j_vm, FormatVm);
}

void JasonFormatEntity(ManagedEntity* entity, Json::Value& j_entity) {
  AddMembers(__FUNCTION__, entity, j_entity, FormatEntity);
}

// Writes the whole subtree below the entity, one nested object per level, through the recursive
// FormatTraverse.
void JasonFormatTraverse(ManagedEntity* entity, Json::Value& j_entity) {
  AddMembers(__FUNCTION__, entity, j_entity, FormatTraverse);
}

// Only the common members. Pair it with the kind's own writer, or use JasonFormatVmDevInfo for
// both at once.
void JasonFormatVmDevCommonInfo(VirtualDevice* dev, Json::Value& j_dev) {
  AddMembers(__FUNCTION__, dev, j_dev, FormatDevCommon);
}

void JasonFormatVmControllerInfo(VirtualDevice* dev, Json::Value& j_dev) {
  AddMembers(__FUNCTION__, dev, j_dev, FormatController);
}

void JasonFormatVmNicInfo(VirtualDevice* dev, Json::Value& j_dev) {
  AddMembers(__FUNCTION__, dev, j_dev, FormatNic);
}

void JasonFormatVmDiskInfo(VirtualDevice* dev, Json::Value& j_dev) {
  AddMembers(__FUNCTION__, dev, j_dev, FormatDisk);
}

void JasonFormatVmDevInfo(VirtualDevice* dev, Json::Value& j_dev) {
  AddMembers(__FUNCTION__, dev, j_dev, FormatDevInfo);
}

// --- Writers of whole documents ---

void JasonFormatVcArch(vCenter* vcenter, std::string& str_vc_arch) {
  // The vCenter itself is not written, only its children. A null vCenter and a vCenter without
  // children both render {"children":null} with a line feed.
  RenderDocument(__FUNCTION__, str_vc_arch, [vcenter]() {
    Json::Value root(Json::objectValue);
    root[K_CHILDREN] =
        vcenter == nullptr ? Json::Value(Json::nullValue) : ArrayOrNull(FormatChildren(*vcenter));
    return root;
  });
}

// The list arrives by value, and the lambda refers to this copy, which outlives the synchronous
// build.
void JasonFormatHostDatastore(std::vector<ProxyDataStoreInfo> datastore_infos,
                              std::string& str_host_datastore) {
  // The top level is a bare array, or null when the list is empty. JasonParseHostDatastore reads
  // null back as "nothing to add".
  RenderDocument(__FUNCTION__, str_host_datastore, [&datastore_infos]() {
    Json::Value datastores(Json::arrayValue);
    for (const ProxyDataStoreInfo& info : datastore_infos) {
      Json::Value j_info(Json::objectValue);
      j_info[K_NAME] = info.name;
      j_info[K_FREE_SPACE] = DecimalText(info.freeSpace);
      datastores.append(std::move(j_info));
    }
    return ArrayOrNull(std::move(datastores));
  });
}

void JasonFormatVmQueryInfo(std::string vm_uuid, int snap_id,
                            std::vector<DiskChangeIdInfo> change_ids,
                            std::string& str_vm_query_info) {
  // The capture by reference is sound because RenderDocument calls the lambda before it returns.
  RenderDocument(__FUNCTION__, str_vm_query_info, [&]() {
    Json::Value root(Json::objectValue);
    root[K_VM_UUID] = vm_uuid;
    root[K_SNAP_ID] = snap_id;
    Json::Value j_change_ids(Json::arrayValue);
    for (const DiskChangeIdInfo& info : change_ids) {
      Json::Value j_info(Json::objectValue);
      // disk_key is written as a JSON number, unlike the 64-bit fields, and is read back with Int.
      j_info[K_DISK_KEY] = info.disk_key;
      j_info[K_CHANGE_ID] = info.change_id;
      j_change_ids.append(std::move(j_info));
    }
    root[K_CHANGE_IDS] = ArrayOrNull(std::move(j_change_ids));
    return root;
  });
}

void JasonFormatVmDetailInfo(const VirtualMachineConfigInfo& vm_config,
                             std::string& str_vm_detail_info) {
  RenderDocument(__FUNCTION__, str_vm_detail_info, [&vm_config]() {
    Json::Value root(Json::objectValue);
    root[K_NAME] = vm_config.name;
    root[K_VERSION] = vm_config.version;
    root[K_UUID] = vm_config.uuid;
    root[K_GUEST_ID] = vm_config.guestId;
    root[K_NUM_CPU] = vm_config.hardware.numCPU;
    root[K_MEMORY_MB] = vm_config.hardware.memoryMB;
    Json::Value devices(Json::arrayValue);
    // Null device pointers are skipped, so "devices" can hold fewer entries than the hardware
    // list.
    for (const VirtualDevice* dev : vm_config.hardware.device) {
      if (dev == nullptr) continue;
      Json::Value j_dev(Json::objectValue);
      FormatDevInfo(*dev, j_dev);
      devices.append(std::move(j_dev));
    }
    // Unlike the other lists, an empty device list leaves the member out instead of writing null.
    // The reader handles both the same way.
    if (!devices.empty()) root[K_DEVICES] = std::move(devices);
    // A flag that was never given is left out, and the reader then keeps the configuration's
    // current flag.
    if (vm_config.changeTrackingEnabled != nullptr) {
      root[K_CHANGE_TRACKING_ENABLED] = *vm_config.changeTrackingEnabled;
    }
    root[K_FIRMWARE] = vm_config.firmware;
    return root;
  });
}

// --- Readers ---
// Each reads everything into locals first; the outputs change only once the whole document has
// been read, after any step that can throw.

void JasonParseHostDatastore(std::string str_datastore_info,
                             std::vector<ProxyDataStoreInfo>& datastores) {
  // The datastore list is appended to, not replaced: reading two documents in turn gives both
  // lists together.
  ReadDocument(__FUNCTION__, str_datastore_info,
               [&datastores](const Json::Value& root, std::string& error) {
                 // A null top level adds nothing and is not an error: "null" is what the writer
                 // renders for an empty list.
                 if (root.isNull()) return true;  // the document of an empty list
                 if (!root.isArray()) {
                   error = std::string(WHERE_DOCUMENT) + " is not an array";
                   return false;
                 }
                 std::vector<ProxyDataStoreInfo> read;
                 // The datastores are read into a local list, so a bad element anywhere leaves the
                 // caller's list as it was.
                 read.reserve(root.size());
                 for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
                   const std::string where = ElementWhere(WHERE_DOCUMENT, nullptr, i);
                   const Json::Value* j_info = nullptr;
                   if (!ElementObject(root, i, where, j_info, &error)) return false;
                   const ObjectReader in(*j_info, where, &error);
                   ProxyDataStoreInfo info;
                   if (!in.String(K_NAME, info.name) || !in.Decimal(K_FREE_SPACE, info.freeSpace)) {
                     return false;
                   }
                   read.push_back(std::move(info));
                 }
                 // The capacity is reserved before any element moves in: a bad_alloc can happen
                 // only here, while the output is still unchanged, and the moves below then need
                 // no reallocation.
                 datastores.reserve(datastores.size() + read.size());
                 for (ProxyDataStoreInfo& info : read) datastores.push_back(std::move(info));
                 return true;
               });
}

void JasonParseVmQueryInfo(std::string str_vm_query_info, std::string& vm_uuid, int& snap_id,
                           std::vector<DiskChangeIdInfo>& change_ids) {
  // vm_uuid and snap_id are replaced, with "" and 0 when missing, and change_ids is appended to.
  ReadDocument(__FUNCTION__, str_vm_query_info, [&](const Json::Value& root, std::string& error) {
    if (!root.isObject()) {
      error = std::string(WHERE_DOCUMENT) + " is not an object";
      return false;
    }
    const ObjectReader in(root, WHERE_DOCUMENT, &error);
    std::string uuid;
    int snap = 0;
    const Json::Value* j_change_ids = nullptr;
    if (!in.String(K_VM_UUID, uuid) || !in.Int(K_SNAP_ID, snap) ||
        !in.Array(K_CHANGE_IDS, j_change_ids)) {
      return false;
    }
    // Stays empty when "change_ids" is missing or null, so a successful read can leave change_ids
    // as it was.
    std::vector<DiskChangeIdInfo> read;
    if (j_change_ids != nullptr) {
      read.reserve(j_change_ids->size());
      for (Json::ArrayIndex i = 0; i < j_change_ids->size(); ++i) {
        const std::string where = ElementWhere(WHERE_DOCUMENT, K_CHANGE_IDS, i);
        const Json::Value* j_info = nullptr;
        if (!ElementObject(*j_change_ids, i, where, j_info, &error)) return false;
        const ObjectReader info_in(*j_info, where, &error);
        DiskChangeIdInfo info;
        if (!info_in.Int(K_DISK_KEY, info.disk_key) ||
            !info_in.String(K_CHANGE_ID, info.change_id)) {
          return false;
        }
        read.push_back(std::move(info));
      }
    }
    // Reserved before vm_uuid or snap_id change. If the reservation throws, none of the three
    // outputs has changed.
    change_ids.reserve(change_ids.size() + read.size());
    // The swap hands the old uuid to the local, which frees it at the end of the lambda. Unlike a
    // copy, it cannot throw.
    vm_uuid.swap(uuid);
    snap_id = snap;
    for (DiskChangeIdInfo& info : read) change_ids.push_back(std::move(info));
    return true;
  });
}

// Strings and counts are replaced, and default to "" and 0 when missing. Devices are appended.
// changeTrackingEnabled is replaced only when the document gives it.
void JasonParseVmDetailInfo(std::string str_vm_detail_info, VirtualMachineConfigInfo& vm_config) {
  ReadDocument(__FUNCTION__, str_vm_detail_info,
               [&vm_config](const Json::Value& root, std::string& error) {
                 if (!root.isObject()) {
                   error = std::string(WHERE_DOCUMENT) + " is not an object";
                   return false;
                 }
                 const ObjectReader in(root, WHERE_DOCUMENT, &error);
                 std::string name, version, uuid, guest_id, firmware;
                 int num_cpu = 0;
                 int memory_mb = 0;
                 const Json::Value* j_devices = nullptr;
                 std::unique_ptr<bool> change_tracking_enabled;
                 if (!in.String(K_NAME, name) || !in.String(K_VERSION, version) ||
                     !in.String(K_UUID, uuid) || !in.String(K_GUEST_ID, guest_id) ||
                     !in.Int(K_NUM_CPU, num_cpu) || !in.Int(K_MEMORY_MB, memory_mb) ||
                     !in.Array(K_DEVICES, j_devices) ||
                     !in.OptionalBool(K_CHANGE_TRACKING_ENABLED, change_tracking_enabled) ||
                     !in.String(K_FIRMWARE, firmware)) {
                   return false;
                 }
                 // Owners of the built devices. If any element fails, the devices built so far are
                 // freed when this vector leaves scope.
                 std::vector<std::unique_ptr<VirtualDevice>> devices;
                 if (j_devices != nullptr) {
                   devices.reserve(j_devices->size());
                   for (Json::ArrayIndex i = 0; i < j_devices->size(); ++i) {
                     const std::string where = ElementWhere(WHERE_DOCUMENT, K_DEVICES, i);
                     const Json::Value* j_dev = nullptr;
                     if (!ElementObject(*j_devices, i, where, j_dev, &error)) return false;
                     std::unique_ptr<VirtualDevice> dev;
                     if (!BuildDevice(ObjectReader(*j_dev, where, &error), dev)) return false;
                     // A device of an unknown kind comes back null and is skipped, so its index in
                     // the document has no matching entry in the list.
                     if (dev != nullptr) devices.push_back(std::move(dev));
                   }
                 }
                 // Devices already in the configuration stay. Example: a configuration holding 2
                 // devices that reads a document with 3 ends with 5.
                 std::vector<VirtualDevice*>& owned = vm_config.hardware.device;
                 // The reservation comes before the swaps, so after it nothing can throw. Each
                 // push_back then fits in capacity, and each release happens only after its
                 // pointer is stored.
                 owned.reserve(owned.size() + devices.size());
                 vm_config.name.swap(name);
                 vm_config.version.swap(version);
                 vm_config.uuid.swap(uuid);
                 vm_config.guestId.swap(guest_id);
                 vm_config.hardware.numCPU = num_cpu;
                 vm_config.hardware.memoryMB = memory_mb;
                 for (std::unique_ptr<VirtualDevice>& dev : devices) owned.push_back(dev.release());
                 // The old flag is freed only when a new one replaces it. A missing member keeps
                 // the old flag.
                 if (change_tracking_enabled != nullptr) {
                   DeleteOwned(vm_config.changeTrackingEnabled);
                   vm_config.changeTrackingEnabled = change_tracking_enabled.release();
                 }
                 vm_config.firmware.swap(firmware);
                 return true;
               });
}

// The device's kind comes from its own "type" member, and the common members are read too. See
// ReadDeviceObject for what dev holds afterwards.
void JasonParseVmDevInfo(Json::Value j_dev, VirtualDevice*& dev) {
  ReadDeviceObject(__FUNCTION__, j_dev, dev,
                   [](const ObjectReader& in, std::unique_ptr<VirtualDevice>& built) {
                     return BuildDevice(in, built);
                   });
}

// The kind is given by the caller, and the object's "type" and common members are not read. A type
// outside the controller kinds builds nothing and logs nothing. Follow it with
// JasonParseVmDevCommonInfo to fill key and the other common numbers.
void JasonParseVmControllerInfo(VM_HARDWARE_DEVICE_TYPE type, Json::Value j_dev,
                                VirtualDevice*& dev) {
  ReadDeviceObject(__FUNCTION__, j_dev, dev,
                   [type](const ObjectReader& in, std::unique_ptr<VirtualDevice>& built) {
                     return BuildController(type, in, built);
                   });
}

// As with the controller reader, the kind comes from the argument, and the common members are left
// at UNSET_INT until JasonParseVmDevCommonInfo fills them.
void JasonParseVmNicInfo(VM_HARDWARE_DEVICE_TYPE type, Json::Value j_dev, VirtualDevice*& dev) {
  ReadDeviceObject(__FUNCTION__, j_dev, dev,
                   [type](const ObjectReader& in, std::unique_ptr<VirtualDevice>& built) {
                     return BuildNic(type, in, built);
                   });
}

// Always builds a disk, whatever the object's "type", and reads no common members.
void JasonParseVmDiskInfo(Json::Value j_dev, VirtualDevice*& dev) {
  ReadDeviceObject(__FUNCTION__, j_dev, dev,
                   [](const ObjectReader& in, std::unique_ptr<VirtualDevice>& built) {
                     return BuildDisk(in, built);
                   });
}

// Fills an existing device rather than building one. It is the second step after the kind-specific
// readers.
void JasonParseVmDevCommonInfo(Json::Value j_dev, VirtualDevice* dev) {
  // Nothing is logged for a null device.
  if (dev == nullptr) return;
  try {
    if (!j_dev.isObject()) {
      LogShapeError(__FUNCTION__, std::string(WHERE_DEVICE) + " is not an object");
      return;
    }
    std::string error;
    // ReadDevCommon reads every member before it touches the device, so on a shape failure dev
    // keeps all its earlier values.
    if (!ReadDevCommon(ObjectReader(j_dev, WHERE_DEVICE, &error), *dev)) {
      LogShapeError(__FUNCTION__, error);
    }
  } catch (const std::exception& e) {
    LogReadException(__FUNCTION__, e.what());
  }
}
