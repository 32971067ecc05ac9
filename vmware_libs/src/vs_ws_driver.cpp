// The vim25 session: endpoint, TLS, service content, login and logout.
#include "vs_ws_driver.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "vmware_lib_tool.h"
#include "vs_call_stop.h"
#include "vs_log.h"

namespace {

const char SERVICE_INSTANCE[] = "ServiceInstance";
const int TASK_POLL_INTERVAL_SEC = 2;          // one WaitForUpdatesEx every two seconds
const int TASK_WAIT_LIMIT_SEC = 24 * 60 * 60;  // default bound of one task wait
const int TASK_RESULT_SUCCESS = 0;
const int TASK_RESULT_FAILURE = -1;
const char TASK_STATE_PATH[] = "info.state";
const char TASK_RESULT_PATH[] = "info.result";
const char SNAPSHOT_DESCRIPTION[] = "backup snapshot";
// How often a wait looks whether the process is closing or its call was cancelled: the most a
// close or a cancellation adds to a wait that then ends.
const std::chrono::milliseconds STOP_CHECK_INTERVAL(200);
const char HTTPS_SCHEME[] = "https:";
// How long closing a TLS connection waits for the server's close notice after sending ours, as
// gSOAP's own close does; the close's network deadline ends it sooner.
const std::chrono::seconds TLS_CLOSE_NOTICE_WAIT(5);
// What the server still sends before its close notice is read into this and dropped.
const size_t TLS_CLOSE_DRAIN_SIZE = 4096;

using Clock = std::chrono::steady_clock;

// Sleeps for `pause` in steps of STOP_CHECK_INTERVAL; false, at the step where it is seen, when
// the process closes or the current thread's call is cancelled.
bool PauseUnlessStopping(std::chrono::milliseconds pause) {
  const Clock::time_point until = Clock::now() + pause;
  for (;;) {
    if (VsCallStopping()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, STOP_CHECK_INTERVAL));
  }
}

// The time limit of one SOAP socket wait as gSOAP states it: seconds when positive,
// microseconds when negative, none when 0.
Clock::time_point SoapTimeLimit(int timeout) {
  if (timeout > 0) return Clock::now() + std::chrono::seconds(timeout);
  if (timeout < 0)
    return Clock::now() + std::chrono::microseconds(-static_cast<long long>(timeout));
  return Clock::time_point::max();
}

enum class SocketWait { READY, TIMED_OUT, CUT_SHORT };

// Waits until `fd` is ready for `events` (or has an error to report), until `limit`, or until
// the close's network deadline passes, looking at the close every STOP_CHECK_INTERVAL.
SocketWait WaitSocket(int fd, short events, Clock::time_point limit) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point close_deadline = VsStopIoDeadline();
    if (now >= close_deadline) return SocketWait::CUT_SHORT;
    if (now >= limit) return SocketWait::TIMED_OUT;
    Clock::duration left =
        std::min(std::min(limit, close_deadline) - now, Clock::duration(STOP_CHECK_INTERVAL));
    int left_ms = static_cast<int>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    struct pollfd p = {fd, events, 0};
    int rc = poll(&p, 1, left_ms);
    if (rc > 0) return SocketWait::READY;
    if (rc < 0 && errno != EINTR) return SocketWait::READY;  // the next read or write reports it
  }
}

// What a TLS call that did not go through waits for: POLLIN or POLLOUT, or 0 when the session
// is closed or failed (with `soap->errnum` set for gSOAP's message).
short TlsWaitEvents(struct soap* soap, int rc) {
  const int error = SSL_get_error(soap->ssl, rc);
  if (error == SSL_ERROR_WANT_READ) return POLLIN;
  if (error == SSL_ERROR_WANT_WRITE) return POLLOUT;
  soap->errnum = error == SSL_ERROR_SYSCALL ? errno : 0;
  return 0;
}

// The most one TLS read or write is handed at once.
size_t TlsChunk(size_t len) {
  return std::min(len, static_cast<size_t>(INT_MAX));
}

// True when both references name the same object (type and id).
bool SameObject(const ns1__ManagedObjectReference* a, const ns1__ManagedObjectReference* b) {
  return a != nullptr && b != nullptr && a->type != nullptr && b->type != nullptr &&
         *a->type == *b->type && a->__item == b->__item;
}

std::string TypeOf(const ns1__ManagedObjectReference* mor) {
  return mor != nullptr && mor->type != nullptr ? *mor->type : "";
}

std::string IdOf(const ns1__ManagedObjectReference* mor) {
  return mor != nullptr ? mor->__item : "";
}

// The request objects of one property retrieval. They live on the caller's stack and are
// released when the operation returns; only the answer lives in the SOAP context.
struct RetrievalSpecs {
  bool no = false;
  bool yes = true;
  ns1__PropertySpec prop;
  ns1__ObjectSpec obj;
  ns1__TraversalSpec traversals[2];
  std::string traversal_names[2];
  ns1__PropertyFilterSpec filter;
  ns1__RetrievePropertiesExRequestType req;

