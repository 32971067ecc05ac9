// soapcpp2 reads the "//gsoap" directives and the layout below as written: not reformatted.
// clang-format off
/*
 * vim25.h: gSOAP interface header for the part of the vSphere Web Services API (vim25,
 * API version 6.5) that the VMware proxy uses.
 *
 * This is not a C++ header. The build runs soapcpp2 on it (see vmware_libs/CMakeLists.txt):
 *
 *     soapcpp2 -C -j -x -L -w -I/usr/share/gsoap/import vim25.h
 *
 * which writes, into the build tree, soapStub.h / soapH.h / soapC.cpp (the ns1__* data
 * classes and their XML (de)serialisers), soapVimBindingProxy.h/.cpp (the client class
 * VimBindingProxy, one method per operation) and VimBinding.nsmap (the namespace table,
 * included once, by vs_vim25_nsmap.cpp). C++ code includes "soapVimBindingProxy.h" (or
 * "soapH.h"), never this file.
 *
 * Conventions of this header:
 *  - Every data class derives, through ns1__DynamicData (or directly), from xsd__anyType, so a
 *    value that arrives typed as xsd:anyType with an xsi:type attribute (DynamicProperty.val,
 *    PropertyChange.val, TaskInfo.result) is decoded into the class that xsi:type names, and a
 *    derived object held by a base-class pointer is sent with its xsi:type. A type that is not
 *    declared here decodes as the declared base class with its extra content skipped, so tell
 *    device and backing kinds apart by exact soap_type(), never by dynamic_cast.
 *  - Primitive values and enumeration values that may arrive as xsd:anyType have wrapper
 *    classes (xsd__string, xsd__int, ..., ns1__TaskInfoState_ ...) holding the value in __item.
 *  - Elements are namespace-qualified (urn:vim25), attributes are not (the reference's "type").
 *  - Only the members the proxy uses, plus a few close neighbours, are declared; the decoder runs
 *    in non-strict mode and skips every element it does not know. Members of classes that we
 *    SEND are declared in the vim25 schema order, base-class members first.
 *  - Optional elements are pointers (or vectors) and may be left null; required scalars are
 *    plain values; class-typed members are always pointers (a null required one goes out as an
 *    empty element).
 *  - A reference (ns1__ManagedObjectReference) always goes out with
 *    xsi:type="ns1:ManagedObjectReference": gSOAP types the simple-content members of a
 *    polymorphic family explicitly. It names the declared type, so the server is indifferent.
 *  - Enumerations are declared as C++ enums only where the proxy compares values (task, power
 *    and connection states, SCSI bus sharing, update kinds, device spec operations), and then
 *    with every value that vSphere 6.5 and later define. Enumerated fields whose value sets grow
 *    with new vSphere releases (guest ids, disk modes, firmware, address types, compatibility
 *    modes, ...) are plain strings: an unknown enumeration value would make the whole answer fail.
 *  - Names: a "_" in an XML name is written "_USCORE" (gSOAP would turn a single "_" into "-"),
 *    so the request member "_this" is "_USCOREthis" and "CreateSnapshot_Task" is
 *    "CreateSnapshot_USCORETask"; a trailing "_" is dropped from XML names ("template_").
 */

//gsoap ns1 schema namespace: urn:vim25
//gsoap ns1 schema elementForm: qualified
//gsoap ns1 schema attributeForm: unqualified

//gsoap ns1 service name: VimBinding
//gsoap ns1 service type: VimPortType
//gsoap ns1 service namespace: urn:vim25
//gsoap ns1 service transport: http://schemas.xmlsoap.org/soap/http

#import "stlvector.h"

/******************************************************************************\
 * XML Schema built-in types
\******************************************************************************/

// Root of every class: a value typed xsd:anyType decodes into the class its xsi:type names.
class xsd__anyType
{ public:
    struct soap *soap;
};

class xsd__string : public xsd__anyType
{ public:
    std::string __item;
};

class xsd__boolean : public xsd__anyType
{ public:
    bool __item;
};

class xsd__byte : public xsd__anyType
{ public:
    char __item;
};

class xsd__short : public xsd__anyType
{ public:
    short __item;
};

class xsd__int : public xsd__anyType
{ public:
    int __item;
};

class xsd__long : public xsd__anyType
{ public:
    LONG64 __item;
};

class xsd__float : public xsd__anyType
{ public:
    float __item;
};

class xsd__double : public xsd__anyType
{ public:
    double __item;
};

class xsd__dateTime : public xsd__anyType
{ public:
    time_t __item;
};

/******************************************************************************\
 * Enumerations (and their wrappers, for values that arrive as xsd:anyType)
\******************************************************************************/

enum ns1__TaskInfoState
{ ns1__TaskInfoState__queued,
  ns1__TaskInfoState__running,
  ns1__TaskInfoState__success,
  ns1__TaskInfoState__error
};

class ns1__TaskInfoState_ : public xsd__anyType
{ public:
    enum ns1__TaskInfoState __item;
};

enum ns1__HostSystemConnectionState
{ ns1__HostSystemConnectionState__connected,
  ns1__HostSystemConnectionState__notResponding,
  ns1__HostSystemConnectionState__disconnected
};

class ns1__HostSystemConnectionState_ : public xsd__anyType
{ public:
    enum ns1__HostSystemConnectionState __item;
};

enum ns1__HostSystemPowerState
{ ns1__HostSystemPowerState__poweredOn,
  ns1__HostSystemPowerState__poweredOff,
  ns1__HostSystemPowerState__standBy,
  ns1__HostSystemPowerState__unknown
};

class ns1__HostSystemPowerState_ : public xsd__anyType
{ public:
    enum ns1__HostSystemPowerState __item;
};

enum ns1__VirtualMachineConnectionState
{ ns1__VirtualMachineConnectionState__connected,
  ns1__VirtualMachineConnectionState__disconnected,
  ns1__VirtualMachineConnectionState__orphaned,
  ns1__VirtualMachineConnectionState__inaccessible,
  ns1__VirtualMachineConnectionState__invalid
};

class ns1__VirtualMachineConnectionState_ : public xsd__anyType
{ public:
    enum ns1__VirtualMachineConnectionState __item;
};

