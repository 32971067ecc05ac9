// A provider maker for the service tests: every provider, reader and writer it makes answers
// as the current script says and writes down what it was asked, so a test can drive the real
// gRPC service through its client stub and see what reached the provider side.
//
// The script and the journal are shared by the test thread and the server's threads, so every
// access goes through the maker's mutex.
#ifndef SCRIPTED_PROVIDER_H
#define SCRIPTED_PROVIDER_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bs_status.h"
#include "qv_common_error.h"
#include "vmware/vmware_proxy_api.h"
#include "vs_call_stop.h"

namespace svctest {

// What the next providers answer.
struct ProviderScript {
  bs::BsStatus make_status;               // MakeVsProxyApi's answer
  bool make_hands_out = true;             // a provider is handed out (even with a failure)
  bs::BsStatus op_status;                 // the answer of every VM operation
  std::string out_text = "out";           // what an operation with an out text writes on success
  int64_t out_size = 0;                   // what GetVmSize writes on success
  std::chrono::milliseconds op_delay{0};  // time every VM operation takes
  // Every VM operation waits, up to op_delay, until the call's stop check (VsCallStopping)
  // says stop, as a task wait does, and then fails.
  bool op_waits_for_stop = false;

  bs::BsStatus open_status;    // MakeVsReader / MakeVsWriter's answer
  bool open_hands_out = true;  // a reader or writer is handed out (even with a failure)
  int io_fail_at = -1;         // 0-based index of the Read/Write call that fails; -1: none
  bs::BsStatus io_status{QV_ERROR_VM_DISK_IO_FAULT};  // the failing call's answer
  std::chrono::milliseconds io_delay{0};              // time every Read/Write takes
  bs::BsStatus finish_status;  // a writer's Finish answer (the flush of what was written)
};

// One Read or Write as the reader or writer got it.
struct IoCall {
  uint64_t start;
  uint64_t count;
  std::string data;  // written bytes (writes only)
  bool operator==(const IoCall& o) const {
    return start == o.start && count == o.count && data == o.data;
  }
};

// What happened, in order.
struct Journal {
  std::vector<VsphereInfo> made;     // one per MakeVsProxyApi
  std::vector<std::string> calls;    // one per VM operation, "Name(arg,arg)"
  std::vector<VddkInitInfo> opened;  // one per MakeVsReader / MakeVsWriter
  std::vector<IoCall> reads;
  std::vector<IoCall> writes;
  int finished = 0;   // Finish() calls on writers, each before its writer's Destroy()
  int destroyed = 0;  // Destroy() calls on readers and writers
  int deleted = 0;    // readers and writers deleted
  int providers_deleted = 0;
  int ops_stopped = 0;  // VM operations that saw their call's stop check say stop
};

// The bytes a scripted reader returns for a range: a pattern that depends on the offset, so a
// wrong or shifted range shows.
inline std::string Pattern(uint64_t start, uint64_t count) {
  std::string out(count, '\0');
  for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<char>((start + i) % 251);
  return out;
}

class ScriptedMaker;

class ScriptedReader : public bs::vmware::VsProxyApiReader {
 public:
  explicit ScriptedReader(ScriptedMaker* maker) : _maker(maker) {}
  ~ScriptedReader() override;
  bs::BsStatus WriteMeta(uint64_t, uint64_t) override { return bs::BsStatus(-1); }
  bs::BsStatus WriteMetaDone() override { return bs::BsStatus(-1); }
  bs::BsStatus Read2(uint64_t&, uint64_t&, std::string&) override { return bs::BsStatus(-1); }
  bs::BsStatus Read(uint64_t startSector, uint64_t numSectors, std::string& buf) override;
  void Destroy() override;

 private:
  ScriptedMaker* _maker;
};

class ScriptedWriter : public bs::vmware::VsProxyApiWriter {
 public:
  explicit ScriptedWriter(ScriptedMaker* maker) : _maker(maker) {}
  ~ScriptedWriter() override;
  bs::BsStatus Write(uint64_t startSector, uint64_t numSectors, const char* buf,
                     size_t len) override;
  bs::BsStatus Finish() override;
  void Destroy() override;