  RetrievalSpecs(ns1__ManagedObjectReference* collector, ns1__ManagedObjectReference* from,
                 bool skip_from, const std::string& type, const std::string& path) {
    prop.type = type;
    prop.all = &no;
    prop.pathSet.push_back(path);
    obj.obj = from;
    obj.skip = skip_from ? &yes : &no;
    filter.propSet.push_back(&prop);
    filter.objectSet.push_back(&obj);
    req._USCOREthis = collector;
    req.specSet.push_back(&filter);
  }

  // Adds traversal `index` (0 or 1); traversal 0 hangs off the object spec, 1 off traversal 0.
  void Traverse(int index, const std::string& name, const std::string& type,
                const std::string& path) {
    traversal_names[index] = name;
    ns1__TraversalSpec& ts = traversals[index];
    ts.name = &traversal_names[index];
    ts.type = type;
    ts.path = path;
    ts.skip = &no;
    if (index == 0) {
      obj.selectSet.push_back(&ts);
    } else {
      traversals[0].selectSet.push_back(&ts);
    }
  }
};

}  // namespace

VsWsDriver::VsWsDriver() : _service_content(nullptr), _task_wait_limit_sec(TASK_WAIT_LIMIT_SEC) {}

VsWsDriver::~VsWsDriver() = default;

void VsWsDriver::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vsphere_info = vsphere_info;
  _sdk_url = BuildSDKUrl(_vsphere_info.address, _vsphere_info.port);
}

void VsWsDriver::BoundSocketWaits() {
  _proxy.soap->user = this;
  _soap_open = _proxy.soap->fopen;
  _soap_send = _proxy.soap->fsend;
  _soap_recv = _proxy.soap->frecv;
  _soap_close = _proxy.soap->fclose;
  _proxy.soap->fopen = BoundedOpen;
  _proxy.soap->fsend = BoundedSend;
  _proxy.soap->frecv = BoundedRecv;
  _proxy.soap->fclose = BoundedClose;
}

SOAP_SOCKET VsWsDriver::BoundedOpen(struct soap* soap, const char* endpoint, const char* host,
                                    int port) {
  VsWsDriver* self = static_cast<VsWsDriver*>(soap->user);
  if (endpoint == nullptr || strncmp(endpoint, HTTPS_SCHEME, strlen(HTTPS_SCHEME)) != 0 ||
      soap->ctx == nullptr) {
    return self->_soap_open(soap, endpoint, host, port);  // plain: not used
  }
  // The connect and the handshake are ours, so that both wait in short steps and end at the
  // close's network deadline; the connection then belongs to gSOAP, which shuts the TLS
  // session down, frees it and closes the socket after the call.
  SSL* ssl = nullptr;
  const int fd = ConnectVerifiedTls(soap->ctx, host != nullptr ? host : "", port,
                                    VS_SOAP_IO_TIMEOUT_SEC, &ssl);
  if (fd < 0) {
    if (Clock::now() >= VsStopIoDeadline()) {
      VS_ERROR("SOAP connect cut short: the process is closing! url = %s", self->_sdk_url.c_str());
    }
    soap_set_receiver_error(soap, "TLS connect failed", "ConnectVerifiedTls failed",
                            SOAP_SSL_ERROR);
    return SOAP_INVALID_SOCKET;
  }
  soap->ssl = ssl;
  soap->imode |= SOAP_ENC_SSL;
  soap->omode |= SOAP_ENC_SSL;
  return fd;
}

int VsWsDriver::BoundedSend(struct soap* soap, const char* data, size_t len) {
  VsWsDriver* self = static_cast<VsWsDriver*>(soap->user);
  if (soap->ssl == nullptr) return self->_soap_send(soap, data, len);  // plain: not used
  const Clock::time_point limit = SoapTimeLimit(soap->send_timeout);
  SocketWait waited = SocketWait::READY;
  size_t sent = 0;
  while (sent < len) {
    ERR_clear_error();  // SSL_get_error reads this thread's error queue
    const int n = SSL_write(soap->ssl, data + sent, static_cast<int>(TlsChunk(len - sent)));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const short events = TlsWaitEvents(soap, n);
    if (events == 0) return SOAP_EOF;
    waited = WaitSocket(soap->socket, events, limit);
    if (waited != SocketWait::READY) break;
  }
  if (sent == len) return SOAP_OK;
  if (waited == SocketWait::TIMED_OUT) {
    soap->errnum = ETIMEDOUT;
    return SOAP_EOF;
  }
  VS_ERROR("SOAP send cut short: the process is closing! url = %s", self->_sdk_url.c_str());
  soap->errnum = ECANCELED;
  return SOAP_EOF;
}

