// One vim25 SOAP session with one vCenter Server or ESXi host.
#ifndef VS_WS_DRIVER_H
#define VS_WS_DRIVER_H

#include <string>
#include <vector>

#include "soapVimBindingProxy.h"
#include "vmware_common.h"
#include "vs_json_common.h"

// The value when it is exactly of the class `type_id` (a SOAP_TYPE_... code), else null. Values
// from the server are outside input: one of another class is treated as missing, never cast.
template <class T>
T* ValueAs(xsd__anyType* val, long type_id) {
  return val != nullptr && val->soap_type() == type_id ? static_cast<T*>(val) : nullptr;
}

// Sets up the TLS library for the whole process (the SOAP runtime's and OpenSSL's one-time
// initialisation). Programs call it once on the main thread at start-up, before any thread opens
// a session; later calls do nothing. Thread-safe.
void VsTlsLibraryInit();

// A named managed object. `mor` is borrowed from the session (see VsWsDriver).
struct ManagedObjectInfo {
  std::string name;
  ns1__ManagedObjectReference* mor = nullptr;
};

// One snapshot of a machine. `id` is -1 when the server gave none; `mor` is borrowed from the
// session and valid until Logout.
struct SnapShot {
  int id = -1;
  std::string name;
  ns1__ManagedObjectReference* mor = nullptr;
};

// Holds the login record, the endpoint, the generated client with its own SOAP context and,
// while a session is open, the server's service content. Everything the session hands out
// (service content, references, retrieved objects) is borrowed from the SOAP context: valid
// until Logout() succeeds or the driver is destroyed; never free it.
//
// States: no session -> GetServiceContent() -> content held -> Login() -> logged in ->
// Logout() -> no session. Destruction sends nothing (no Logout).
// One thread at a time per driver; drivers of different requests share nothing but the TLS
// library.
class VsWsDriver {
 public:
  VsWsDriver();
  ~VsWsDriver();
  VsWsDriver(const VsWsDriver&) = delete;
  VsWsDriver& operator=(const VsWsDriver&) = delete;

  // Copies the login record and builds the endpoint URL from it. Call before
  // GetServiceContent(); the URL must not change while a session is open.
  void SetVsphereInfo(const VsphereInfo& vsphere_info);

  // Initialises the SOAP context afresh (no keep-alive, 180 s send/receive time-outs, TLS with
  // the server's chain and name verified against the trusted authorities) and fetches the
  // service content. From here on every connect, send and receive of the session also ends
  // (as a failed call, with an error line naming what was cut short) once the process's close
  // has passed its network deadline (vs_call_stop.h), and so does the wait for the server's
  // close notice when a connection closes (at most 5 s otherwise). False, with one error line, when
  // content is already held, TLS cannot be set up, the call fails (a certificate that does not
  // verify included) or the answer lacks the content or its session manager.
  bool GetServiceContent();

  // REQUIRES: GetServiceContent() succeeded. Logs in with the record's user name and password
  // (sent as UTF-8). False, with one error line, when the server refuses.
  bool Login();

  // REQUIRES: Login() succeeded. On success releases everything read during the session and
  // forgets the service content; on failure nothing changes.
  bool Logout();

  // The service content, or null when no session is open. Borrowed (see above).
  ns1__ServiceContent* GetPriServiceContent() { return _service_content; }
  // "VirtualCenter" or "HostAgent"; empty when the content has no about information.
  std::string GetApiType();
  std::string GetVcAddress() { return _vsphere_info.address; }

  // ---- Property retrieval. REQUIRES: logged in. Results are appended, never cleared, and
  // borrowed from the session.

  // Sends `req` as built by the caller and appends the objects of every page, following
  // continuation tokens. False when a call fails; objects of earlier pages stay appended.
  bool RetrievePropertiesEx(ns1__RetrievePropertiesExRequestType* req,
                            std::vector<ns1__ObjectContent*>& obj_contents);
  // One property of one object ("config", "runtime", "summary", "snapshot", ...). False when
  // the reference or its type is missing, the retrieval fails or the answer lacks the property.
  bool GetDynamicProperty(ns1__ManagedObjectReference* mor, std::string property_name,
                          ns1__DynamicProperty& property_value);
  // The named objects of type `sub_type` (or a subtype) reached from `mor` over `path`.
  bool GetSubMorsFromMor(ns1__ManagedObjectReference* mor, std::string path, std::string sub_type,
                         std::vector<ManagedObjectInfo>& sub_objs);
  // The named clusters, or compute resources (clusters included), that are direct children of
  // `folder`.
  bool GetClusterResMorsFromFolder(ns1__ManagedObjectReference* folder,
                                   std::vector<ManagedObjectInfo>& cluster_reses);
  bool GetComputeResMorsFromFolder(ns1__ManagedObjectReference* folder,
                                   std::vector<ManagedObjectInfo>& compute_reses);