enum ns1__VirtualMachinePowerState
{ ns1__VirtualMachinePowerState__poweredOff,
  ns1__VirtualMachinePowerState__poweredOn,
  ns1__VirtualMachinePowerState__suspended
};

class ns1__VirtualMachinePowerState_ : public xsd__anyType
{ public:
    enum ns1__VirtualMachinePowerState __item;
};

enum ns1__VirtualSCSISharing
{ ns1__VirtualSCSISharing__noSharing,
  ns1__VirtualSCSISharing__virtualSharing,
  ns1__VirtualSCSISharing__physicalSharing
};

class ns1__VirtualSCSISharing_ : public xsd__anyType
{ public:
    enum ns1__VirtualSCSISharing __item;
};

enum ns1__ObjectUpdateKind
{ ns1__ObjectUpdateKind__modify,
  ns1__ObjectUpdateKind__enter,
  ns1__ObjectUpdateKind__leave
};

enum ns1__PropertyChangeOp
{ ns1__PropertyChangeOp__add,
  ns1__PropertyChangeOp__remove,
  ns1__PropertyChangeOp__assign,
  ns1__PropertyChangeOp__indirectRemove
};

enum ns1__VirtualDeviceConfigSpecOperation
{ ns1__VirtualDeviceConfigSpecOperation__add,
  ns1__VirtualDeviceConfigSpecOperation__remove,
  ns1__VirtualDeviceConfigSpecOperation__edit
};

enum ns1__VirtualDeviceConfigSpecFileOperation
{ ns1__VirtualDeviceConfigSpecFileOperation__create,
  ns1__VirtualDeviceConfigSpecFileOperation__destroy,
  ns1__VirtualDeviceConfigSpecFileOperation__replace
};

/******************************************************************************\
 * Common data types
\******************************************************************************/

// A reference to a managed object: the object's id as text content, its type as attribute.
class ns1__ManagedObjectReference : public xsd__anyType
{ public:
    std::string __item;
    @std::string* type 0;
};

class ns1__DynamicData : public xsd__anyType
{ public:
};

class ns1__LocalizedMethodFault;

class ns1__MethodFault : public xsd__anyType
{ public:
    ns1__LocalizedMethodFault* faultCause 0;
};

class ns1__LocalizedMethodFault : public ns1__DynamicData
{ public:
    ns1__MethodFault* fault 1;
    std::string* localizedMessage 0;
};

class ns1__ArrayOfManagedObjectReference : public xsd__anyType
{ public:
    std::vector<ns1__ManagedObjectReference*> ManagedObjectReference 0;
};

class ns1__ArrayOfString : public xsd__anyType
{ public:
    std::vector<std::string> string 0;
};

class ns1__ArrayOfInt : public xsd__anyType
{ public:
    std::vector<int> int_ 0;
};

class ns1__ArrayOfLong : public xsd__anyType
{ public:
    std::vector<LONG64> long_ 0;
};

class ns1__ArrayOfBoolean : public xsd__anyType
{ public:
    std::vector<bool> boolean 0;
};

/******************************************************************************\
 * Service content and session
\******************************************************************************/

class ns1__AboutInfo : public ns1__DynamicData
{ public:
    std::string name 1;
    std::string fullName 1;
    std::string vendor 1;
    std::string version 1;
    std::string build 1;
    std::string* localeVersion 0;
    std::string* localeBuild 0;
    std::string osType 1;
    std::string productLineId 1;
    std::string apiType 1;
    std::string apiVersion 1;
    std::string* instanceUuid 0;
    std::string* licenseProductName 0;
    std::string* licenseProductVersion 0;
};

class ns1__ServiceContent : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* rootFolder 1;
    ns1__ManagedObjectReference* propertyCollector 1;
    ns1__ManagedObjectReference* viewManager 0;
    ns1__AboutInfo* about 1;
    ns1__ManagedObjectReference* setting 0;
    ns1__ManagedObjectReference* userDirectory 0;
    ns1__ManagedObjectReference* sessionManager 0;
    ns1__ManagedObjectReference* authorizationManager 0;
    ns1__ManagedObjectReference* serviceManager 0;
    ns1__ManagedObjectReference* perfManager 0;
    ns1__ManagedObjectReference* scheduledTaskManager 0;
    ns1__ManagedObjectReference* alarmManager 0;
    ns1__ManagedObjectReference* eventManager 0;
    ns1__ManagedObjectReference* taskManager 0;
    ns1__ManagedObjectReference* extensionManager 0;
    ns1__ManagedObjectReference* customizationSpecManager 0;
    ns1__ManagedObjectReference* customFieldsManager 0;
    ns1__ManagedObjectReference* accountManager 0;
    ns1__ManagedObjectReference* diagnosticManager 0;
    ns1__ManagedObjectReference* licenseManager 0;
    ns1__ManagedObjectReference* searchIndex 0;
    ns1__ManagedObjectReference* fileManager 0;
    ns1__ManagedObjectReference* datastoreNamespaceManager 0;
    ns1__ManagedObjectReference* virtualDiskManager 0;
    ns1__ManagedObjectReference* virtualizationManager 0;
    ns1__ManagedObjectReference* ovfManager 0;
    ns1__ManagedObjectReference* dvSwitchManager 0;
};

class ns1__UserSession : public ns1__DynamicData
{ public:
    std::string key 1;
    std::string userName 1;
    std::string fullName 1;
    time_t loginTime 1;
    time_t lastActiveTime 1;
    std::string locale 1;
    std::string messageLocale 1;
    bool* extensionSession 0;
    std::string* ipAddress 0;
    std::string* userAgent 0;
    LONG64* callCount 0;
};

/******************************************************************************\
 * Property collector: specs (sent) and results (received)
\******************************************************************************/

class ns1__SelectionSpec : public ns1__DynamicData
{ public:
    std::string* name 0;
};

class ns1__TraversalSpec : public ns1__SelectionSpec
{ public:
    std::string type 1;
    std::string path 1;
    bool* skip 0;
    std::vector<ns1__SelectionSpec*> selectSet 0;
};

class ns1__PropertySpec : public ns1__DynamicData
{ public:
    std::string type 1;
    bool* all 0;
    std::vector<std::string> pathSet 0;
};