size_t VsWsDriver::BoundedRecv(struct soap* soap, char* data, size_t len) {
  VsWsDriver* self = static_cast<VsWsDriver*>(soap->user);
  if (soap->ssl == nullptr) return self->_soap_recv(soap, data, len);  // plain: not used
  const Clock::time_point limit = SoapTimeLimit(soap->recv_timeout);
  SocketWait waited = SocketWait::READY;
  // The TLS engine reads the socket itself: records without data for us (session tickets after
  // the handshake) make the socket readable while nothing arrives for the caller.
  for (;;) {
    ERR_clear_error();
    const int n = SSL_read(soap->ssl, data, static_cast<int>(TlsChunk(len)));
    if (n > 0) return static_cast<size_t>(n);
    const short events = TlsWaitEvents(soap, n);
    if (events == 0) return 0;  // the server closed the session, or it failed
    waited = WaitSocket(soap->socket, events, limit);
    if (waited != SocketWait::READY) break;
  }
  if (waited == SocketWait::TIMED_OUT) {
    soap->errnum = 0;  // gSOAP's own word for a receive that timed out
    return 0;
  }
  VS_ERROR("SOAP receive cut short: the process is closing! url = %s", self->_sdk_url.c_str());
  soap->errnum = ECANCELED;
  return 0;
}

int VsWsDriver::BoundedClose(struct soap* soap) {
  VsWsDriver* self = static_cast<VsWsDriver*>(soap->user);
  if (soap->ssl == nullptr) return self->_soap_close(soap);  // plain: not used
  // gSOAP's own close waits for the server's close notice in one wait that nothing cuts short,
  // so a server frozen mid-call would hold the call (and the process's close) for that long
  // after its receive was cut short. This one waits in short steps like every other wait.
  const bool due_before = Clock::now() >= VsStopIoDeadline();
  SocketWait waited = SocketWait::READY;
  ERR_clear_error();
  if (soap_valid_socket(soap->socket) && SSL_shutdown(soap->ssl) == 0) {
    // Ours is sent; the server's notice ends what it still sends.
    const Clock::time_point limit = Clock::now() + TLS_CLOSE_NOTICE_WAIT;
    char drain[TLS_CLOSE_DRAIN_SIZE];
    for (;;) {
      ERR_clear_error();
      const int n = SSL_read(soap->ssl, drain, sizeof(drain));
      if (n > 0) {  // a server that goes on sending is given no more time than a silent one
        const Clock::time_point now = Clock::now();
        if (now >= VsStopIoDeadline()) waited = SocketWait::CUT_SHORT;
        if (now >= limit || waited == SocketWait::CUT_SHORT) break;
        continue;
      }
      const int error = SSL_get_error(soap->ssl, n);
      const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                           : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                           : 0;
      if (events == 0) break;  // the notice came, or the connection ended
      waited = WaitSocket(soap->socket, events, limit);
      if (waited != SocketWait::READY) break;
    }
  }
  // A close that was already due when this began follows a step that said so itself.
  if (waited == SocketWait::CUT_SHORT && !due_before) {
    VS_ERROR("SOAP close cut short: the process is closing! url = %s", self->_sdk_url.c_str());
  }
  SSL_free(soap->ssl);
  soap->ssl = nullptr;
  if (soap_valid_socket(soap->socket)) soap->fclosesocket(soap, soap->socket);
  soap->socket = SOAP_INVALID_SOCKET;
  ERR_clear_error();
  return SOAP_OK;
}

void VsTlsLibraryInit() {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
}

bool VsWsDriver::SetUpTls() {
  // The trusted authorities are OpenSSL's default store, which SSL_CERT_FILE and SSL_CERT_DIR
  // override. The runtime's own host check misreads short IPv6 literals, so the name is
  // checked by OpenSSL during the handshake instead (below).
  if (soap_ssl_client_context(_proxy.soap, SOAP_SSL_DEFAULT | SOAP_SSL_SKIP_HOST_CHECK, nullptr,
                              nullptr, nullptr, nullptr, nullptr) != SOAP_OK ||
      _proxy.soap->ctx == nullptr) {
    _proxy.soap_print_fault(stderr);
    return false;
  }
  return ExpectCertificateName(SSL_CTX_get0_param(_proxy.soap->ctx), _vsphere_info.address);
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
  _proxy.soap->recv_timeout = VS_SOAP_IO_TIMEOUT_SEC;
  _proxy.soap->send_timeout = VS_SOAP_IO_TIMEOUT_SEC;
  BoundSocketWaits();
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
  if (!Sent(_proxy.RetrieveServiceContent(&req, resp), "RetrieveServiceContent")) return false;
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
  if (!Sent(rc, "Login")) return false;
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
  if (!Sent(_proxy.Logout(&req, resp), "Logout")) return false;
  _proxy.destroy();
  _service_content = nullptr;
  return true;
}

std::string VsWsDriver::GetApiType() {
  if (_service_content == nullptr || _service_content->about == nullptr) return "";
  return _service_content->about->apiType;
}

// ---- Property retrieval ----

