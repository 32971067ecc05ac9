// Tests of the generated vim25 binding (vmware_libs/src/vim25/vim25.h): requests we send go out
// with vSphere's element names, order and attributes, and answers decode into the classes that
// their xsi:type attributes name.
//
// Every case drives the real client, VimBindingProxy, against a one-shot HTTP peer on loopback
// that records the request and plays back a canned answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "soapVimBindingProxy.h"
#include "soap_capture_peer.h"

namespace {

// The test looks for this text anywhere in the recorded headers, so it must match exactly, quotes
// and the space after the colon included.
const char SOAP_ACTION_HEADER[] = "SOAPAction: \"urn:vim25/6.5\"";

// A canned answer for requests whose body is what we test: a fault as vSphere writes it, with a
// vim25 fault object (a type this binding does not declare) in its detail.
const char FAULT_BODY[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<soapenv:Body><soapenv:Fault><faultcode>ServerFaultCode</faultcode>"
    "<faultstring>canned fault</faultstring>"
    "<detail><InvalidLoginFault xmlns=\"urn:vim25\" xsi:type=\"InvalidLogin\"></InvalidLoginFault>"
    "</detail></soapenv:Fault></soapenv:Body>"
    "</soapenv:Envelope>";

// References, values and specs built for a request live in the proxy's SOAP context.
ns1__ManagedObjectReference* Mor(soap* ctx, const std::string& type, const std::string& id) {
  // The id becomes the element's text and the type becomes its type attribute; for example,
  // Mor(ctx, "Folder", "group-h4") is written as <ns1:obj ... type="Folder">group-h4</ns1:obj> in
  // the expected RetrievePropertiesEx body.
  ns1__ManagedObjectReference* mor = soap_new_ns1__ManagedObjectReference(ctx);
  mor->__item = id;
  // type is a pointer, so the attribute is optional in the class; Mor always sets it, so every
  // reference built here carries a type attribute.
  mor->type = soap_new_std__string(ctx);
  *mor->type = type;
  return mor;
}

// Value copies v by plain assignment into raw soap_malloc memory, with no constructor run, so it
// is used here only for bool, int, LONG64 and enumeration values; strings go through Text instead.
template <class T>
T* Value(soap* ctx, const T& v) {
  T* p = static_cast<T*>(soap_malloc(ctx, sizeof(T)));
  *p = v;
  return p;
}

// For optional string fields, which the binding holds as std::string pointers;
// soap_new_std__string constructs the string in the context before the assignment.
std::string* Text(soap* ctx, const std::string& s) {
  std::string* p = soap_new_std__string(ctx);
  *p = s;
  return p;
}

// Builds a traversal spec whose skip is always false, which is why each TraversalSpec in the
// expected body ends with <ns1:skip>false</ns1:skip>; name is optional (a pointer), type and path
// are plain strings.
ns1__TraversalSpec* Traversal(soap* ctx, const std::string& name, const std::string& type,
                              const std::string& path) {
  ns1__TraversalSpec* ts = soap_new_ns1__TraversalSpec(ctx);
  ts->name = Text(ctx, name);
  ts->type = type;
  ts->path = path;
  ts->skip = Value(ctx, false);
  return ts;
}

// RetrievePropertiesEx for the clusters under a folder: an object spec whose selectSet holds
// traversal specs, one of which refers back to the first by name.
int SendRetrievePropertiesEx(VimBindingProxy& proxy, const char* endpoint) {
  // Everything below is allocated in this context, so it outlives this function until the proxy
  // goes; only req and resp live on the stack.
  soap* ctx = proxy.soap;
  ns1__TraversalSpec* folder_ts = Traversal(ctx, "folder_ts", "Folder", "childEntity");
  // A plain SelectionSpec holding only a name; it is written without an xsi:type attribute, unlike
  // the TraversalSpec entries beside it.
  ns1__SelectionSpec* back_to_folder = soap_new_ns1__SelectionSpec(ctx);
  back_to_folder->name = Text(ctx, "folder_ts");
  // The back reference sits inside folder_ts's own selectSet, so the recursion is expressed by
  // name and the object graph has no pointer cycle for the serialiser to follow.
  folder_ts->selectSet.push_back(back_to_folder);
  ns1__TraversalSpec* ccr_ts = Traversal(ctx, "ccr_ts", "ClusterComputeResource", "host");

  ns1__PropertySpec* prop = soap_new_ns1__PropertySpec(ctx);
  prop->type = "ClusterComputeResource";
  // With all set to false, only the properties listed in pathSet are asked for, here just name.
  prop->all = Value(ctx, false);
  prop->pathSet.push_back("name");

  ns1__ObjectSpec* obj = soap_new_ns1__ObjectSpec(ctx);
  obj->obj = Mor(ctx, "Folder", "group-h4");
  obj->skip = Value(ctx, true);
  // The order of these push_backs is the order of the two selectSet elements in the expected body:
  // folder_ts first, ccr_ts second.
  obj->selectSet.push_back(folder_ts);
  obj->selectSet.push_back(ccr_ts);

  ns1__PropertyFilterSpec* filter = soap_new_ns1__PropertyFilterSpec(ctx);
  filter->propSet.push_back(prop);
  filter->objectSet.push_back(obj);
  // An optional field; it appears in the body only because it is set here.
  filter->reportMissingObjectsInResults = Value(ctx, false);

  ns1__RetrievePropertiesExRequestType req;
  req._USCOREthis = Mor(ctx, "PropertyCollector", "propertyCollector");
  req.specSet.push_back(filter);
  // An empty RetrieveOptions is still written, as <ns1:options></ns1:options> in the expected
  // body.
  req.options = soap_new_ns1__RetrieveOptions(ctx);
  _ns1__RetrievePropertiesExResponse resp;
  // A null action lets the proxy use its default SOAP action, which the test expects in the
  // headers; the peer answers with the canned fault, so this returns SOAP_FAULT and resp stays
  // unused.
  return proxy.RetrievePropertiesEx(endpoint, nullptr, &req, resp);
}

// Wraps a device in an add operation; fileOperation is left unset here and so is omitted, and only
// the disk's change sets it afterwards.
ns1__VirtualDeviceConfigSpec* AddDevice(soap* ctx, ns1__VirtualDevice* device) {
  ns1__VirtualDeviceConfigSpec* change = soap_new_ns1__VirtualDeviceConfigSpec(ctx);
  change->operation = Value(ctx, ns1__VirtualDeviceConfigSpecOperation__add);
  change->device = device;
  return change;
}

// CreateVM_Task with a paravirtual SCSI controller, a thin disk on it and a vmxnet3 card.
int SendCreateVm(VimBindingProxy& proxy, const char* endpoint) {
  soap* ctx = proxy.soap;
  ns1__ParaVirtualSCSIController* scsi = soap_new_ns1__ParaVirtualSCSIController(ctx);
  // Device keys 1000, 2000 and 4000 are distinct; the disk refers to this controller through
  // controllerKey 1000.
  scsi->key = 1000;
  scsi->busNumber = 0;
  scsi->sharedBus = ns1__VirtualSCSISharing__noSharing;

  // fileName is never set; as a required string it still goes out, as the empty element
  // <ns1:fileName/> in the expected body.
  ns1__VirtualDiskFlatVer2BackingInfo* flat = soap_new_ns1__VirtualDiskFlatVer2BackingInfo(ctx);
  flat->diskMode = "persistent";
  flat->thinProvisioned = Value(ctx, true);
  ns1__VirtualDisk* disk = soap_new_ns1__VirtualDisk(ctx);
  disk->key = 2000;
  disk->backing = flat;
  disk->controllerKey = Value(ctx, 1000);
  disk->unitNumber = Value(ctx, 0);
  // 1048576 KB is 1024 × 1024 KB, that is 1 GiB.
  disk->capacityInKB = 1048576;

  ns1__VirtualEthernetCardNetworkBackingInfo* net =
      soap_new_ns1__VirtualEthernetCardNetworkBackingInfo(ctx);
  net->deviceName = "VM Network";
  // Only the label is set; the required summary string goes out empty, as <ns1:summary/>.
  ns1__Description* label = soap_new_ns1__Description(ctx);
  label->label = "Network adapter 1";
  ns1__VirtualDevicePciBusSlotInfo* slot = soap_new_ns1__VirtualDevicePciBusSlotInfo(ctx);
  slot->pciSlotNumber = 192;
  ns1__VirtualVmxnet3* nic = soap_new_ns1__VirtualVmxnet3(ctx);
  nic->key = 4000;
  nic->deviceInfo = label;
  nic->backing = net;
  nic->slotInfo = slot;
  // A manual address type with a fixed MAC; both are optional strings, so they go out only because
  // they are set.
  nic->addressType = Text(ctx, "Manual");
  nic->macAddress = Text(ctx, "00:50:56:01:02:03");

  ns1__VirtualMachineFileInfo* files = soap_new_ns1__VirtualMachineFileInfo(ctx);
  // Only a datastore name in brackets, with no folder or file after it.
  files->vmPathName = Text(ctx, "[datastore1]");
  ns1__VirtualMachineConfigSpec* config = soap_new_ns1__VirtualMachineConfigSpec(ctx);
  config->name = Text(ctx, "restored-vm");
  config->version = Text(ctx, "vmx-13");
  config->guestId = Text(ctx, "otherGuest64");
  config->files = files;
  config->numCPUs = Value(ctx, 2);
  // memoryMB is a LONG64, so Value is instantiated for LONG64; passing a plain 2048 would allocate
  // an int of the wrong size for the field.
  config->memoryMB = Value(ctx, LONG64(2048));
  // The push order (controller, disk, card) is the order of the three deviceChange elements in the
  // expected body.
  config->deviceChange.push_back(AddDevice(ctx, scsi));
  ns1__VirtualDeviceConfigSpec* disk_change = AddDevice(ctx, disk);
  // Only the disk's change asks for a file to be created; in the body, fileOperation follows
  // operation and precedes device.
  disk_change->fileOperation = Value(ctx, ns1__VirtualDeviceConfigSpecFileOperation__create);
  config->deviceChange.push_back(disk_change);
  config->deviceChange.push_back(AddDevice(ctx, nic));
  config->changeTrackingEnabled = Value(ctx, true);
  config->firmware = Text(ctx, "bios");

  ns1__CreateVMRequestType req;
  // The folder is the object the call runs on; the pool and host are references written the same
  // way, each with its xsi:type.
  req._USCOREthis = Mor(ctx, "Folder", "group-v3");
  req.config = config;
  req.pool = Mor(ctx, "ResourcePool", "resgroup-8");
  req.host = Mor(ctx, "HostSystem", "host-10");
  _ns1__CreateVM_USCORETaskResponse resp;
  return proxy.CreateVM_USCORETask(endpoint, nullptr, &req, resp);
}

int SendLogin(VimBindingProxy& proxy, const char* endpoint) {
  ns1__LoginRequestType req;
  req._USCOREthis = Mor(proxy.soap, "SessionManager", "SessionManager");
  req.userName = "administrator@vsphere.local";
  // The password holds &, < and >, so the expected body checks that they are escaped as &amp;,
  // &lt; and &gt;.
  req.password = "s3cret&<pass>";
  _ns1__LoginResponse resp;
  return proxy.Login(endpoint, nullptr, &req, resp);
}

// References always go out with xsi:type="ns1:ManagedObjectReference": the class derives from
// xsd:anyType (so a reference can arrive as a property value), and gSOAP types simple-content
// classes of a polymorphic family explicitly. vSphere takes an xsi:type equal to the declared type.
struct RequestCase {
  std::string name;
  // Builds its request in the proxy's context and sends it to the endpoint, returning the gSOAP
  // status.
  std::function<int(VimBindingProxy&, const char*)> send;
  // Compared exactly against SoapBodyContent of the recorded body, so any change of element order,
  // prefix or attribute fails the case.
  std::string body;  // the expected content of the SOAP body
};

const std::vector<RequestCase>& RequestCases() {
  // A function-local static built once on first use and shared by every later call.
  static const std::vector<RequestCase> cases = {
      {"RetrievePropertiesEx", SendRetrievePropertiesEx,
       "<ns1:RetrievePropertiesEx>"
       "<ns1:_this xsi:type=\"ns1:ManagedObjectReference\" "
       "type=\"PropertyCollector\">propertyCollector</ns1:_this>"
       "<ns1:specSet>"
       "<ns1:propSet><ns1:type>ClusterComputeResource</ns1:type><ns1:all>false</ns1:all>"
       "<ns1:pathSet>name</ns1:pathSet></ns1:propSet>"
       "<ns1:objectSet>"
       "<ns1:obj xsi:type=\"ns1:ManagedObjectReference\" type=\"Folder\">group-h4</ns1:obj>"
       "<ns1:skip>true</ns1:skip>"
       "<ns1:selectSet xsi:type=\"ns1:TraversalSpec\"><ns1:name>folder_ts</ns1:name>"
       "<ns1:type>Folder</ns1:type><ns1:path>childEntity</ns1:path><ns1:skip>false</ns1:skip>"
       "<ns1:selectSet><ns1:name>folder_ts</ns1:name></ns1:selectSet></ns1:selectSet>"
       "<ns1:selectSet xsi:type=\"ns1:TraversalSpec\"><ns1:name>ccr_ts</ns1:name>"
       "<ns1:type>ClusterComputeResource</ns1:type><ns1:path>host</ns1:path>"
       "<ns1:skip>false</ns1:skip></ns1:selectSet></ns1:objectSet>"
       "<ns1:reportMissingObjectsInResults>false</ns1:reportMissingObjectsInResults>"
       "</ns1:specSet>"
       "<ns1:options></ns1:options>"
       "</ns1:RetrievePropertiesEx>"},
      {"CreateVM_Task", SendCreateVm,
       "<ns1:CreateVM_Task>"
       "<ns1:_this xsi:type=\"ns1:ManagedObjectReference\" type=\"Folder\">group-v3</ns1:_this>"
       "<ns1:config>"
       "<ns1:name>restored-vm</ns1:name><ns1:version>vmx-13</ns1:version>"
       "<ns1:guestId>otherGuest64</ns1:guestId>"
       "<ns1:files><ns1:vmPathName>[datastore1]</ns1:vmPathName></ns1:files>"
       "<ns1:numCPUs>2</ns1:numCPUs><ns1:memoryMB>2048</ns1:memoryMB>"
       "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
       "<ns1:device xsi:type=\"ns1:ParaVirtualSCSIController\"><ns1:key>1000</ns1:key>"
       "<ns1:busNumber>0</ns1:busNumber><ns1:sharedBus>noSharing</ns1:sharedBus></ns1:device>"
       "</ns1:deviceChange>"
       "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
       "<ns1:fileOperation>create</ns1:fileOperation>"
       "<ns1:device xsi:type=\"ns1:VirtualDisk\"><ns1:key>2000</ns1:key>"
       "<ns1:backing xsi:type=\"ns1:VirtualDiskFlatVer2BackingInfo\">"
       "<ns1:fileName/><ns1:diskMode>persistent</ns1:diskMode>"
       "<ns1:thinProvisioned>true</ns1:thinProvisioned></ns1:backing>"
       "<ns1:controllerKey>1000</ns1:controllerKey><ns1:unitNumber>0</ns1:unitNumber>"
       "<ns1:capacityInKB>1048576</ns1:capacityInKB></ns1:device>"
       "</ns1:deviceChange>"
       "<ns1:deviceChange><ns1:operation>add</ns1:operation>"
       "<ns1:device xsi:type=\"ns1:VirtualVmxnet3\"><ns1:key>4000</ns1:key>"
       "<ns1:deviceInfo><ns1:label>Network adapter 1</ns1:label><ns1:summary/>"
       "</ns1:deviceInfo>"
       "<ns1:backing xsi:type=\"ns1:VirtualEthernetCardNetworkBackingInfo\">"
       "<ns1:deviceName>VM Network</ns1:deviceName></ns1:backing>"
       "<ns1:slotInfo xsi:type=\"ns1:VirtualDevicePciBusSlotInfo\">"
       "<ns1:pciSlotNumber>192</ns1:pciSlotNumber></ns1:slotInfo>"
       "<ns1:addressType>Manual</ns1:addressType>"
       "<ns1:macAddress>00:50:56:01:02:03</ns1:macAddress></ns1:device>"
       "</ns1:deviceChange>"
       "<ns1:changeTrackingEnabled>true</ns1:changeTrackingEnabled>"
       "<ns1:firmware>bios</ns1:firmware>"
       "</ns1:config>"
       "<ns1:pool xsi:type=\"ns1:ManagedObjectReference\" "
       "type=\"ResourcePool\">resgroup-8</ns1:pool>"
       "<ns1:host xsi:type=\"ns1:ManagedObjectReference\" type=\"HostSystem\">host-10</ns1:host>"
       "</ns1:CreateVM_Task>"},
      {"Login", SendLogin,
       "<ns1:Login>"
       "<ns1:_this xsi:type=\"ns1:ManagedObjectReference\" "
       "type=\"SessionManager\">SessionManager</ns1:_this>"
       "<ns1:userName>administrator@vsphere.local</ns1:userName>"
       "<ns1:password>s3cret&amp;&lt;pass&gt;</ns1:password>"
       "</ns1:Login>"},
  };
  return cases;
}

}  // namespace

// Each request goes out as one POST with the vim25 6.5 SOAP action, in a SOAP 1.1 envelope that
// binds ns1 to urn:vim25, with exactly the expected body; the canned fault comes back as a fault.
TEST(Vim25BindingTest, RequestsSerialiseAsVSphereExpects) {
  // A new peer and proxy for each case, because the peer accepts a single connection and answers
  // once.
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.name);
    // The fault comes with status 500, as SOAP 1.1 faults do, and the proxy reads it as a fault
    // rather than as a transport error.
    OneShotHttpPeer peer(500, FAULT_BODY);
    ASSERT_TRUE(peer.Listening());
    VimBindingProxy proxy;
    const std::string endpoint = peer.Endpoint();