  // ---- Task waiting. REQUIRES: logged in.

  // Follows the task until it ends; true exactly when it ended in success. A task or task
  // state that disappears, a failed poll, a wait longer than the limit, or a close of the
  // process or a cancellation of the current thread's call (vs_call_stop.h, seen within
  // 0.2 s) gives false; the task itself goes on in vSphere.
  bool WaitForTask(ns1__ManagedObjectReference* task_mor);
  // The poll loop on an existing filter: 0 success, -1 failure.
  int GetTaskResult(ns1__ManagedObjectReference* task_mor);
  // Read one answer; set `is_finish` and `result` (never clear them) once the task is done.
  void CheckPropertyFilterUpdates(ns1__ManagedObjectReference* task_mor,
                                  std::vector<ns1__PropertyFilterUpdate*> filterSet,
                                  bool& is_finish, int& result);
  void CheckObjectUpdates(ns1__ManagedObjectReference* task_mor,
                          std::vector<ns1__ObjectUpdate*> objectSet, bool& is_finish, int& result);
  // Total time a WaitForTask may take (default 24 hours: consolidations can take hours).
  void SetTaskWaitLimit(int seconds) { _task_wait_limit_sec = seconds; }

  // ---- VM lookup. REQUIRES: logged in.

  // The machine whose BIOS UUID is `vm_uuid`. True with `vm_mor` set to its reference, or to
  // null when no machine has that UUID; false (leaving `vm_mor` as it was) when the call fails
  // or two or more machines carry the UUID.
  bool GetVmMorByUuid(std::string vm_uuid, ns1__ManagedObjectReference*& vm_mor);

  // The host's connection and power state; both outputs are written only on success.
  bool GetHostStatus(ns1__ManagedObjectReference* host_mor,
                     HOST_CONNECTION_STATUS& connection_status, HOST_POWER_STATUS& power_status);

  // One changed-areas question from `startOffset` on. On success `cbt` is the answer (null when
  // it carries none); on failure `cbt` is left as it was. REQUIRES: logged in.
  bool QueryChangedDiskAreas(ns1__ManagedObjectReference* vm_mor,
                             ns1__ManagedObjectReference* snap_mor, int deviceKey,
                             int64_t startOffset, std::string changeId, ns1__DiskChangeInfo*& cbt);

  // ---- VM changes. REQUIRES: logged in. Each sends one task operation and waits for it; true
  // when the task ended in success. `config_spec` is only read. A null machine (or, for
  // CreateVM, a null pool or folder) is refused before anything is sent.
  bool ReconfigVM(ns1__ManagedObjectReference* vm_mor, ns1__VirtualMachineConfigSpec* config_spec);
  bool CreateVM(ns1__ManagedObjectReference* res_pool_mor, ns1__ManagedObjectReference* host_mor,
                ns1__ManagedObjectReference* vm_folder_mor,
                ns1__VirtualMachineConfigSpec* config_spec);
  bool DeleteVM(ns1__ManagedObjectReference* vm_mor);
  bool PowerOnVM(ns1__ManagedObjectReference* vm_mor);
  bool PowerOffVM(ns1__ManagedObjectReference* vm_mor);

  // ---- Snapshots. REQUIRES: logged in.

  // Creates a snapshot ("backup snapshot", no memory, no quiescing) and waits for it. When
  // `created` is given it receives the new snapshot's reference (from the task's result, else
  // the machine's current snapshot), or null when the server names neither.
  bool CreateSnapshot(ns1__ManagedObjectReference* vm_mor, std::string snap_name,
                      ns1__ManagedObjectReference** created = nullptr);
  // Removes the snapshot (children stay); waits for the removal only when `sync_flag` is set.
  bool DeleteSnapshot(ns1__ManagedObjectReference* snap_mor, bool sync_flag);