class ns1__ObjectSpec : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* obj 1;
    bool* skip 0;
    std::vector<ns1__SelectionSpec*> selectSet 0;
};

class ns1__PropertyFilterSpec : public ns1__DynamicData
{ public:
    std::vector<ns1__PropertySpec*> propSet 1;
    std::vector<ns1__ObjectSpec*> objectSet 1;
    bool* reportMissingObjectsInResults 0;
};

class ns1__RetrieveOptions : public ns1__DynamicData
{ public:
    int* maxObjects 0;
};

class ns1__WaitOptions : public ns1__DynamicData
{ public:
    int* maxWaitSeconds 0;
    int* maxObjectUpdates 0;
};

// Not derived from DynamicData in vim25.
class ns1__DynamicProperty : public xsd__anyType
{ public:
    std::string name 1;
    xsd__anyType* val 1;
};

class ns1__MissingProperty : public ns1__DynamicData
{ public:
    std::string path 1;
    ns1__LocalizedMethodFault* fault 1;
};

class ns1__MissingObject : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* obj 1;
    ns1__LocalizedMethodFault* fault 1;
};

class ns1__ObjectContent : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* obj 1;
    std::vector<ns1__DynamicProperty*> propSet 0;
    std::vector<ns1__MissingProperty*> missingSet 0;
};

class ns1__RetrieveResult : public ns1__DynamicData
{ public:
    std::string* token 0;
    std::vector<ns1__ObjectContent*> objects 1;
};

class ns1__PropertyChange : public ns1__DynamicData
{ public:
    std::string name 1;
    enum ns1__PropertyChangeOp op 1;
    xsd__anyType* val 0;
};

class ns1__ObjectUpdate : public ns1__DynamicData
{ public:
    enum ns1__ObjectUpdateKind kind 1;
    ns1__ManagedObjectReference* obj 1;
    std::vector<ns1__PropertyChange*> changeSet 0;
    std::vector<ns1__MissingProperty*> missingSet 0;
};

class ns1__PropertyFilterUpdate : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* filter 1;
    std::vector<ns1__ObjectUpdate*> objectSet 0;
    std::vector<ns1__MissingObject*> missingSet 0;
};

class ns1__UpdateSet : public ns1__DynamicData
{ public:
    std::string version 1;
    std::vector<ns1__PropertyFilterUpdate*> filterSet 0;
    bool* truncated 0;
};

/******************************************************************************\
 * Tasks
\******************************************************************************/

class ns1__TaskInfo : public ns1__DynamicData
{ public:
    std::string key 1;
    ns1__ManagedObjectReference* task 1;
    std::string* name 0;
    std::string descriptionId 1;
    ns1__ManagedObjectReference* entity 0;
    std::string* entityName 0;
    std::vector<ns1__ManagedObjectReference*> locked 0;
    enum ns1__TaskInfoState state 1;
    bool cancelled 1;
    bool cancelable 1;
    ns1__LocalizedMethodFault* error 0;
    xsd__anyType* result 0;
    int* progress 0;
    time_t queueTime 1;
    time_t* startTime 0;
    time_t* completeTime 0;
    int eventChainId 1;
    std::string* changeTag 0;
    std::string* parentTaskKey 0;
    std::string* rootTaskKey 0;
    std::string* activationId 0;
};

/******************************************************************************\
 * Hosts and datastores
\******************************************************************************/

class ns1__HostRuntimeInfo : public ns1__DynamicData
{ public:
    enum ns1__HostSystemConnectionState connectionState 1;
    enum ns1__HostSystemPowerState powerState 1;
    std::string* standbyMode 0;
    bool inMaintenanceMode 1;
    bool* inQuarantineMode 0;
    time_t* bootTime 0;
};

class ns1__HostListSummary : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* host 0;
    ns1__HostRuntimeInfo* runtime 0;
    bool rebootRequired 1;
    std::string* managementServerIp 0;
};

class ns1__HostConnectInfo : public ns1__DynamicData
{ public:
    std::string* serverIp 0;
    bool* inDasCluster 0;
    ns1__HostListSummary* host 1;
    bool* vimAccountNameRequired 0;
    bool* clusterSupported 0;
};

class ns1__PhysicalNicLinkInfo : public ns1__DynamicData
{ public:
    int speedMb 1;
    bool duplex 1;
};

class ns1__PhysicalNic : public ns1__DynamicData
{ public:
    std::string* key 0;
    std::string device 1;
    std::string pci 1;
    std::string* driver 0;
    ns1__PhysicalNicLinkInfo* linkSpeed 0;
    bool wakeOnLanSupported 1;
    std::string mac 1;
};

class ns1__HostIpConfigIpV6Address : public ns1__DynamicData
{ public:
    std::string ipAddress 1;
    int prefixLength 1;
    std::string* origin 0;
    std::string* dadState 0;
    time_t* lifetime 0;
    std::string* operation 0;
};

class ns1__HostIpConfigIpV6AddressConfiguration : public ns1__DynamicData
{ public:
    std::vector<ns1__HostIpConfigIpV6Address*> ipV6Address 0;
    bool* autoConfigurationEnabled 0;
    bool* dhcpV6Enabled 0;
};

class ns1__HostIpConfig : public ns1__DynamicData
{ public:
    bool dhcp 1;
    std::string* ipAddress 0;
    std::string* subnetMask 0;
    ns1__HostIpConfigIpV6AddressConfiguration* ipV6Config 0;
};

class ns1__DistributedVirtualSwitchPortConnection : public ns1__DynamicData
{ public:
    std::string switchUuid 1;
    std::string* portgroupKey 0;
    std::string* portKey 0;
    int* connectionCookie 0;
};

class ns1__HostVirtualNicSpec : public ns1__DynamicData
{ public:
    ns1__HostIpConfig* ip 0;
    std::string* mac 0;
    ns1__DistributedVirtualSwitchPortConnection* distributedVirtualPort 0;
    std::string* portgroup 0;
    int* mtu 0;
    bool* tsoEnabled 0;
    std::string* netStackInstanceKey 0;
};