    // SOAP_FAULT shows that the request went out whole and the answer was parsed; the peer's
    // recorded headers and body are read only after this returns.
    EXPECT_EQ(SOAP_FAULT, c.send(proxy, endpoint.c_str()));
    ASSERT_NE(nullptr, proxy.soap_fault_string());
    // The fault string comes from the faultstring element of FAULT_BODY, even though the detail
    // holds a type the binding does not declare.
    EXPECT_STREQ("canned fault", proxy.soap_fault_string());

    // rfind from position 0 is a starts-with test: it returns 0 only when the headers begin with
    // this request line.
    EXPECT_EQ(0u, peer.Headers().rfind("POST /sdk HTTP/1.1", 0)) << peer.Headers();
    EXPECT_NE(std::string::npos, peer.Headers().find(SOAP_ACTION_HEADER)) << peer.Headers();
    EXPECT_NE(std::string::npos,
              peer.Body().find("xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""));
    EXPECT_NE(std::string::npos, peer.Body().find("xmlns:ns1=\"urn:vim25\""));
    EXPECT_NE(std::string::npos,
              peer.Body().find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""));
    // The envelope and its namespace bindings were checked above; this compares only what lies
    // between the Body tags.
    EXPECT_EQ(c.body, SoapBodyContent(peer.Body()));
  }
}