bool VsWsDriver::RetrievePropertiesEx(ns1__RetrievePropertiesExRequestType* req,
                                      std::vector<ns1__ObjectContent*>& obj_contents) {
  _ns1__RetrievePropertiesExResponse resp;
  if (!Sent(_proxy.RetrievePropertiesEx(req, resp), "RetrievePropertiesEx")) return false;
  ns1__RetrieveResult* page = resp.returnval;
  while (page != nullptr) {
    obj_contents.insert(obj_contents.end(), page->objects.begin(), page->objects.end());
    if (page->token == nullptr) break;
    ns1__ContinueRetrievePropertiesExRequestType next;
    next._USCOREthis = _service_content->propertyCollector;
    next.token = *page->token;
    _ns1__ContinueRetrievePropertiesExResponse next_resp;
    if (!Sent(_proxy.ContinueRetrievePropertiesEx(&next, next_resp),
              "ContinueRetrievePropertiesEx"))
      return false;
    page = next_resp.returnval;
  }
  return true;
}

bool VsWsDriver::GetDynamicProperty(ns1__ManagedObjectReference* mor, std::string property_name,
                                    ns1__DynamicProperty& property_value) {
  if (mor == nullptr || mor->type == nullptr) {
    VS_ERROR("NULL == mor || NULL == mor->type!");
    return false;
  }
  RetrievalSpecs specs(_service_content->propertyCollector, mor, false, *mor->type, property_name);
  specs.filter.reportMissingObjectsInResults = &specs.no;
  std::vector<ns1__ObjectContent*> contents;
  if (!RetrievePropertiesEx(&specs.req, contents)) {
    VS_ERROR("RetrievePropertiesEx failed!");
    return false;
  }
  if (!GetObjProperty(contents, property_name, property_value)) {
    VS_ERROR("GetObjProperty failed!");
    return false;
  }
  return true;
}

bool VsWsDriver::GetSubMorsFromMor(ns1__ManagedObjectReference* mor, std::string path,
                                   std::string sub_type, std::vector<ManagedObjectInfo>& sub_objs) {
  if (mor == nullptr || mor->type == nullptr) {
    VS_ERROR("NULL == mor || NULL == mor->type");
    return false;
  }
  RetrievalSpecs specs(_service_content->propertyCollector, mor, true, sub_type, "name");
  specs.Traverse(0, "ts", *mor->type, path);
  std::vector<ns1__ObjectContent*> contents;
  if (!RetrievePropertiesEx(&specs.req, contents)) {
    VS_ERROR("RetrievePropertiesEx failed!");
    return false;
  }
  GetObjInfo(contents, sub_objs);
  return true;
}

namespace {

// The direct children of `folder` of type `resource_type` ("ClusterComputeResource" or
// "ComputeResource"), reached through a folder traversal and a resource traversal.
bool ResourcesOfFolder(VsWsDriver& driver, ns1__ManagedObjectReference* collector,
                       ns1__ManagedObjectReference* folder, const std::string& resource_type,
                       const std::string& resource_ts, std::vector<ManagedObjectInfo>& out) {
  RetrievalSpecs specs(collector, folder, true, resource_type, "name");
  specs.Traverse(0, "folder_ts", "Folder", "childEntity");
  specs.Traverse(1, resource_ts, resource_type, "host");
  std::vector<ns1__ObjectContent*> contents;
  if (!driver.RetrievePropertiesEx(&specs.req, contents)) return false;
  GetObjInfo(contents, out);
  return true;
}

}  // namespace

bool VsWsDriver::GetClusterResMorsFromFolder(ns1__ManagedObjectReference* folder,
                                             std::vector<ManagedObjectInfo>& cluster_reses) {
  if (folder == nullptr) {
    VS_ERROR("NULL == folder!");
    return false;
  }
  if (!ResourcesOfFolder(*this, _service_content->propertyCollector, folder,
                         "ClusterComputeResource", "ccr_ts", cluster_reses)) {
    VS_ERROR("RetrievePropertiesEx failed!");
    return false;
  }
  return true;
}

bool VsWsDriver::GetComputeResMorsFromFolder(ns1__ManagedObjectReference* folder,
                                             std::vector<ManagedObjectInfo>& compute_reses) {
  if (folder == nullptr) {
    VS_ERROR("NULL == folder!");
    return false;
  }
  if (!ResourcesOfFolder(*this, _service_content->propertyCollector, folder, "ComputeResource",
                         "cr_ts", compute_reses)) {
    VS_ERROR("RetrievePropertiesEx failed!");
    return false;
  }
  return true;
}

bool GetObjProperty(const std::vector<ns1__ObjectContent*>& obj_contents, std::string property_name,
                    ns1__DynamicProperty& property_value) {
  for (const ns1__ObjectContent* content : obj_contents) {
    if (content == nullptr) continue;
    for (const ns1__DynamicProperty* prop : content->propSet) {
      if (prop == nullptr || prop->name != property_name) continue;
      property_value.name = prop->name;
      property_value.val = prop->val;
      return true;
    }
  }
  return false;
}