 private:
  ScriptedMaker* _maker;
};

class ScriptedMaker : public bs::vmware::VsPorxyApiMaker {
 public:
  // Replaces the script and clears the journal.
  void Reset(const ProviderScript& script) {
    std::lock_guard<std::mutex> lock(_mu);
    _script = script;
    _journal = Journal();
  }
  Journal Snapshot() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _journal;
  }
  ProviderScript Script() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _script;
  }
  // Runs `f(journal)` under the lock.
  template <class F>
  void Record(F f) {
    std::lock_guard<std::mutex> lock(_mu);
    f(_journal);
  }

  bs::BsStatus MakeVsProxyApi(const VsphereInfo& info, bs::vmware::VsProxyApi*& api) override;

 private:
  mutable std::mutex _mu;
  ProviderScript _script;
  Journal _journal;
};

class ScriptedProvider : public bs::vmware::VsProxyApi {
 public:
  ScriptedProvider(const VsphereInfo& info, ScriptedMaker* maker)
      : VsProxyApi(info), _maker(maker) {}
  ~ScriptedProvider() override {
    _maker->Record([](Journal& j) { ++j.providers_deleted; });
  }

  bs::BsStatus ScanVcenter(std::string& vc_arch) override { return Op("ScanVcenter()", &vc_arch); }
  bs::BsStatus GetHostDatastoreInfo(const std::string& host_mac, std::string& out) override {
    return Op("GetHostDatastoreInfo(" + host_mac + ")", &out);
  }
  bs::BsStatus GetVmSize(const std::string& vm_uuid, int64_t& vm_size) override {
    bs::BsStatus st = Op("GetVmSize(" + vm_uuid + ")", nullptr);
    if (st.Ok()) vm_size = _maker->Script().out_size;
    return st;
  }
  bs::BsStatus DeleteSnapshot(const std::string& vm_uuid, int id, bool sync_flag) override {
    return Op("DeleteSnapshot(" + vm_uuid + "," + std::to_string(id) + "," +
                  (sync_flag ? "sync" : "async") + ")",
              nullptr);
  }
  bs::BsStatus EnableCBT(const std::string& vm_uuid) override {
    return Op("EnableCBT(" + vm_uuid + ")", nullptr);
  }
  bs::BsStatus CreateSnapshot(const std::string& vm_uuid, const std::string& snap_name,
                              std::string& snap_info) override {
    return Op("CreateSnapshot(" + vm_uuid + "," + snap_name + ")", &snap_info);
  }
  bs::BsStatus GetVmDetailInfoByVm(const std::string& vm_uuid, std::string& out) override {
    return Op("GetVmDetailInfoByVm(" + vm_uuid + ")", &out);
  }
  bs::BsStatus GetVmDetailInfoBySnap(const std::string& query, std::string& out) override {
    return Op("GetVmDetailInfoBySnap(" + query + ")", &out);
  }
  bs::BsStatus CreateVm(const std::string& host_mac, const std::string& datastore_name,
                        const std::string& vm_config) override {
    return Op("CreateVm(" + host_mac + "," + datastore_name + "," + vm_config + ")", nullptr);
  }
  bs::BsStatus DeleteVm(const std::string& vm_uuid) override {
    return Op("DeleteVm(" + vm_uuid + ")", nullptr);
  }
  bs::BsStatus PowerOnVM(const std::string& vm_uuid) override {
    return Op("PowerOnVM(" + vm_uuid + ")", nullptr);
  }
  bs::BsStatus PowerOffVM(const std::string& vm_uuid) override {
    return Op("PowerOffVM(" + vm_uuid + ")", nullptr);
  }
  bs::BsStatus FindVmUuidByVmName(const std::string& vm_name, std::string& vm_uuid) override {
    return Op("FindVmUuidByVmName(" + vm_name + ")", &vm_uuid);
  }

