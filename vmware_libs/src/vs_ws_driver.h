// One vim25 SOAP session with one vCenter Server or ESXi host.
#ifndef VS_WS_DRIVER_H
#define VS_WS_DRIVER_H

#include <string>

#include "soapVimBindingProxy.h"
#include "vmware_common.h"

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
  // service content. False, with one error line, when content is already held, TLS cannot be
  // set up, the call fails (a certificate that does not verify included) or the answer lacks
  // the content or its session manager.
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

 private:
  // Sets up the TLS client context of the SOAP context for the record's address.
  bool SetUpTls();

  VsphereInfo _vsphere_info;
  std::string _sdk_url;
  VimBindingProxy _proxy;
  ns1__ServiceContent* _service_content;
};

#endif  // VS_WS_DRIVER_H