class ns1__HostVirtualNic : public ns1__DynamicData
{ public:
    std::string device 1;
    std::string key 1;
    std::string portgroup 1;
    ns1__HostVirtualNicSpec* spec 1;
    std::string* port 0;
};

class ns1__HostNetworkInfo : public ns1__DynamicData
{ public:
    std::vector<ns1__PhysicalNic*> pnic 0;
    std::vector<ns1__HostVirtualNic*> vnic 0;
    std::vector<ns1__HostVirtualNic*> consoleVnic 0;
    bool* ipV6Enabled 0;
    bool* atBootIpV6Enabled 0;
};

class ns1__HostConfigInfo : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* host 1;
    ns1__AboutInfo* product 1;
    ns1__HostNetworkInfo* network 0;
};

class ns1__DatastoreSummary : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* datastore 0;
    std::string name 1;
    std::string url 1;
    LONG64 capacity 1;
    LONG64 freeSpace 1;
    LONG64* uncommitted 0;
    bool accessible 1;
    bool* multipleHostAccess 0;
    std::string type 1;
    std::string* maintenanceMode 0;
};

class ns1__DatastoreInfo : public ns1__DynamicData
{ public:
    std::string name 1;
    std::string url 1;
    LONG64 freeSpace 1;
    LONG64 maxFileSize 1;
    LONG64* maxVirtualDiskCapacity 0;
    LONG64* maxMemoryFileSize 0;
    time_t* timestamp 0;
    std::string* containerId 0;
};

/******************************************************************************\
 * Virtual machines: runtime, snapshots, changed blocks
\******************************************************************************/

class ns1__VirtualMachineRuntimeInfo : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* host 0;
    enum ns1__VirtualMachineConnectionState connectionState 1;
    enum ns1__VirtualMachinePowerState powerState 1;
    bool toolsInstallerMounted 1;
    time_t* suspendTime 0;
    time_t* bootTime 0;
    LONG64* suspendInterval 0;
    LONG64* memoryOverhead 0;
    int* maxCpuUsage 0;
    int* maxMemoryUsage 0;
    int numMksConnections 1;
    bool* cleanPowerOff 0;
    bool* consolidationNeeded 0;
};

class ns1__VirtualMachineSnapshotTree : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* snapshot 1;
    ns1__ManagedObjectReference* vm 1;
    std::string name 1;
    std::string description 1;
    int* id 0;
    time_t createTime 1;
    enum ns1__VirtualMachinePowerState state 1;
    bool quiesced 1;
    std::string* backupManifest 0;
    std::vector<ns1__VirtualMachineSnapshotTree*> childSnapshotList 0;
    bool* replaySupported 0;
};

class ns1__VirtualMachineSnapshotInfo : public ns1__DynamicData
{ public:
    ns1__ManagedObjectReference* currentSnapshot 0;
    std::vector<ns1__VirtualMachineSnapshotTree*> rootSnapshotList 1;
};

class ns1__DiskChangeExtent : public ns1__DynamicData
{ public:
    LONG64 start 1;
    LONG64 length 1;
};

class ns1__DiskChangeInfo : public ns1__DynamicData
{ public:
    LONG64 startOffset 1;
    LONG64 length 1;
    std::vector<ns1__DiskChangeExtent*> changedArea 0;
};

/******************************************************************************\
 * Virtual devices: common parts
\******************************************************************************/

class ns1__Description : public ns1__DynamicData
{ public:
    std::string label 1;
    std::string summary 1;
};

class ns1__VirtualDeviceConnectInfo : public ns1__DynamicData
{ public:
    bool startConnected 1;
    bool allowGuestControl 1;
    bool connected 1;
    std::string* status 0;
};

class ns1__VirtualDeviceBusSlotInfo : public ns1__DynamicData
{ public:
};

class ns1__VirtualDevicePciBusSlotInfo : public ns1__VirtualDeviceBusSlotInfo
{ public:
    int pciSlotNumber 1;
};

class ns1__VirtualUSBControllerPciBusSlotInfo : public ns1__VirtualDevicePciBusSlotInfo
{ public:
    int* ehciPciSlotNumber 0;
};

/******************************************************************************\
 * Virtual device backings
\******************************************************************************/

class ns1__VirtualDeviceBackingInfo : public ns1__DynamicData
{ public:
};

class ns1__VirtualDeviceFileBackingInfo : public ns1__VirtualDeviceBackingInfo
{ public:
    std::string fileName 1;
    ns1__ManagedObjectReference* datastore 0;
    std::string* backingObjectId 0;
};

class ns1__VirtualDeviceDeviceBackingInfo : public ns1__VirtualDeviceBackingInfo
{ public:
    std::string deviceName 1;
    bool* useAutoDetect 0;
};

class ns1__VirtualDeviceRemoteDeviceBackingInfo : public ns1__VirtualDeviceBackingInfo
{ public:
    std::string deviceName 1;
    bool* useAutoDetect 0;
};

// Disk backings. diskMode, compatibilityMode, sharing and the delta formats are strings.

class ns1__VirtualDiskFlatVer1BackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string diskMode 1;
    bool* split 0;
    bool* writeThrough 0;
    std::string* contentId 0;
    ns1__VirtualDiskFlatVer1BackingInfo* parent 0;
};

class ns1__VirtualDiskFlatVer2BackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string diskMode 1;
    bool* split 0;
    bool* writeThrough 0;
    bool* thinProvisioned 0;
    bool* eagerlyScrub 0;
    std::string* uuid 0;
    std::string* contentId 0;
    std::string* changeId 0;
    ns1__VirtualDiskFlatVer2BackingInfo* parent 0;
    std::string* deltaDiskFormat 0;
    bool* digestEnabled 0;
    int* deltaGrainSize 0;
    std::string* deltaDiskFormatVariant 0;
    std::string* sharing 0;
};

class ns1__VirtualDiskSparseVer1BackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string diskMode 1;
    bool* split 0;
    bool* writeThrough 0;
    LONG64* spaceUsedInKB 0;
    std::string* contentId 0;
    ns1__VirtualDiskSparseVer1BackingInfo* parent 0;
};