void GetObjInfo(const std::vector<ns1__ObjectContent*>& obj_contents,
                std::vector<ManagedObjectInfo>& objs) {
  for (const ns1__ObjectContent* content : obj_contents) {
    if (content == nullptr) continue;
    ManagedObjectInfo info;
    for (const ns1__DynamicProperty* prop : content->propSet) {
      if (prop == nullptr || prop->name != "name") continue;
      const xsd__string* name = ValueAs<xsd__string>(prop->val, SOAP_TYPE_xsd__string);
      if (name != nullptr) info.name = name->__item;
      break;
    }
    info.mor = content->obj;
    if (info.mor != nullptr && !info.name.empty()) objs.push_back(info);
  }
}

// ---- Task waiting ----

bool VsWsDriver::WaitForTask(ns1__ManagedObjectReference* task_mor) {
  if (task_mor == nullptr || task_mor->type == nullptr) {
    VS_ERROR("NULL == task_mor || NULL == task_mor->type!");
    return false;
  }
  VS_DEBUG("task_mor->type = %s, task_mor->__item = %s", task_mor->type->c_str(),
           task_mor->__item.c_str());
  RetrievalSpecs specs(_service_content->propertyCollector, task_mor, false, *task_mor->type,
                       TASK_STATE_PATH);
  ns1__CreateFilterRequestType create;
  create._USCOREthis = _service_content->propertyCollector;
  create.spec = &specs.filter;
  create.partialUpdates = true;
  _ns1__CreateFilterResponse created;
  int result = TASK_RESULT_FAILURE;
  if (_proxy.CreateFilter(&create, created) != SOAP_OK) {
    VS_ERROR("CreateFilter failed! error = %d", _proxy.soap->error);
    _proxy.soap_print_fault(stderr);
  } else if (created.returnval == nullptr) {
    VS_ERROR("NULL == CFResp.returnval");
  } else {
    VS_DEBUG("CFResp.returnval->type = %s, CFResp.returnval->__item = %s",
             TypeOf(created.returnval).c_str(), IdOf(created.returnval).c_str());
    result = GetTaskResult(task_mor);
    ns1__DestroyPropertyFilterRequestType destroy;
    destroy._USCOREthis = created.returnval;
    _ns1__DestroyPropertyFilterResponse destroyed;
    if (_proxy.DestroyPropertyFilter(&destroy, destroyed) != SOAP_OK) {
      VS_ERROR("DestroyPropertyFilter failed! error = %d", _proxy.soap->error);
      _proxy.soap_print_fault(stderr);
    }
  }
  VS_DEBUG("ret = %d", result);
  return result == TASK_RESULT_SUCCESS;
}

int VsWsDriver::GetTaskResult(ns1__ManagedObjectReference* task_mor) {
  const auto started = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(_task_wait_limit_sec);
  std::string version;
  int max_wait_seconds = 0;  // answer at once, with or without changes
  ns1__WaitOptions options;
  options.maxWaitSeconds = &max_wait_seconds;
  bool is_finish = false;
  int result = TASK_RESULT_FAILURE;
  while (!is_finish) {
    // A server that keeps answering "no change" must not hold this request forever.
    if (std::chrono::steady_clock::now() - started >= limit) {
      VS_ERROR("task wait exceeded %d seconds! task_mor->__item = %s", _task_wait_limit_sec,
               task_mor->__item.c_str());
      return TASK_RESULT_FAILURE;
    }
    // Nobody is left to hear the outcome: the process closes, or the caller has gone.
    if (!PauseUnlessStopping(std::chrono::seconds(TASK_POLL_INTERVAL_SEC))) {
      VS_ERROR("task wait cut short: %s! task_mor->__item = %s",
               VsStopRequested() ? "the process is closing" : "the call was cancelled",
               task_mor->__item.c_str());
      return TASK_RESULT_FAILURE;
    }
    VS_DEBUG("---------------------------------------\r\n\r\n");
    ns1__WaitForUpdatesExRequestType req;
    req._USCOREthis = _service_content->propertyCollector;
    req.version = &version;
    req.options = &options;
    _ns1__WaitForUpdatesExResponse resp;
    if (_proxy.WaitForUpdatesEx(&req, resp) != SOAP_OK) {
      VS_ERROR("WaitForUpdatesEx failed! error = %d", _proxy.soap->error);
      _proxy.soap_print_fault(stderr);
      return result;
    }
    ns1__UpdateSet* updates = resp.returnval;
    if (updates == nullptr) {
      VS_ERROR("NULL == UpdateSet");
      continue;
    }
    VS_DEBUG("UpdateSet->version = %s", updates->version.c_str());
    if (updates->truncated != nullptr) {
      VS_ERROR("UpdateSet->truncated = %d", *updates->truncated ? 1 : 0);
    }
    version = updates->version;
    CheckPropertyFilterUpdates(task_mor, updates->filterSet, is_finish, result);
  }
  return result;
}

