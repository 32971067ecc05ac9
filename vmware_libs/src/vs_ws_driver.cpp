// The vim25 session: endpoint, TLS, service content, login and logout.
#include "vs_ws_driver.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>

#include "vmware_lib_tool.h"
#include "vs_log.h"

namespace {

const int SOAP_IO_TIMEOUT_SEC = 180;  // send and receive time-out of every call
const char SERVICE_INSTANCE[] = "ServiceInstance";
const int IP_TYPE_NONE = -1;  // VmwareIpTypeCheck: neither IPv4 nor IPv6

// OpenSSL's own set-up through the runtime, once per process before the first handshake.
void InitTlsLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
}

// The name the server certificate must carry: the address without IPv6 brackets.
std::string CertificateSubject(const std::string& address) {
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

}  // namespace

VsWsDriver::VsWsDriver() : _service_content(nullptr) {}

VsWsDriver::~VsWsDriver() = default;

void VsWsDriver::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vsphere_info = vsphere_info;
  _sdk_url = BuildSDKUrl(_vsphere_info.address, _vsphere_info.port);
}

bool VsWsDriver::SetUpTls() {
  InitTlsLibraryOnce();
  // The trusted authorities are OpenSSL's default store, which SSL_CERT_FILE and SSL_CERT_DIR
  // override. The runtime's own host check misreads short IPv6 literals, so the name is
  // checked by OpenSSL during the handshake instead (below).
  if (soap_ssl_client_context(_proxy.soap, SOAP_SSL_DEFAULT | SOAP_SSL_SKIP_HOST_CHECK, nullptr,
                              nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
      _proxy.soap->ctx == nullptr) {
    _proxy.soap_print_fault(stderr);
    return false;
  }
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(_proxy.soap->ctx);
  std::string subject = CertificateSubject(_vsphere_info.address);
  int checked = 0;
  if (VmwareIpTypeCheck(subject) != IP_TYPE_NONE) {
    checked = X509_VERIFY_PARAM_set1_ip_asc(param, subject.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    checked = X509_VERIFY_PARAM_set1_host(param, subject.c_str(), subject.size());
  }
  return checked == 1;
}

bool VsWsDriver::GetServiceContent() {
  if (_service_content != nullptr) {
    VS_ERROR("_service_content != NULL");
    return false;
  }
  // A fresh context: no keep-alive (every call opens and closes its own connection), default
  // string mode, an empty cookie store.
  _proxy.reset();
  soap_imode(_proxy.soap, 0);
  soap_omode(_proxy.soap, 0);
  _proxy.soap_endpoint = _sdk_url.c_str();
  _proxy.soap->recv_timeout = SOAP_IO_TIMEOUT_SEC;
  _proxy.soap->send_timeout = SOAP_IO_TIMEOUT_SEC;
  if (!SetUpTls()) {
    VS_ERROR("soap_ssl_client_context failed!");
    return false;
  }

  ns1__ManagedObjectReference service_instance;
  std::string service_type = SERVICE_INSTANCE;
  service_instance.__item = SERVICE_INSTANCE;
  service_instance.type = &service_type;
  ns1__RetrieveServiceContentRequestType req;
  req._USCOREthis = &service_instance;
  _ns1__RetrieveServiceContentResponse resp;
  if (_proxy.RetrieveServiceContent(&req, resp) != SOAP_OK) {
    _proxy.soap_print_fault(stderr);
    VS_ERROR("RetrieveServiceContent failed!");
    return false;
  }
  _service_content = resp.returnval;
  if (_service_content == nullptr || _service_content->sessionManager == nullptr) {
    VS_ERROR("_service_content or _service_content->sessionManager is NULL!");
    return false;
  }
  return true;
}

bool VsWsDriver::Login() {
  // Credentials go out as their UTF-8 bytes, like every text after them.
  _proxy.soap->mode |= SOAP_C_UTFSTRING;
  _proxy.soap->imode |= SOAP_C_UTFSTRING;
  _proxy.soap->omode |= SOAP_C_UTFSTRING;

  ns1__LoginRequestType req;
  req._USCOREthis = _service_content->sessionManager;
  req.userName = _vsphere_info.user_name;
  req.password = _vsphere_info.user_pwd;
  _ns1__LoginResponse resp;
  int rc = _proxy.Login(&req, resp);
  req.password.assign(req.password.size(), '\0');
  if (rc != SOAP_OK) {
    _proxy.soap_print_fault(stderr);
    VS_ERROR("Login failed!");
    return false;
  }
  if (resp.returnval == nullptr) {
    VS_ERROR("resp.returnval == NULL!");
    return false;
  }
  return true;
}

bool VsWsDriver::Logout() {
  ns1__LogoutRequestType req;
  req._USCOREthis = _service_content->sessionManager;
  _ns1__LogoutResponse resp;
  if (_proxy.Logout(&req, resp) != SOAP_OK) {
    _proxy.soap_print_fault(stderr);
    VS_ERROR("Logout failed!");
    return false;
  }
  _proxy.destroy();
  _service_content = nullptr;
  return true;
}

std::string VsWsDriver::GetApiType() {
  if (_service_content == nullptr || _service_content->about == nullptr) return "";
  return _service_content->about->apiType;
}