class ns1__VirtualDiskSparseVer2BackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string diskMode 1;
    bool* split 0;
    bool* writeThrough 0;
    LONG64* spaceUsedInKB 0;
    std::string* uuid 0;
    std::string* contentId 0;
    std::string* changeId 0;
    ns1__VirtualDiskSparseVer2BackingInfo* parent 0;
};

class ns1__VirtualDiskSeSparseBackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string diskMode 1;
    bool* writeThrough 0;
    std::string* uuid 0;
    std::string* contentId 0;
    std::string* changeId 0;
    ns1__VirtualDiskSeSparseBackingInfo* parent 0;
    std::string* deltaDiskFormat 0;
    bool* digestEnabled 0;
    int* grainSize 0;
};

class ns1__VirtualDiskRawDiskMappingVer1BackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
    std::string* lunUuid 0;
    std::string* deviceName 0;
    std::string* compatibilityMode 0;
    std::string* diskMode 0;
    std::string* uuid 0;
    std::string* contentId 0;
    std::string* changeId 0;
    ns1__VirtualDiskRawDiskMappingVer1BackingInfo* parent 0;
    std::string* deltaDiskFormat 0;
    int* deltaGrainSize 0;
    std::string* sharing 0;
};

class ns1__VirtualDiskRawDiskVer2BackingInfo : public ns1__VirtualDeviceDeviceBackingInfo
{ public:
    std::string descriptorFileName 1;
    std::string* uuid 0;
    std::string* changeId 0;
    std::string* sharing 0;
};

class ns1__VirtualDiskPartitionedRawDiskVer2BackingInfo : public ns1__VirtualDiskRawDiskVer2BackingInfo
{ public:
    std::vector<int> partition 0;
};

// Network card backings.

class ns1__VirtualEthernetCardNetworkBackingInfo : public ns1__VirtualDeviceDeviceBackingInfo
{ public:
    ns1__ManagedObjectReference* network 0;
    bool* inPassthroughMode 0;
};

class ns1__VirtualEthernetCardDistributedVirtualPortBackingInfo : public ns1__VirtualDeviceBackingInfo
{ public:
    ns1__DistributedVirtualSwitchPortConnection* port 1;
};

class ns1__VirtualEthernetCardOpaqueNetworkBackingInfo : public ns1__VirtualDeviceBackingInfo
{ public:
    std::string opaqueNetworkId 1;
    std::string opaqueNetworkType 1;
};

// CD-ROM backings.

class ns1__VirtualCdromIsoBackingInfo : public ns1__VirtualDeviceFileBackingInfo
{ public:
};

class ns1__VirtualCdromPassthroughBackingInfo : public ns1__VirtualDeviceDeviceBackingInfo
{ public:
    bool exclusive 1;
};

class ns1__VirtualCdromRemotePassthroughBackingInfo : public ns1__VirtualDeviceRemoteDeviceBackingInfo
{ public:
    bool exclusive 1;
};

class ns1__VirtualCdromAtapiBackingInfo : public ns1__VirtualDeviceDeviceBackingInfo
{ public:
};

class ns1__VirtualCdromRemoteAtapiBackingInfo : public ns1__VirtualDeviceRemoteDeviceBackingInfo
{ public:
};

/******************************************************************************\
 * Virtual devices
\******************************************************************************/

class ns1__VirtualDevice : public ns1__DynamicData
{ public:
    int key 1;
    ns1__Description* deviceInfo 0;
    ns1__VirtualDeviceBackingInfo* backing 0;
    ns1__VirtualDeviceConnectInfo* connectable 0;
    ns1__VirtualDeviceBusSlotInfo* slotInfo 0;
    int* controllerKey 0;
    int* unitNumber 0;
};

// Disks.

class ns1__VirtualDisk : public ns1__VirtualDevice
{ public:
    LONG64 capacityInKB 1;
    LONG64* capacityInBytes 0;
    std::string* diskObjectId 0;
    std::vector<std::string> iofilter 0;
};

// Network cards. addressType ("generated", "manual", "assigned") is a string.

class ns1__VirtualEthernetCard : public ns1__VirtualDevice
{ public:
    std::string* addressType 0;
    std::string* macAddress 0;
    bool* wakeOnLanEnabled 0;
    std::string* externalId 0;
    bool* uptCompatibilityEnabled 0;
};

class ns1__VirtualE1000 : public ns1__VirtualEthernetCard
{ public:
};

class ns1__VirtualE1000e : public ns1__VirtualEthernetCard
{ public:
};

class ns1__VirtualPCNet32 : public ns1__VirtualEthernetCard
{ public:
};

class ns1__VirtualSriovEthernetCard : public ns1__VirtualEthernetCard
{ public:
    bool* allowGuestOSMtuChange 0;
};

class ns1__VirtualVmxnet : public ns1__VirtualEthernetCard
{ public:
};

class ns1__VirtualVmxnet2 : public ns1__VirtualVmxnet
{ public:
};

class ns1__VirtualVmxnet3 : public ns1__VirtualVmxnet
{ public:
};

class ns1__VirtualVmxnet3Vrdma : public ns1__VirtualVmxnet3
{ public:
    std::string* deviceProtocol 0;
};

// Controllers.

class ns1__VirtualController : public ns1__VirtualDevice
{ public:
    int busNumber 1;
    std::vector<int> device 0;
};

class ns1__VirtualIDEController : public ns1__VirtualController
{ public:
};

class ns1__VirtualPS2Controller : public ns1__VirtualController
{ public:
};

class ns1__VirtualPCIController : public ns1__VirtualController
{ public:
};

class ns1__VirtualSIOController : public ns1__VirtualController
{ public:
};

class ns1__VirtualSCSIController : public ns1__VirtualController
{ public:
    bool* hotAddRemove 0;
    enum ns1__VirtualSCSISharing sharedBus 1;
    int* scsiCtlrUnitNumber 0;
};

class ns1__VirtualBusLogicController : public ns1__VirtualSCSIController
{ public:
};

class ns1__VirtualLsiLogicController : public ns1__VirtualSCSIController
{ public:
};

class ns1__VirtualLsiLogicSASController : public ns1__VirtualSCSIController
{ public:
};

class ns1__ParaVirtualSCSIController : public ns1__VirtualSCSIController
{ public:
};