void VsWsDriver::CheckPropertyFilterUpdates(ns1__ManagedObjectReference* task_mor,
                                            std::vector<ns1__PropertyFilterUpdate*> filterSet,
                                            bool& is_finish, int& result) {
  VS_DEBUG("filterSet.size() = %d", static_cast<int>(filterSet.size()));
  for (const ns1__PropertyFilterUpdate* filter : filterSet) {
    if (filter == nullptr) {
      VS_ERROR("NULL == filter");
      continue;
    }
    VS_DEBUG("filter->filter->type = %s, filter->filter->__item = %s",
             TypeOf(filter->filter).c_str(), IdOf(filter->filter).c_str());
    VS_DEBUG("filter->missingSet.size() = %d", static_cast<int>(filter->missingSet.size()));
    for (const ns1__MissingObject* missing : filter->missingSet) {
      if (missing == nullptr) {
        VS_ERROR("NULL == missing");
        continue;
      }
      VS_DEBUG("missing->obj->type = %s, missing->obj->__item = %s", TypeOf(missing->obj).c_str(),
               IdOf(missing->obj).c_str());
      if (SameObject(missing->obj, task_mor)) {
        // The task is gone: nobody can say it succeeded.
        VS_ERROR("Task missing!");
        is_finish = true;
        result = TASK_RESULT_FAILURE;
        return;
      }
    }
    CheckObjectUpdates(task_mor, filter->objectSet, is_finish, result);
    if (is_finish) {
      VS_DEBUG("Finish! result = %d", result);
      return;
    }
  }
}

void VsWsDriver::CheckObjectUpdates(ns1__ManagedObjectReference* task_mor,
                                    std::vector<ns1__ObjectUpdate*> objectSet, bool& is_finish,
                                    int& result) {
  VS_DEBUG("objectSet.size() = %d", static_cast<int>(objectSet.size()));
  for (const ns1__ObjectUpdate* object : objectSet) {
    if (object == nullptr) {
      VS_ERROR("NULL == object");
      continue;
    }
    VS_DEBUG("object->obj->type = %s, object->obj->__item = %s", TypeOf(object->obj).c_str(),
             IdOf(object->obj).c_str());
    VS_DEBUG("object->kind = %d", static_cast<int>(object->kind));
    if (!SameObject(object->obj, task_mor)) {
      VS_ERROR("Not my task!");
      continue;
    }
    VS_DEBUG("object->missingSet.size() = %d", static_cast<int>(object->missingSet.size()));
    for (const ns1__MissingProperty* missing : object->missingSet) {
      if (missing == nullptr) {
        VS_ERROR("NULL == missing");
        continue;
      }
      VS_DEBUG("object->path = %s", missing->path.c_str());
      if (missing->path == TASK_STATE_PATH) {
        VS_ERROR("Task state missing!");
        is_finish = true;
        result = TASK_RESULT_FAILURE;
        return;
      }
    }
    VS_DEBUG("object->changeSet.size() = %d", static_cast<int>(object->changeSet.size()));
    for (const ns1__PropertyChange* change : object->changeSet) {
      if (change == nullptr) {
        VS_ERROR("NULL == change");
        continue;
      }
      VS_DEBUG("change->name = %s", change->name.c_str());
      VS_DEBUG("change->op = %d", static_cast<int>(change->op));
      if (change->name != TASK_STATE_PATH) continue;
      const ns1__TaskInfoState_* state =
          ValueAs<ns1__TaskInfoState_>(change->val, SOAP_TYPE_ns1__TaskInfoState_);
      if (state == nullptr) {
        // A state of no known kind says nothing about success either.
        VS_ERROR("Task state missing!");
        is_finish = true;
        result = TASK_RESULT_FAILURE;
        return;
      }
      VS_DEBUG("task_state->__item = %d", static_cast<int>(state->__item));
      if (state->__item == ns1__TaskInfoState__success) {
        VS_DEBUG("Task success!");
        is_finish = true;
        result = TASK_RESULT_SUCCESS;
        return;
      }
      if (state->__item == ns1__TaskInfoState__error) {
        VS_DEBUG("Task failed!");
        is_finish = true;
        result = TASK_RESULT_FAILURE;
        return;
      }
    }
  }
}

// ---- VM lookup ----

bool VsWsDriver::GetVmMorByUuid(std::string vm_uuid, ns1__ManagedObjectReference*& vm_mor) {
  ns1__FindAllByUuidRequestType req;
  req._USCOREthis = _service_content->searchIndex;
  req.uuid = vm_uuid;
  req.vmSearch = true;
  _ns1__FindAllByUuidResponse resp;
  if (_proxy.FindAllByUuid(&req, resp) != SOAP_OK) {
    VS_ERROR("FindAllByUuid failed!");
    _proxy.soap_print_fault(stderr);
    return false;
  }
  if (resp.returnval.size() > 1) {
    VS_ERROR("vm uuid conflict! vm_uuid = %s", vm_uuid.c_str());
    return false;
  }
  vm_mor = resp.returnval.empty() ? nullptr : resp.returnval.front();
  return true;
}