namespace {

// A RetrievePropertiesEx answer in the form vSphere writes it: default namespace urn:vim25,
// unprefixed xsi:type values, and content this binding does not declare (a future device type,
// unknown elements, an unknown value in a string-typed enumeration).
const char RETRIEVE_ANSWER[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<soapenv:Body>\n"
    "<RetrievePropertiesExResponse xmlns=\"urn:vim25\"><returnval>"
    "<token>page-2</token>"
    "<objects><obj type=\"VirtualMachine\">vm-42</obj>"
    "<propSet><name>datastore</name><val xsi:type=\"ArrayOfManagedObjectReference\">"
    "<ManagedObjectReference type=\"Datastore\">datastore-11</ManagedObjectReference>"
    "<ManagedObjectReference type=\"Datastore\">datastore-12</ManagedObjectReference>"
    "</val></propSet>"
    "<propSet><name>name</name><val xsi:type=\"xsd:string\">web-01</val></propSet>"
    "<propSet><name>runtime.powerState</name>"
    "<val xsi:type=\"VirtualMachinePowerState\">suspended</val></propSet>"
    "<propSet><name>config</name><val xsi:type=\"VirtualMachineConfigInfo\">"
    "<changeVersion>2024-05-01T10:00:00.123456Z</changeVersion>"
    "<modified>1970-01-01T00:00:00Z</modified>"
    "<name>web-01</name><guestFullName>A guest from the future</guestFullName>"
    "<version>vmx-21</version><uuid>4211a3c2-0000-1111-2222-333344445555</uuid>"
    "<instanceUuid>5011a3c2-0000-1111-2222-333344445555</instanceUuid>"
    "<npivTemporaryDisabled>true</npivTemporaryDisabled>"
    "<template>false</template><guestId>futureOs99_64Guest</guestId>"
    "<alternateGuestName></alternateGuestName>"
    "<files><vmPathName>[ds1] web-01/web-01.vmx</vmPathName></files>"
    "<flags><enableLogging>true</enableLogging></flags>"
    "<hardware><numCPU>4</numCPU><numCoresPerSocket>2</numCoresPerSocket>"
    "<memoryMB>8192</memoryMB>"
    "<device xsi:type=\"VirtualAHCIController\"><key>15000</key>"
    "<deviceInfo><label>SATA controller 0</label><summary>AHCI</summary></deviceInfo>"
    "<slotInfo "
    "xsi:type=\"VirtualDevicePciBusSlotInfo\"><pciSlotNumber>33</pciSlotNumber></slotInfo>"
    "<controllerKey>100</controllerKey><unitNumber>24</unitNumber>"
    "<busNumber>0</busNumber><device>16000</device></device>"
    "<device xsi:type=\"VirtualVmxnet3\"><key>4000</key>"
    "<deviceInfo><label>Network adapter 1</label><summary>VM Network</summary></deviceInfo>"
    "<backing xsi:type=\"VirtualEthernetCardNetworkBackingInfo\"><deviceName>VM "
    "Network</deviceName>"
    "<useAutoDetect>false</useAutoDetect><network type=\"Network\">network-13</network></backing>"
    "<connectable><migrateConnect>unset</migrateConnect><startConnected>true</startConnected>"
    "<allowGuestControl>true</allowGuestControl><connected>false</connected>"
    "<status>untried</status></connectable>"
    "<slotInfo "
    "xsi:type=\"VirtualDevicePciBusSlotInfo\"><pciSlotNumber>192</pciSlotNumber></slotInfo>"
    "<controllerKey>100</controllerKey><unitNumber>7</unitNumber>"
    "<addressType>assigned</addressType><macAddress>00:50:56:aa:bb:cc</macAddress>"
    "<wakeOnLanEnabled>true</wakeOnLanEnabled>"
    "<resourceAllocation><reservation>0</reservation><share><shares>50</shares>"
    "<level>normal</level></share></resourceAllocation>"
    "<uptCompatibilityEnabled>true</uptCompatibilityEnabled><uptv2Enabled>false</uptv2Enabled>"
    "</device>"
    "<device xsi:type=\"VirtualQuantumAccelerator\"><key>31000</key>"
    "<deviceInfo><label>Quantum accelerator 1</label><summary>qpu</summary></deviceInfo>"
    "<qubitMode>entangled</qubitMode><controllerKey>100</controllerKey></device>"
    "<device xsi:type=\"VirtualDisk\"><key>2000</key>"
    "<deviceInfo><label>Hard disk 1</label><summary>20,971,520 KB</summary></deviceInfo>"
    "<backing xsi:type=\"VirtualDiskFlatVer2BackingInfo\">"
    "<fileName>[ds1] web-01/web-01.vmdk</fileName>"
    "<datastore type=\"Datastore\">datastore-11</datastore>"
    "<backingObjectId></backingObjectId><diskMode>independent_future</diskMode>"
    "<split>false</split><writeThrough>false</writeThrough><thinProvisioned>true</thinProvisioned>"
    "<uuid>6000C29a-0000-1111-2222-333344445555</uuid><contentId>abc</contentId>"
    "<changeId>52 3c 1d 5e/12</changeId><digestEnabled>false</digestEnabled>"
    "<sharing>sharingNone</sharing></backing>"
    "<controllerKey>1000</controllerKey><unitNumber>0</unitNumber>"
    "<capacityInKB>20971520</capacityInKB><capacityInBytes>21474836480</capacityInBytes>"
    "<shares><shares>1000</shares><level>normal</level></shares>"
    "<storageIOAllocation><limit>-1</limit></storageIOAllocation>"
    "<nativeUnmanagedLinkedClone>false</nativeUnmanagedLinkedClone></device>"
    "</hardware>"
    "<cpuAllocation><reservation>0</reservation></cpuAllocation>"
    "<changeTrackingEnabled>true</changeTrackingEnabled><firmware>efi</firmware>"
    "</val></propSet>"
    "</objects></returnval></RetrievePropertiesExResponse>\n"
    "</soapenv:Body>\n"
    "</soapenv:Envelope>\n";

template <class T>
const T* As(const xsd__anyType* value, long type) {
  // Matches the exact dynamic type reported by soap_type(), not a base class; on null or on any
  // other type it returns nullptr, which the callers' ASSERT_NE catches before the pointer is
  // used.
  return value != nullptr && value->soap_type() == type ? static_cast<const T*>(value) : nullptr;
}

}  // namespace

// Property values decode into the classes their xsi:type names; a device type this binding does
// not declare decodes as a plain VirtualDevice (its common fields kept, the rest skipped)
// without failing the answer, and string-typed enumerations take values we have never seen.
TEST(Vim25BindingTest, RetrieveAnswerDecodesByXsiType) {
  // Status 200 with the canned answer; the peer does not look at the request.
  OneShotHttpPeer peer(200, RETRIEVE_ANSWER);
  ASSERT_TRUE(peer.Listening());
  VimBindingProxy proxy;
  const std::string endpoint = peer.Endpoint();
  // A minimal request with no specSet, since only the decoding of the answer is tested here.
  ns1__RetrievePropertiesExRequestType req;
  req._USCOREthis = Mor(proxy.soap, "PropertyCollector", "propertyCollector");
  req.options = soap_new_ns1__RetrieveOptions(proxy.soap);
  _ns1__RetrievePropertiesExResponse resp;

  // soap_fault_string() can be null, so the message falls back to an empty string.
  ASSERT_EQ(SOAP_OK, proxy.RetrievePropertiesEx(endpoint.c_str(), nullptr, &req, resp))
      << (proxy.soap_fault_string() ? proxy.soap_fault_string() : "");
  ASSERT_NE(nullptr, resp.returnval);
  ASSERT_NE(nullptr, resp.returnval->token);
  EXPECT_EQ("page-2", *resp.returnval->token);
  ASSERT_EQ(1u, resp.returnval->objects.size());
  const ns1__ObjectContent* object = resp.returnval->objects[0];
  ASSERT_NE(nullptr, object->obj);
  EXPECT_EQ("vm-42", object->obj->__item);
  ASSERT_NE(nullptr, object->obj->type);
  EXPECT_EQ("VirtualMachine", *object->obj->type);

  struct PropCase {
    const char* name;
    long type;
  };
  // Listed in the order of the propSet elements in the answer; the string and the enumeration
  // decode into wrapper classes whose value is in __item.
  const std::vector<PropCase> props = {
      {"datastore", SOAP_TYPE_ns1__ArrayOfManagedObjectReference},
      {"name", SOAP_TYPE_xsd__string},
      {"runtime.powerState", SOAP_TYPE_ns1__VirtualMachinePowerState_},
      {"config", SOAP_TYPE_ns1__VirtualMachineConfigInfo},
  };
  // Checked before the loop and the fixed indexes 0 to 3 below.
  ASSERT_EQ(props.size(), object->propSet.size());
  for (size_t i = 0; i < props.size(); ++i) {
    ASSERT_NE(nullptr, object->propSet[i]);
    EXPECT_EQ(props[i].name, object->propSet[i]->name);
    ASSERT_NE(nullptr, object->propSet[i]->val) << props[i].name;
    EXPECT_EQ(props[i].type, object->propSet[i]->val->soap_type()) << props[i].name;
  }

  // The index relies on the order checked in the loop above.
  const auto* datastores = As<ns1__ArrayOfManagedObjectReference>(
      object->propSet[0]->val, SOAP_TYPE_ns1__ArrayOfManagedObjectReference);
  ASSERT_NE(nullptr, datastores);
  ASSERT_EQ(2u, datastores->ManagedObjectReference.size());
  // The second element is checked to show that the array keeps both references, in order.
  EXPECT_EQ("datastore-12", datastores->ManagedObjectReference[1]->__item);
  ASSERT_NE(nullptr, datastores->ManagedObjectReference[1]->type);
  EXPECT_EQ("Datastore", *datastores->ManagedObjectReference[1]->type);

  const auto* name = As<xsd__string>(object->propSet[1]->val, SOAP_TYPE_xsd__string);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ("web-01", name->__item);

  const auto* power = As<ns1__VirtualMachinePowerState_>(object->propSet[2]->val,
                                                         SOAP_TYPE_ns1__VirtualMachinePowerState_);
  ASSERT_NE(nullptr, power);
  // The text "suspended" maps to the enumeration constant of the same name.
  EXPECT_EQ(ns1__VirtualMachinePowerState__suspended, power->__item);

  const auto* config = As<ns1__VirtualMachineConfigInfo>(object->propSet[3]->val,
                                                         SOAP_TYPE_ns1__VirtualMachineConfigInfo);
  ASSERT_NE(nullptr, config);
  EXPECT_EQ("vmx-21", config->version);
  EXPECT_EQ("futureOs99_64Guest", config->guestId);
  // template_ is a plain bool and is compared directly; firmware and changeTrackingEnabled are
  // pointers and are null-checked before use.
  EXPECT_FALSE(config->template_);
  ASSERT_NE(nullptr, config->firmware);
  EXPECT_EQ("efi", *config->firmware);
  ASSERT_NE(nullptr, config->changeTrackingEnabled);
  EXPECT_TRUE(*config->changeTrackingEnabled);
  ASSERT_NE(nullptr, config->hardware);
  EXPECT_EQ(4, config->hardware->numCPU);
  EXPECT_EQ(8192, config->hardware->memoryMB);

  // Device kinds are told by exact type: AHCI derives from SATA and vmxnet3 from vmxnet, and
  // neither must read as its base.
  struct DeviceCase {
    long type;
    int key;
    const char* label;
  };
  // Listed in answer order; the device of an undeclared xsi:type, key 31000, is expected to read
  // as the base VirtualDevice.
  const std::vector<DeviceCase> devices = {
      {SOAP_TYPE_ns1__VirtualAHCIController, 15000, "SATA controller 0"},
      {SOAP_TYPE_ns1__VirtualVmxnet3, 4000, "Network adapter 1"},
      {SOAP_TYPE_ns1__VirtualDevice, 31000, "Quantum accelerator 1"},
      {SOAP_TYPE_ns1__VirtualDisk, 2000, "Hard disk 1"},
  };
  // Base-class pointers; soap_type() tells which class each one really is.
  const std::vector<ns1__VirtualDevice*>& got = config->hardware->device;
  ASSERT_EQ(devices.size(), got.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(devices[i].label);
    ASSERT_NE(nullptr, got[i]);
    EXPECT_EQ(devices[i].type, got[i]->soap_type());
    EXPECT_EQ(devices[i].key, got[i]->key);
    ASSERT_NE(nullptr, got[i]->deviceInfo);
    EXPECT_EQ(devices[i].label, got[i]->deviceInfo->label);
    // Every device in the answer has a controllerKey, including the undeclared one.
    ASSERT_NE(nullptr, got[i]->controllerKey);
  }

  // The static_cast relies on the exact type already checked in the loop.
  const auto* ahci = static_cast<const ns1__VirtualAHCIController*>(got[0]);
  ASSERT_NE(nullptr, ahci->slotInfo);
  ASSERT_EQ(SOAP_TYPE_ns1__VirtualDevicePciBusSlotInfo, ahci->slotInfo->soap_type());
  EXPECT_EQ(33,
            static_cast<const ns1__VirtualDevicePciBusSlotInfo*>(ahci->slotInfo)->pciSlotNumber);
  // The AHCI controller's device list holds the keys of attached devices, here just 16000.
  EXPECT_EQ(std::vector<int>{16000}, ahci->device);

  // Its MAC and address type are optional strings read back as pointers.
  const auto* nic = static_cast<const ns1__VirtualVmxnet3*>(got[1]);
  ASSERT_NE(nullptr, nic->macAddress);
  EXPECT_EQ("00:50:56:aa:bb:cc", *nic->macAddress);
  ASSERT_NE(nullptr, nic->addressType);
  EXPECT_EQ("assigned", *nic->addressType);
  ASSERT_NE(nullptr, nic->uptCompatibilityEnabled);  // read past the unknown resourceAllocation
  EXPECT_TRUE(*nic->uptCompatibilityEnabled);
  ASSERT_NE(nullptr, nic->backing);
  ASSERT_EQ(SOAP_TYPE_ns1__VirtualEthernetCardNetworkBackingInfo, nic->backing->soap_type());
  const auto* net = static_cast<const ns1__VirtualEthernetCardNetworkBackingInfo*>(nic->backing);
  // deviceName is a plain string; network is a reference whose id is in __item.
  EXPECT_EQ("VM Network", net->deviceName);
  ASSERT_NE(nullptr, net->network);
  EXPECT_EQ("network-13", net->network->__item);

  EXPECT_EQ(100, *got[2]->controllerKey);  // the unknown device keeps its common fields

  const auto* disk = static_cast<const ns1__VirtualDisk*>(got[3]);
  // 20971520 KB is 20 × 1048576 KB, that is 20 GiB.
  EXPECT_EQ(20971520, disk->capacityInKB);
  ASSERT_NE(nullptr, disk->backing);
  ASSERT_EQ(SOAP_TYPE_ns1__VirtualDiskFlatVer2BackingInfo, disk->backing->soap_type());
  const auto* flat = static_cast<const ns1__VirtualDiskFlatVer2BackingInfo*>(disk->backing);
  EXPECT_EQ("[ds1] web-01/web-01.vmdk", flat->fileName);
  // diskMode is a plain string, so a value no enumeration lists is kept as it came.
  EXPECT_EQ("independent_future", flat->diskMode);
  ASSERT_NE(nullptr, flat->thinProvisioned);
  EXPECT_TRUE(*flat->thinProvisioned);
  // eagerlyScrub is absent from the answer, so the optional field stays null.
  EXPECT_EQ(nullptr, flat->eagerlyScrub);
  ASSERT_NE(nullptr, flat->changeId);
  // The change id is kept verbatim, spaces and slash included.
  EXPECT_EQ("52 3c 1d 5e/12", *flat->changeId);
}
