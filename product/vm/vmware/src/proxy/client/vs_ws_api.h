// The vSphere provider of the proxy service: every operation of one request, each in its own
// vim25 session.
#ifndef VS_WS_API_H
#define VS_WS_API_H

#include <cstdint>
#include <string>

#include "vmware/vmware_proxy_api.h"
#include "vs_ws_util.h"

// One request's provider. Every operation logs in, does its work, logs out and returns a status
// that carries a catalogue code and no text. Built per request by the maker and used by the one
// handler thread that asked for it; holds nothing between operations.
class VsWsAPI : public bs::vmware::VsProxyApi {
 public:
  // Keeps the login record; opens no connection.
  explicit VsWsAPI(const VsphereInfo& info);
  // Sends nothing: every operation has logged out before it returned.
  ~VsWsAPI() override;

  bs::BsStatus ScanVcenter(std::string& vc_arch) override;
  bs::BsStatus GetHostDatastoreInfo(const std::string& host_mac,
                                    std::string& datastore_info) override;
  // `vm_size` is cleared first; on success the sum of the machine's disk sizes in bytes.
  bs::BsStatus GetVmSize(const std::string& vm_uuid, int64_t& vm_size) override;
  bs::BsStatus DeleteSnapshot(const std::string& vm_uuid, int id, bool sync_flag) override;
  bs::BsStatus EnableCBT(const std::string& vm_uuid) override;
  // `snap_info` receives the id of the snapshot this call created (identified by reference).
  bs::BsStatus CreateSnapshot(const std::string& vm_uuid, const std::string& snap_name,
                              std::string& snap_info) override;
  bs::BsStatus GetVmDetailInfoByVm(const std::string& vm_uuid, std::string& detail_info) override;
  bs::BsStatus GetVmDetailInfoBySnap(const std::string& vm_query_info,
                                     std::string& detail_info) override;
  bs::BsStatus CreateVm(const std::string& host_mac, const std::string& datastore_name,
                        const std::string& vm_config) override;
  bs::BsStatus DeleteVm(const std::string& vm_uuid) override;
  bs::BsStatus PowerOnVM(const std::string& vm_uuid) override;
  bs::BsStatus PowerOffVM(const std::string& vm_uuid) override;
  bs::BsStatus FindVmUuidByVmName(const std::string& vm_name, std::string& vm_uuid) override;
  bs::BsStatus MakeVsReader(const VddkInitInfo& vddk_init_info,
                            bs::vmware::VsProxyApiReader*& reader) override;
  bs::BsStatus MakeVsWriter(const VddkInitInfo& vddk_init_info,
                            bs::vmware::VsProxyApiWriter*& writer) override;

 private:
  // The frame every operation runs in, written once. Construction writes the entry line
  // "<operation> enter!" under the operation's name; the operation then writes its argument
  // lines and does what needs no session. Run() logs in, calls `body` (which returns a catalogue
  // code) only when the login succeeded, closes the session and writes the end line
  // "<operation> end! error_code = N". Run() gives the body's code, or the login's failure
  // code. One Run() per frame.
  class OperationFrame {
   public:
    OperationFrame(VsWsAPI& api, const char* operation);
    template <class Body>
    int Run(Body body);
    // Run() on the machine with BIOS UUID `vm_uuid`: `body` gets its reference (null when no
    // machine has that UUID); a lookup that fails gives QV_ERROR_VM_VMACHINE_IS_OFFLINE without
    // calling `body`.
    template <class Body>
    int RunOnVm(const std::string& vm_uuid, Body body);

   private:
    VsWsAPI& _api;
    const char* _operation;
  };

  // Opens the session: QV_ERROR_FAILURE (logged in, go on) or the login failure code.
  int Login();
  // Closes a session that Login opened and writes the operation's end line.
  void Logout(const char* operation, int code);
  // The machine with BIOS UUID `vm_uuid`; false (with its line) when the lookup fails.
  bool FindVm(const std::string& vm_uuid, ns1__ManagedObjectReference*& vm_mor);

  // The operations' work inside the frame, on the machine RunOnVm found (null when none has
  // the UUID); each gives a catalogue code.
  int DoGetVmSize(ns1__ManagedObjectReference* vm_mor, int64_t& vm_size);
  int DoDeleteSnapshot(ns1__ManagedObjectReference* vm_mor, int id, bool sync_flag);
  int DoEnableCBT(ns1__ManagedObjectReference* vm_mor);
  int DoCreateSnapshot(ns1__ManagedObjectReference* vm_mor, const std::string& snap_name,
                       std::string& snap_info);
  int DoGetVmDetailInfoByVm(ns1__ManagedObjectReference* vm_mor, std::string& detail_info);
  int DoGetVmDetailInfoBySnap(ns1__ManagedObjectReference* vm_mor, int snap_id,
                              const std::vector<DiskChangeIdInfo>& change_ids,
                              std::string& detail_info);
  int DoDeleteVm(ns1__ManagedObjectReference* vm_mor);
  int DoPowerVM(ns1__ManagedObjectReference* vm_mor, bool power_on);

  VsphereInfo _auth_info;
  VsWsUtil _vs_ws_util;
  bool _is_login;
};

#endif  // VS_WS_API_H