bool VsWsDriver::GetHostStatus(ns1__ManagedObjectReference* host_mor,
                               HOST_CONNECTION_STATUS& connection_status,
                               HOST_POWER_STATUS& power_status) {
  ns1__QueryHostConnectionInfoRequestType req;
  req._USCOREthis = host_mor;
  _ns1__QueryHostConnectionInfoResponse resp;
  if (!Sent(_proxy.QueryHostConnectionInfo(&req, resp), "QueryHostConnectionInfo")) return false;
  if (resp.returnval == nullptr) {
    VS_ERROR("NULL == host_connect_info");
    return false;
  }
  if (resp.returnval->host == nullptr) {
    VS_ERROR("NULL == host_list_summary");
    return false;
  }
  const ns1__HostRuntimeInfo* runtime = resp.returnval->host->runtime;
  if (runtime == nullptr) {
    VS_ERROR("NULL == host_runtime_info");
    return false;
  }
  connection_status = HostConnectionStatusSwitch(runtime->connectionState);
  power_status = HostPowerStatusSwitch(runtime->powerState);
  return true;
}

HOST_CONNECTION_STATUS HostConnectionStatusSwitch(ns1__HostSystemConnectionState connection_state) {
  switch (connection_state) {
    case ns1__HostSystemConnectionState__connected:
      return PROXY_HOST_CONNECTED;
    case ns1__HostSystemConnectionState__notResponding:
      return PROXY_HOST_NOTRESPONDING;
    case ns1__HostSystemConnectionState__disconnected:
      return PROXY_HOST_DISCONNECTED;
  }
  return PROXY_HOST_CONNECTION_UNKNOWN;
}

HOST_POWER_STATUS HostPowerStatusSwitch(ns1__HostSystemPowerState power_state) {
  switch (power_state) {
    case ns1__HostSystemPowerState__poweredOn:
      return PROXY_HOST_POWERON;
    case ns1__HostSystemPowerState__poweredOff:
      return PROXY_HOST_POWEROFF;
    case ns1__HostSystemPowerState__standBy:
      return PROXY_HOST_STANDBY;
    case ns1__HostSystemPowerState__unknown:
      return PROXY_HOST_POWER_UNKNOWN;
  }
  return PROXY_HOST_POWER_UNKNOWN;
}

bool VsWsDriver::QueryChangedDiskAreas(ns1__ManagedObjectReference* vm_mor,
                                       ns1__ManagedObjectReference* snap_mor, int deviceKey,
                                       int64_t startOffset, std::string changeId,
                                       ns1__DiskChangeInfo*& cbt) {
  ns1__QueryChangedDiskAreasRequestType req;
  req._USCOREthis = vm_mor;
  req.snapshot = snap_mor;
  req.deviceKey = deviceKey;
  req.startOffset = startOffset;
  req.changeId = changeId;
  _ns1__QueryChangedDiskAreasResponse resp;
  if (!Sent(_proxy.QueryChangedDiskAreas(&req, resp), "QueryChangedDiskAreas")) return false;
  cbt = resp.returnval;
  return true;
}

// ---- VM changes ----

bool VsWsDriver::Sent(int rc, const char* operation, const char* caller, int line) {
  if (rc == SOAP_OK) return true;
  _proxy.soap_print_fault(stderr);
  VS_ERROR_AS(caller, line, "%s failed!", operation);
  return false;
}

template <class Req, class Resp>
bool VsWsDriver::RunTask(int (VimBindingProxy::*op)(Req*, Resp&), Req* req, const char* operation,
                         bool wait, ns1__ManagedObjectReference** task, const char* caller,
                         int line) {
  Resp resp;
  if (!Sent((_proxy.*op)(req, resp), operation, caller, line)) return false;
  if (task != nullptr) *task = resp.returnval;
  if (!wait || WaitForTask(resp.returnval)) return true;
  // Logged under the operation that sent the task.
  VS_ERROR_AS(caller, line, "WaitForTask failed!");
  return false;
}

template <class Req, class Resp>
bool VsWsDriver::RunVmTask(int (VimBindingProxy::*op)(Req*, Resp&),
                           ns1__ManagedObjectReference* vm_mor, const char* operation,
                           const char* caller, int line) {
  if (vm_mor == nullptr) {
    VS_ERROR_AS(caller, line, "NULL == vm_mor");
    return false;
  }
  Req req;
  req._USCOREthis = vm_mor;
  return RunTask(op, &req, operation, true, nullptr, caller, line);
}