  bs::BsStatus MakeVsReader(const VddkInitInfo& info,
                            bs::vmware::VsProxyApiReader*& reader) override {
    _maker->Record([&](Journal& j) { j.opened.push_back(info); });
    const ProviderScript s = _maker->Script();
    if (s.open_hands_out) reader = new ScriptedReader(_maker);
    return s.open_status;
  }
  bs::BsStatus MakeVsWriter(const VddkInitInfo& info,
                            bs::vmware::VsProxyApiWriter*& writer) override {
    _maker->Record([&](Journal& j) { j.opened.push_back(info); });
    const ProviderScript s = _maker->Script();
    if (s.open_hands_out) writer = new ScriptedWriter(_maker);
    return s.open_status;
  }

  const VsphereInfo& AuthInfo() const { return _auth_info; }

 private:
  // Records the call, waits the scripted time, writes the out text on success.
  bs::BsStatus Op(const std::string& call, std::string* out) {
    _maker->Record([&](Journal& j) { j.calls.push_back(call); });
    const ProviderScript s = _maker->Script();
    if (s.op_waits_for_stop) {
      const auto until = std::chrono::steady_clock::now() + s.op_delay;
      while (std::chrono::steady_clock::now() < until) {
        if (VsCallStopping()) {
          _maker->Record([](Journal& j) { ++j.ops_stopped; });
          return bs::BsStatus(QV_ERROR_VM_POWER_OPERATION_FAILED);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (s.op_delay.count() > 0) {
      std::this_thread::sleep_for(s.op_delay);
    }
    if (s.op_status.Ok() && out != nullptr) *out = s.out_text;
    return s.op_status;
  }

  ScriptedMaker* _maker;
};

inline bs::BsStatus ScriptedMaker::MakeVsProxyApi(const VsphereInfo& info,
                                                  bs::vmware::VsProxyApi*& api) {
  const ProviderScript s = Script();
  Record([&](Journal& j) { j.made.push_back(info); });
  if (s.make_hands_out) api = new ScriptedProvider(info, this);
  return s.make_status;
}

inline ScriptedReader::~ScriptedReader() {
  _maker->Record([](Journal& j) { ++j.deleted; });
}

inline bs::BsStatus ScriptedReader::Read(uint64_t startSector, uint64_t numSectors,
                                         std::string& buf) {
  int index = 0;
  _maker->Record([&](Journal& j) {
    index = static_cast<int>(j.reads.size());
    j.reads.push_back({startSector, numSectors, ""});
  });
  const ProviderScript s = _maker->Script();
  if (s.io_delay.count() > 0) std::this_thread::sleep_for(s.io_delay);
  if (index == s.io_fail_at) return s.io_status;
  const uint64_t MAX_RANGE = uint64_t(8) << 20;  // the scripted disk serves up to 8 MiB a read
  if (numSectors > MAX_RANGE) return bs::BsStatus(QV_ERROR_VM_DISK_IO_FAULT);
  buf = Pattern(startSector, numSectors);
  return bs::BsStatus();
}

inline void ScriptedReader::Destroy() {
  _maker->Record([](Journal& j) { ++j.destroyed; });
}

inline ScriptedWriter::~ScriptedWriter() {
  _maker->Record([](Journal& j) { ++j.deleted; });
}

inline bs::BsStatus ScriptedWriter::Write(uint64_t startSector, uint64_t numSectors,
                                          const char* buf, size_t len) {
  int index = 0;
  _maker->Record([&](Journal& j) {
    index = static_cast<int>(j.writes.size());
    j.writes.push_back({startSector, numSectors, std::string(buf, len)});
  });
  const ProviderScript s = _maker->Script();
  if (s.io_delay.count() > 0) std::this_thread::sleep_for(s.io_delay);
  if (index == s.io_fail_at) return s.io_status;
  return bs::BsStatus();
}

inline bs::BsStatus ScriptedWriter::Finish() {
  bool after_destroy = false;
  _maker->Record([&](Journal& j) {
    after_destroy = j.destroyed > 0;
    ++j.finished;
  });
  EXPECT_FALSE(after_destroy) << "Finish() after Destroy()";
  return _maker->Script().finish_status;
}

inline void ScriptedWriter::Destroy() {
  _maker->Record([](Journal& j) { ++j.destroyed; });
}

}  // namespace svctest

#endif  // SCRIPTED_PROVIDER_H
