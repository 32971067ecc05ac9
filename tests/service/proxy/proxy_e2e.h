// Shared set-up of the end-to-end suites: a vSphere simulator, a VDDK stand-in mapping onto its
// datastore folders, and the daemon under test; plus small call helpers.
#ifndef TESTS_SERVICE_PROXY_PROXY_E2E_H
#define TESTS_SERVICE_PROXY_PROXY_E2E_H

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "proxy_daemon.h"
#include "vcsim_process.h"

namespace test_fixtures {

// One simulator and one daemon that serves it.
struct ProxyUnderTest {
  std::unique_ptr<VcsimProcess> sim;
  std::unique_ptr<ProxyDaemon> daemon;
  std::string vddk_config;       // the stand-in's server and datastore mapping
  unsigned long open_files = 0;  // the daemon's open-file limit when set (ProxyDaemon)
  int stderr_fd = -1;            // the daemon's standard output and error when set (ProxyDaemon)

  // `extra_env` goes to the daemon (stand-in error injection, for example).
  bool Start(const VcsimOptions& tuned, const std::map<std::string, std::string>& extra_env,
             std::string* error) {
    const TestCerts* certs = GetTestCerts(error);
    if (certs == nullptr) return false;
    VcsimOptions opts = tuned;
    opts.cert_path = certs->server_pem;
    opts.key_path = certs->server_key;
    sim = std::make_unique<VcsimProcess>();
    if (!sim->Start(opts, error)) return false;
    daemon = std::make_unique<ProxyDaemon>();
    vddk_config = certs->dir + "/vmware-" + std::to_string(sim->pid()) + ".conf";
    std::ofstream conf(vddk_config);
    // The address and port callers name (an IPv6 address in brackets, before its port).
    const std::string& host = sim->info().host;
    conf << "standin.server = " << (host.find(':') == std::string::npos ? host : "[" + host + "]")
         << ":" << sim->info().port << "\n";
    for (const auto& ds : sim->info().datastores) {
      conf << "standin.datastore." << ds.first << " = " << ds.second << "\n";
    }
    conf.close();
    std::map<std::string, std::string> env = extra_env;
    env["SSL_CERT_FILE"] = certs->ca_pem;
    env["VDDK_STANDIN_CONFIG"] = vddk_config;
    daemon->SetOpenFileLimit(open_files);
    daemon->SetStderrFd(stderr_fd);
    return daemon->Start(VMWARE_PROXY_EXE, env, error);
  }

  void Fill(vsapi::pSetVsphereReq* info, const std::string& password = "") const {
    info->set_host(sim->info().host);
    info->set_port(sim->info().port);
    info->set_user_name(sim->info().user);
    info->set_user_pwd(password.empty() ? sim->info().password : password);
  }
};

inline Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, &errors)) ADD_FAILURE() << errors << "\n" << text;
  return root;
}

inline std::unique_ptr<grpc::ClientContext> Context(int seconds = 120);

// Gives the stand-in's file behind datastore path `path` ("[datastore] rest") `size` bytes, the
// disk's capacity; the simulator leaves its disk files empty.
inline bool GrowDisk(const ProxyUnderTest& proxy, const std::string& path, off_t size) {
  const size_t close = path.find("] ");
  if (path.empty() || path[0] != '[' || close == std::string::npos) return false;
  const auto& datastores = proxy.sim->info().datastores;
  const auto it = datastores.find(path.substr(1, close - 1));
  if (it == datastores.end()) return false;
  return truncate((it->second + "/" + path.substr(close + 2)).c_str(), size) == 0;
}

// The BIOS UUID of the simulated machine `name`; empty when there is none.
inline std::string UuidOf(const ProxyUnderTest& proxy, const std::string& name) {
  for (const auto& vm : proxy.sim->info().vms) {
    if (vm.name == name) return vm.uuid;
  }
  return "";
}

// The datastore path of the machine's one disk, as the service reports it ("" on failure).
inline std::string DiskPathOf(ProxyUnderTest& proxy, const std::string& uuid) {
  vsapi::pGetVmDetailInfoByVmReq req;
  req.set_vm_uuid(uuid);
  proxy.Fill(req.mutable_vsphere_info());
  vsapi::pGetVmDetailInfoResp resp;
  if (!proxy.daemon->Stub().gGetVmDetailInfoByVm(Context().get(), req, &resp).ok()) return "";
  const Json::Value detail = ParseJson(resp.detail_info());
  std::string path;
  for (const Json::Value& dev : detail["devices"]) {
    if (dev["type"].asInt() == 7) path = dev["backing"]["fileName"].asString();  // a disk
  }
  return path;
}

// Opens a read stream on the machine's disk at `path`: the first message is sent (the disk is
// not necessarily open yet). Null when the message cannot be sent.
inline std::unique_ptr<grpc::ClientReaderWriter<vsapi::pIoMeta, vsapi::pIoReadDataResp>> OpenRead(
    ProxyUnderTest& proxy, grpc::ClientContext* ctx, const std::string& uuid,
    const std::string& path) {
  auto stream = proxy.daemon->Stub().gRead(ctx);
  vsapi::pIoMeta first;
  first.mutable_option()->set_vm_uuid(uuid);
  first.mutable_option()->set_snap_id(-1);
  first.mutable_option()->set_read_only(1);
  first.mutable_option()->set_disk_path(path);
  proxy.Fill(first.mutable_vsphere_info());
  if (!stream->Write(first)) return nullptr;
  return stream;
}

inline std::unique_ptr<grpc::ClientContext> Context(int seconds) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  return ctx;
}

}  // namespace test_fixtures

#endif  // TESTS_SERVICE_PROXY_PROXY_E2E_H