bool VsWsDriver::ReconfigVM(ns1__ManagedObjectReference* vm_mor,
                            ns1__VirtualMachineConfigSpec* config_spec) {
  if (vm_mor == nullptr) {
    VS_ERROR("NULL == vm_mor");
    return false;
  }
  ns1__ReconfigVMRequestType req;
  req._USCOREthis = vm_mor;
  req.spec = config_spec;
  return RunTask(&VimBindingProxy::ReconfigVM_USCORETask, &req, "ReconfigVM_USCORETask");
}

bool VsWsDriver::CreateVM(ns1__ManagedObjectReference* res_pool_mor,
                          ns1__ManagedObjectReference* host_mor,
                          ns1__ManagedObjectReference* vm_folder_mor,
                          ns1__VirtualMachineConfigSpec* config_spec) {
  if (res_pool_mor == nullptr || vm_folder_mor == nullptr) {
    VS_ERROR("NULL == res_pool_mor || NULL == vm_folder_mor");
    return false;
  }
  ns1__CreateVMRequestType req;
  req._USCOREthis = vm_folder_mor;
  req.config = config_spec;
  req.pool = res_pool_mor;
  req.host = host_mor;
  return RunTask(&VimBindingProxy::CreateVM_USCORETask, &req, "CreateVM_USCORETask");
}

bool VsWsDriver::DeleteVM(ns1__ManagedObjectReference* vm_mor) {
  return RunVmTask(&VimBindingProxy::Destroy_USCORETask, vm_mor, "Destroy_USCORETask");
}

bool VsWsDriver::PowerOnVM(ns1__ManagedObjectReference* vm_mor) {
  return RunVmTask(&VimBindingProxy::PowerOnVM_USCORETask, vm_mor, "PowerOnVM_USCORETask");
}

bool VsWsDriver::PowerOffVM(ns1__ManagedObjectReference* vm_mor) {
  return RunVmTask(&VimBindingProxy::PowerOffVM_USCORETask, vm_mor, "PowerOffVM_USCORETask");
}

// ---- Snapshots ----

bool VsWsDriver::CreateSnapshot(ns1__ManagedObjectReference* vm_mor, std::string snap_name,
                                ns1__ManagedObjectReference** created) {
  if (vm_mor == nullptr) {
    VS_ERROR("NULL == vm_mor");
    return false;
  }
  std::string description = SNAPSHOT_DESCRIPTION;
  ns1__CreateSnapshotRequestType req;
  req._USCOREthis = vm_mor;
  req.name = snap_name;
  req.description = &description;
  req.memory = false;
  req.quiesce = false;
  ns1__ManagedObjectReference* task = nullptr;
  if (!RunTask(&VimBindingProxy::CreateSnapshot_USCORETask, &req, "CreateSnapshot_USCORETask", true,
               &task)) {
    return false;
  }
  if (created != nullptr) *created = CreatedSnapshot(task, vm_mor);
  return true;
}

ns1__ManagedObjectReference* VsWsDriver::CreatedSnapshot(ns1__ManagedObjectReference* task_mor,
                                                         ns1__ManagedObjectReference* vm_mor) {
  // The task's result names the snapshot it made; the machine's current snapshot right after
  // the task is the fallback. Never a lookup by name: names may repeat.
  ns1__DynamicProperty prop;
  if (GetDynamicProperty(task_mor, TASK_RESULT_PATH, prop)) {
    auto* snap =
        ValueAs<ns1__ManagedObjectReference>(prop.val, SOAP_TYPE_ns1__ManagedObjectReference);
    if (snap != nullptr) return snap;
  }
  if (GetDynamicProperty(vm_mor, "snapshot", prop)) {
    auto* info = ValueAs<ns1__VirtualMachineSnapshotInfo>(
        prop.val, SOAP_TYPE_ns1__VirtualMachineSnapshotInfo);
    if (info != nullptr && info->currentSnapshot != nullptr) return info->currentSnapshot;
  }
  VS_ERROR("the new snapshot of %s is not identified", IdOf(vm_mor).c_str());
  return nullptr;
}

bool VsWsDriver::DeleteSnapshot(ns1__ManagedObjectReference* snap_mor, bool sync_flag) {
  if (snap_mor == nullptr) {
    VS_ERROR("NULL == snap_mor");
    return false;
  }
  ns1__RemoveSnapshotRequestType req;
  req._USCOREthis = snap_mor;
  req.removeChildren = false;
  return RunTask(&VimBindingProxy::RemoveSnapshot_USCORETask, &req, "RemoveSnapshot_USCORETask",
                 sync_flag);
}

void GetSnapshotRecursive(std::vector<ns1__VirtualMachineSnapshotTree*> snap_trees,
                          std::vector<SnapShot>& snap_list) {
  for (const ns1__VirtualMachineSnapshotTree* tree : snap_trees) {
    if (tree == nullptr) continue;
    SnapShot snap;
    snap.id = tree->id != nullptr ? *tree->id : -1;
    snap.name = tree->name;
    snap.mor = tree->snapshot;
    snap_list.push_back(snap);
    GetSnapshotRecursive(tree->childSnapshotList, snap_list);
  }
}