class ns1__VirtualSATAController : public ns1__VirtualController
{ public:
};

class ns1__VirtualAHCIController : public ns1__VirtualSATAController
{ public:
};

class ns1__VirtualNVMEController : public ns1__VirtualController
{ public:
};

class ns1__VirtualUSBController : public ns1__VirtualController
{ public:
    bool* autoConnectDevices 0;
    bool* ehciEnabled 0;
};

class ns1__VirtualUSBXHCIController : public ns1__VirtualController
{ public:
    bool* autoConnectDevices 0;
};

// Other devices.

class ns1__VirtualCdrom : public ns1__VirtualDevice
{ public:
};

class ns1__VirtualFloppy : public ns1__VirtualDevice
{ public:
};

class ns1__VirtualKeyboard : public ns1__VirtualDevice
{ public:
};

class ns1__VirtualPointingDevice : public ns1__VirtualDevice
{ public:
};

class ns1__ArrayOfVirtualDevice : public xsd__anyType
{ public:
    std::vector<ns1__VirtualDevice*> VirtualDevice 0;
};

/******************************************************************************\
 * Virtual machine configuration (read) and configuration spec (sent)
\******************************************************************************/

class ns1__VirtualMachineFileInfo : public ns1__DynamicData
{ public:
    std::string* vmPathName 0;
    std::string* snapshotDirectory 0;
    std::string* suspendDirectory 0;
    std::string* logDirectory 0;
    std::string* ftMetadataDirectory 0;
};

class ns1__VirtualHardware : public ns1__DynamicData
{ public:
    int numCPU 1;
    int* numCoresPerSocket 0;
    int memoryMB 1;
    bool* virtualICH7MPresent 0;
    bool* virtualSMCPresent 0;
    std::vector<ns1__VirtualDevice*> device 0;
};

// guestId, firmware and swapPlacement are strings (their value sets grow).
class ns1__VirtualMachineConfigInfo : public ns1__DynamicData
{ public:
    std::string changeVersion 1;
    time_t modified 1;
    std::string name 1;
    std::string guestFullName 1;
    std::string version 1;
    std::string uuid 1;
    std::string* instanceUuid 0;
    std::string* locationId 0;
    bool template_ 1;
    std::string guestId 1;
    std::string alternateGuestName 1;
    std::string* annotation 0;
    ns1__VirtualMachineFileInfo* files 1;
    ns1__VirtualHardware* hardware 1;
    bool* memoryHotAddEnabled 0;
    bool* cpuHotAddEnabled 0;
    bool* cpuHotRemoveEnabled 0;
    std::string* swapPlacement 0;
    bool* vAssertsEnabled 0;
    bool* changeTrackingEnabled 0;
    std::string* firmware 0;
    int* maxMksConnections 0;
    bool* guestAutoLockEnabled 0;
    bool* memoryReservationLockedToMax 0;
    bool* nestedHVEnabled 0;
    bool* vPMCEnabled 0;
    bool* messageBusTunnelEnabled 0;
    std::string* vmStorageObjectId 0;
    std::string* swapStorageObjectId 0;
    std::string* migrateEncryption 0;
};

class ns1__VirtualDeviceConfigSpec : public ns1__DynamicData
{ public:
    enum ns1__VirtualDeviceConfigSpecOperation* operation 0;
    enum ns1__VirtualDeviceConfigSpecFileOperation* fileOperation 0;
    ns1__VirtualDevice* device 1;
};

class ns1__VirtualMachineConfigSpec : public ns1__DynamicData
{ public:
    std::string* changeVersion 0;
    std::string* name 0;
    std::string* version 0;
    std::string* uuid 0;
    std::string* instanceUuid 0;
    std::string* locationId 0;
    std::string* guestId 0;
    std::string* alternateGuestName 0;
    std::string* annotation 0;
    ns1__VirtualMachineFileInfo* files 0;
    int* numCPUs 0;
    int* numCoresPerSocket 0;
    LONG64* memoryMB 0;
    bool* memoryHotAddEnabled 0;
    bool* cpuHotAddEnabled 0;
    bool* cpuHotRemoveEnabled 0;
    bool* virtualICH7MPresent 0;
    bool* virtualSMCPresent 0;
    std::vector<ns1__VirtualDeviceConfigSpec*> deviceChange 0;
    std::string* swapPlacement 0;
    bool* vAppConfigRemoved 0;
    bool* vAssertsEnabled 0;
    bool* changeTrackingEnabled 0;
    std::string* firmware 0;
    int* maxMksConnections 0;
    bool* guestAutoLockEnabled 0;
    bool* memoryReservationLockedToMax 0;
    bool* nestedHVEnabled 0;
    bool* vPMCEnabled 0;
    bool* messageBusTunnelEnabled 0;
    std::string* migrateEncryption 0;
};

/******************************************************************************\
 * Request types (first member "_this": the managed object the call goes to)
\******************************************************************************/

class ns1__RetrieveServiceContentRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

class ns1__LoginRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    std::string userName 1;
    std::string password 1;
    std::string* locale 0;
};

class ns1__LogoutRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

// vim25 requires the options element. Left null it goes out as an empty <options/>, as does an
// empty RetrieveOptions: either leaves the page size to the server.
class ns1__RetrievePropertiesExRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    std::vector<ns1__PropertyFilterSpec*> specSet 1;
    ns1__RetrieveOptions* options 1;
};

class ns1__ContinueRetrievePropertiesExRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    std::string token 1;
};

class ns1__CreateFilterRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__PropertyFilterSpec* spec 1;
    bool partialUpdates 1;
};

class ns1__DestroyPropertyFilterRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

class ns1__WaitForUpdatesExRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    std::string* version 0;
    ns1__WaitOptions* options 0;
};

class ns1__FindAllByUuidRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__ManagedObjectReference* datacenter 0;
    std::string uuid 1;
    bool vmSearch 1;
    bool* instanceUuid 0;
};

class ns1__QueryHostConnectionInfoRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

class ns1__CreateSnapshotRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    std::string name 1;
    std::string* description 0;
    bool memory 1;
    bool quiesce 1;
};