 private:
  // Sets up the TLS client context of the SOAP context for the record's address.
  bool SetUpTls();
  // Puts our bounded socket functions in place of gSOAP's own (kept in the members below for
  // plain HTTP, which the session never uses) on the freshly initialised context: the connect, the
  // TLS handshake, every TLS read and write and the TLS close are ours and wait for the socket in
  // short steps, giving up once the process's close passes its network deadline; the send and
  // receive time-outs keep their meaning.
  void BoundSocketWaits();
  static SOAP_SOCKET BoundedOpen(struct soap* soap, const char* endpoint, const char* host,
                                 int port);
  static int BoundedSend(struct soap* soap, const char* data, size_t len);
  static size_t BoundedRecv(struct soap* soap, char* data, size_t len);
  // Sends our close notice, waits for the server's (at most TLS_CLOSE_NOTICE_WAIT, and not past
  // the close's network deadline), then frees the TLS session and closes the socket. Always
  // SOAP_OK: the call's outcome is decided before its connection closes.
  static int BoundedClose(struct soap* soap);
  // The door of the SOAP calls: `rc` is the generated client's answer to one call. On a
  // failure prints the runtime's description of the fault to standard error, then logs error
  // "<operation> failed!" under the calling function's name and line; true when the call went
  // through. The task-wait calls and the machine lookup, whose line comes before the fault,
  // log for themselves.
  bool Sent(int rc, const char* operation, const char* caller = __builtin_FUNCTION(),
            int line = __builtin_LINE());
  // Sends one task operation (`op`, a call of the generated client) through Sent() and, when
  // `wait`, waits for the task; a failed wait logs "WaitForTask failed!" under `caller`, the
  // operation that sent it. `task`, when given, receives the task's reference once the call
  // went through. True when the call went through and (when waited for) the task succeeded.
  template <class Req, class Resp>
  bool RunTask(int (VimBindingProxy::*op)(Req*, Resp&), Req* req, const char* operation,
               bool wait = true, ns1__ManagedObjectReference** task = nullptr,
               const char* caller = __builtin_FUNCTION(), int line = __builtin_LINE());
  // RunTask() for an operation whose one argument is the machine: a null machine is refused
  // (error "NULL == vm_mor" under `caller`) before anything is sent.
  template <class Req, class Resp>
  bool RunVmTask(int (VimBindingProxy::*op)(Req*, Resp&), ns1__ManagedObjectReference* vm_mor,
                 const char* operation, const char* caller = __builtin_FUNCTION(),
                 int line = __builtin_LINE());
  // The reference of the snapshot a finished creation task made, or null.
  ns1__ManagedObjectReference* CreatedSnapshot(ns1__ManagedObjectReference* task_mor,
                                               ns1__ManagedObjectReference* vm_mor);

  VsphereInfo _vsphere_info;
  std::string _sdk_url;
  VimBindingProxy _proxy;
  ns1__ServiceContent* _service_content;
  int _task_wait_limit_sec;
  SOAP_SOCKET (*_soap_open)(struct soap*, const char*, const char*, int) = nullptr;
  int (*_soap_send)(struct soap*, const char*, size_t) = nullptr;
  size_t (*_soap_recv)(struct soap*, char*, size_t) = nullptr;
  int (*_soap_close)(struct soap*) = nullptr;
};

// First property named `property_name` among the objects, copied (name and borrowed value).
bool GetObjProperty(const std::vector<ns1__ObjectContent*>& obj_contents, std::string property_name,
                    ns1__DynamicProperty& property_value);
// Appends {name, reference} for every object with a reference and a non-empty text "name".
void GetObjInfo(const std::vector<ns1__ObjectContent*>& obj_contents,
                std::vector<ManagedObjectInfo>& objs);
// Host states of the model, mapped by name (the two enumerations number them differently).
HOST_CONNECTION_STATUS HostConnectionStatusSwitch(ns1__HostSystemConnectionState connection_state);
HOST_POWER_STATUS HostPowerStatusSwitch(ns1__HostSystemPowerState power_state);
// Flattens snapshot trees depth first, parents before children, siblings in server order.
void GetSnapshotRecursive(std::vector<ns1__VirtualMachineSnapshotTree*> snap_trees,
                          std::vector<SnapShot>& snap_list);

#endif  // VS_WS_DRIVER_H