class ns1__RemoveSnapshotRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    bool removeChildren 1;
    bool* consolidate 0;
};

class ns1__ReconfigVMRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__VirtualMachineConfigSpec* spec 1;
};

class ns1__CreateVMRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__VirtualMachineConfigSpec* config 1;
    ns1__ManagedObjectReference* pool 1;
    ns1__ManagedObjectReference* host 0;
};

class ns1__DestroyRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

class ns1__PowerOnVMRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__ManagedObjectReference* host 0;
};

class ns1__PowerOffVMRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
};

class ns1__QueryChangedDiskAreasRequestType : public xsd__anyType
{ public:
    ns1__ManagedObjectReference* _USCOREthis 1;
    ns1__ManagedObjectReference* snapshot 0;
    int deviceKey 1;
    LONG64 startOffset 1;
    std::string changeId 1;
};

/******************************************************************************\
 * Response elements
\******************************************************************************/

class _ns1__RetrieveServiceContentResponse
{ public:
    ns1__ServiceContent* returnval 1;
};

class _ns1__LoginResponse
{ public:
    ns1__UserSession* returnval 1;
};

class _ns1__LogoutResponse
{ public:
    struct soap *soap;
};

class _ns1__RetrievePropertiesExResponse
{ public:
    ns1__RetrieveResult* returnval 0;
};

class _ns1__ContinueRetrievePropertiesExResponse
{ public:
    ns1__RetrieveResult* returnval 1;
};

class _ns1__CreateFilterResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__DestroyPropertyFilterResponse
{ public:
    struct soap *soap;
};

class _ns1__WaitForUpdatesExResponse
{ public:
    ns1__UpdateSet* returnval 0;
};

class _ns1__FindAllByUuidResponse
{ public:
    std::vector<ns1__ManagedObjectReference*> returnval 0;
};

class _ns1__QueryHostConnectionInfoResponse
{ public:
    ns1__HostConnectInfo* returnval 1;
};

class _ns1__CreateSnapshot_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__RemoveSnapshot_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__ReconfigVM_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__CreateVM_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__Destroy_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__PowerOnVM_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__PowerOffVM_USCORETaskResponse
{ public:
    ns1__ManagedObjectReference* returnval 1;
};

class _ns1__QueryChangedDiskAreasResponse
{ public:
    ns1__DiskChangeInfo* returnval 1;
};

/******************************************************************************\
 * Operations: document/literal, SOAP 1.1, action "urn:vim25/6.5". The parameter names are the
 * request and response element names.
\******************************************************************************/

//gsoap ns1 service method-protocol: RetrieveServiceContent SOAP
//gsoap ns1 service method-style: RetrieveServiceContent document
//gsoap ns1 service method-encoding: RetrieveServiceContent literal
//gsoap ns1 service method-action: RetrieveServiceContent "urn:vim25/6.5"
int __ns1__RetrieveServiceContent(
    ns1__RetrieveServiceContentRequestType* ns1__RetrieveServiceContent,
    _ns1__RetrieveServiceContentResponse& ns1__RetrieveServiceContentResponse);

//gsoap ns1 service method-protocol: Login SOAP
//gsoap ns1 service method-style: Login document
//gsoap ns1 service method-encoding: Login literal
//gsoap ns1 service method-action: Login "urn:vim25/6.5"
int __ns1__Login(
    ns1__LoginRequestType* ns1__Login,
    _ns1__LoginResponse& ns1__LoginResponse);

//gsoap ns1 service method-protocol: Logout SOAP
//gsoap ns1 service method-style: Logout document
//gsoap ns1 service method-encoding: Logout literal
//gsoap ns1 service method-action: Logout "urn:vim25/6.5"
int __ns1__Logout(
    ns1__LogoutRequestType* ns1__Logout,
    _ns1__LogoutResponse& ns1__LogoutResponse);

//gsoap ns1 service method-protocol: RetrievePropertiesEx SOAP
//gsoap ns1 service method-style: RetrievePropertiesEx document
//gsoap ns1 service method-encoding: RetrievePropertiesEx literal
//gsoap ns1 service method-action: RetrievePropertiesEx "urn:vim25/6.5"
int __ns1__RetrievePropertiesEx(
    ns1__RetrievePropertiesExRequestType* ns1__RetrievePropertiesEx,
    _ns1__RetrievePropertiesExResponse& ns1__RetrievePropertiesExResponse);

//gsoap ns1 service method-protocol: ContinueRetrievePropertiesEx SOAP
//gsoap ns1 service method-style: ContinueRetrievePropertiesEx document
//gsoap ns1 service method-encoding: ContinueRetrievePropertiesEx literal
//gsoap ns1 service method-action: ContinueRetrievePropertiesEx "urn:vim25/6.5"
int __ns1__ContinueRetrievePropertiesEx(
    ns1__ContinueRetrievePropertiesExRequestType* ns1__ContinueRetrievePropertiesEx,
    _ns1__ContinueRetrievePropertiesExResponse& ns1__ContinueRetrievePropertiesExResponse);

//gsoap ns1 service method-protocol: CreateFilter SOAP
//gsoap ns1 service method-style: CreateFilter document
//gsoap ns1 service method-encoding: CreateFilter literal
//gsoap ns1 service method-action: CreateFilter "urn:vim25/6.5"
int __ns1__CreateFilter(
    ns1__CreateFilterRequestType* ns1__CreateFilter,
    _ns1__CreateFilterResponse& ns1__CreateFilterResponse);

//gsoap ns1 service method-protocol: DestroyPropertyFilter SOAP
//gsoap ns1 service method-style: DestroyPropertyFilter document
//gsoap ns1 service method-encoding: DestroyPropertyFilter literal
//gsoap ns1 service method-action: DestroyPropertyFilter "urn:vim25/6.5"
int __ns1__DestroyPropertyFilter(
    ns1__DestroyPropertyFilterRequestType* ns1__DestroyPropertyFilter,
    _ns1__DestroyPropertyFilterResponse& ns1__DestroyPropertyFilterResponse);

//gsoap ns1 service method-protocol: WaitForUpdatesEx SOAP
//gsoap ns1 service method-style: WaitForUpdatesEx document
//gsoap ns1 service method-encoding: WaitForUpdatesEx literal
//gsoap ns1 service method-action: WaitForUpdatesEx "urn:vim25/6.5"
int __ns1__WaitForUpdatesEx(
    ns1__WaitForUpdatesExRequestType* ns1__WaitForUpdatesEx,
    _ns1__WaitForUpdatesExResponse& ns1__WaitForUpdatesExResponse);

//gsoap ns1 service method-protocol: FindAllByUuid SOAP
//gsoap ns1 service method-style: FindAllByUuid document
//gsoap ns1 service method-encoding: FindAllByUuid literal
//gsoap ns1 service method-action: FindAllByUuid "urn:vim25/6.5"
int __ns1__FindAllByUuid(
    ns1__FindAllByUuidRequestType* ns1__FindAllByUuid,
    _ns1__FindAllByUuidResponse& ns1__FindAllByUuidResponse);

//gsoap ns1 service method-protocol: QueryHostConnectionInfo SOAP
//gsoap ns1 service method-style: QueryHostConnectionInfo document
//gsoap ns1 service method-encoding: QueryHostConnectionInfo literal
//gsoap ns1 service method-action: QueryHostConnectionInfo "urn:vim25/6.5"
int __ns1__QueryHostConnectionInfo(
    ns1__QueryHostConnectionInfoRequestType* ns1__QueryHostConnectionInfo,
    _ns1__QueryHostConnectionInfoResponse& ns1__QueryHostConnectionInfoResponse);

//gsoap ns1 service method-protocol: CreateSnapshot_USCORETask SOAP
//gsoap ns1 service method-style: CreateSnapshot_USCORETask document
//gsoap ns1 service method-encoding: CreateSnapshot_USCORETask literal
//gsoap ns1 service method-action: CreateSnapshot_USCORETask "urn:vim25/6.5"
int __ns1__CreateSnapshot_USCORETask(
    ns1__CreateSnapshotRequestType* ns1__CreateSnapshot_USCORETask,
    _ns1__CreateSnapshot_USCORETaskResponse& ns1__CreateSnapshot_USCORETaskResponse);

//gsoap ns1 service method-protocol: RemoveSnapshot_USCORETask SOAP
//gsoap ns1 service method-style: RemoveSnapshot_USCORETask document
//gsoap ns1 service method-encoding: RemoveSnapshot_USCORETask literal
//gsoap ns1 service method-action: RemoveSnapshot_USCORETask "urn:vim25/6.5"
int __ns1__RemoveSnapshot_USCORETask(
    ns1__RemoveSnapshotRequestType* ns1__RemoveSnapshot_USCORETask,
    _ns1__RemoveSnapshot_USCORETaskResponse& ns1__RemoveSnapshot_USCORETaskResponse);

//gsoap ns1 service method-protocol: ReconfigVM_USCORETask SOAP
//gsoap ns1 service method-style: ReconfigVM_USCORETask document
//gsoap ns1 service method-encoding: ReconfigVM_USCORETask literal
//gsoap ns1 service method-action: ReconfigVM_USCORETask "urn:vim25/6.5"
int __ns1__ReconfigVM_USCORETask(
    ns1__ReconfigVMRequestType* ns1__ReconfigVM_USCORETask,
    _ns1__ReconfigVM_USCORETaskResponse& ns1__ReconfigVM_USCORETaskResponse);

//gsoap ns1 service method-protocol: CreateVM_USCORETask SOAP
//gsoap ns1 service method-style: CreateVM_USCORETask document
//gsoap ns1 service method-encoding: CreateVM_USCORETask literal
//gsoap ns1 service method-action: CreateVM_USCORETask "urn:vim25/6.5"
int __ns1__CreateVM_USCORETask(
    ns1__CreateVMRequestType* ns1__CreateVM_USCORETask,
    _ns1__CreateVM_USCORETaskResponse& ns1__CreateVM_USCORETaskResponse);

//gsoap ns1 service method-protocol: Destroy_USCORETask SOAP
//gsoap ns1 service method-style: Destroy_USCORETask document
//gsoap ns1 service method-encoding: Destroy_USCORETask literal
//gsoap ns1 service method-action: Destroy_USCORETask "urn:vim25/6.5"
int __ns1__Destroy_USCORETask(
    ns1__DestroyRequestType* ns1__Destroy_USCORETask,
    _ns1__Destroy_USCORETaskResponse& ns1__Destroy_USCORETaskResponse);

//gsoap ns1 service method-protocol: PowerOnVM_USCORETask SOAP
//gsoap ns1 service method-style: PowerOnVM_USCORETask document
//gsoap ns1 service method-encoding: PowerOnVM_USCORETask literal
//gsoap ns1 service method-action: PowerOnVM_USCORETask "urn:vim25/6.5"
int __ns1__PowerOnVM_USCORETask(
    ns1__PowerOnVMRequestType* ns1__PowerOnVM_USCORETask,
    _ns1__PowerOnVM_USCORETaskResponse& ns1__PowerOnVM_USCORETaskResponse);

//gsoap ns1 service method-protocol: PowerOffVM_USCORETask SOAP
//gsoap ns1 service method-style: PowerOffVM_USCORETask document
//gsoap ns1 service method-encoding: PowerOffVM_USCORETask literal
//gsoap ns1 service method-action: PowerOffVM_USCORETask "urn:vim25/6.5"
int __ns1__PowerOffVM_USCORETask(
    ns1__PowerOffVMRequestType* ns1__PowerOffVM_USCORETask,
    _ns1__PowerOffVM_USCORETaskResponse& ns1__PowerOffVM_USCORETaskResponse);

//gsoap ns1 service method-protocol: QueryChangedDiskAreas SOAP
//gsoap ns1 service method-style: QueryChangedDiskAreas document
//gsoap ns1 service method-encoding: QueryChangedDiskAreas literal
//gsoap ns1 service method-action: QueryChangedDiskAreas "urn:vim25/6.5"
int __ns1__QueryChangedDiskAreas(
    ns1__QueryChangedDiskAreasRequestType* ns1__QueryChangedDiskAreas,
    _ns1__QueryChangedDiskAreasResponse& ns1__QueryChangedDiskAreasResponse);
