// disk_stream_bench: throughput of the proxy's disk streams, measured from the caller's side.
//
// Streams a whole disk through vsapi.VsapiService/gRead and/or gWrite on one gRPC stream each,
// in ranges of --chunk bytes (1 MiB by default), the way a backup or restore job does:
//   gRead   a sender thread keeps up to --window range requests ahead of the responses while
//           the calling thread consumes them (in order) and hands the window slot back;
//   gWrite  a producer thread fills up to --window range messages ahead (from --source, or a
//           generated pattern) while the calling thread writes them back to back on the stream.
// The first message of each stream only names the disk; the proxy then logs in to vSphere,
// finds the machine and opens the disk before it serves the first range. The time of that
// open is measured separately on gRead (a 512-byte probe range before the timed ranges) and
// the rates are printed both with and without it.
//
// Every printed number is measured in this run. MB/s means 10^6 bytes per second.
//
// Example:
//   disk_stream_bench --target 127.0.0.1:6108 --uuid 420c1e5a-...
//       --disk "[LocalDS_0] DC0_H0_VM0/disk1.vmdk" --size 1073741824
//       --vs-host 127.0.0.1 --vs-port 8989 --vs-user user --vs-pass pass --mode both
// (one command line).
//
// With --streams N the disk is cut into N consecutive parts streamed at the same time, each on
// a stream and a connection of its own (as nbdcopy does with its connections).
//
// Output: human-readable lines, plus one machine-readable line per run:
//   RESULT op=<gRead|gWrite> streams=<n> bytes=<n> total_s=<t> open_s=<t> mbps_total=<r>
//          mbps_stream=<r>
#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vsapi.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

const int64_t SECTOR = 512;
const int64_t MAX_READ_RANGE = int64_t(1) << 20;  // the proxy serves at most 1 MiB per read
const int64_t PROBE_BYTES = SECTOR;               // the open probe of gRead

struct Options {
  std::string target = "127.0.0.1:6108";
  std::string uuid;
  std::string disk;
  int64_t size = 0;
  std::string vs_host = "127.0.0.1";
  int vs_port = 443;
  std::string vs_user;
  std::string vs_pass;
  std::string trans_mode = "nbd";
  int snap_id = -1;
  int64_t chunk = int64_t(1) << 20;
  int window = 16;
  int streams = 1;            // streams (each on its own connection) sharing the disk's ranges
  std::string mode = "both";  // read, write or both (write first, then read)
  int repeat = 1;
  std::string source;  // gWrite data: this file's bytes at the same offsets
  std::string verify;  // gRead: compare samples of every range with this file
  std::vector<std::pair<std::string, int>> channel_args;
  bool malloc_default = false;  // leave glibc's heap trimming as it is
};

void Usage() {
  fprintf(stderr,
          "usage: disk_stream_bench --uuid UUID --disk PATH --size BYTES --vs-user U --vs-pass P\n"
          "         [--target HOST:PORT] [--vs-host H] [--vs-port N] [--trans-mode M]\n"
          "         [--snap-id N] [--chunk BYTES] [--window N] [--streams N]\n"
          "         [--mode read|write|both]\n"
          "         [--repeat N] [--source FILE] [--verify FILE] [--channel-arg NAME=INT]...\n"
          "         [--malloc-default 0|1]\n"
          "  --target       the proxy's gRPC address (127.0.0.1:6108)\n"
          "  --uuid         BIOS uuid of the machine that holds the disk\n"
          "  --disk         disk path as vSphere names it, e.g. \"[ds] vm/disk1.vmdk\"\n"
          "  --size         bytes to stream from offset 0 (a multiple of 512)\n"
          "  --vs-*         vCenter/ESXi endpoint and credentials handed to the proxy\n"
          "  --chunk        bytes per range (1048576; at most 1 MiB for reads)\n"
          "  --window       ranges in flight on one stream (16)\n"
          "  --streams      parallel streams, each on its own connection, each taking a\n"
          "                consecutive part of the disk (1)\n"
          "  --source       gWrite sends this file's bytes (else a generated pattern)\n"
          "  --verify       gRead checks the first and last 4 KiB of each range against FILE\n"
          "  --channel-arg  a gRPC channel argument for the client side, e.g.\n"
          "                 grpc.http2.lookahead_bytes=8388608 (repeatable)\n"
          "  --malloc-default 1: keep glibc's heap trimming in this client (default 0: the\n"
          "                 client keeps freed memory, so that it does not limit the rate)\n");
}

bool ParseInt(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) != 0) {
      fprintf(stderr, "unexpected argument '%s'\n", arg.c_str());
      return false;
    }
    if (arg == "--help" || arg == "-h") return false;
    if (eq != std::string::npos && arg.rfind("--channel-arg", 0) != 0) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (arg.rfind("--channel-arg=", 0) == 0) {
      value = arg.substr(strlen("--channel-arg="));
      arg = "--channel-arg";
    } else {
      if (i + 1 >= argc) {
        fprintf(stderr, "%s needs a value\n", arg.c_str());
        return false;
      }
      value = argv[++i];
    }
    int64_t n = 0;
    auto need_int = [&](int64_t* out) {
      if (!ParseInt(value, out)) {
        fprintf(stderr, "%s: not a number: '%s'\n", arg.c_str(), value.c_str());
        return false;
      }
      return true;
    };
    if (arg == "--target") {
      o->target = value;
    } else if (arg == "--uuid") {
      o->uuid = value;
    } else if (arg == "--disk") {
      o->disk = value;
    } else if (arg == "--size") {
      if (!need_int(&o->size)) return false;
    } else if (arg == "--vs-host") {
      o->vs_host = value;
    } else if (arg == "--vs-port") {
      if (!need_int(&n)) return false;
      o->vs_port = static_cast<int>(n);
    } else if (arg == "--vs-user") {
      o->vs_user = value;
    } else if (arg == "--vs-pass") {
      o->vs_pass = value;
    } else if (arg == "--trans-mode") {
      o->trans_mode = value;
    } else if (arg == "--snap-id") {
      if (!need_int(&n)) return false;
      o->snap_id = static_cast<int>(n);
    } else if (arg == "--chunk") {
      if (!need_int(&o->chunk)) return false;
    } else if (arg == "--window") {
      if (!need_int(&n)) return false;
      o->window = static_cast<int>(n);
    } else if (arg == "--streams") {
      if (!need_int(&n)) return false;
      o->streams = static_cast<int>(n);
    } else if (arg == "--mode") {
      o->mode = value;
    } else if (arg == "--repeat") {
      if (!need_int(&n)) return false;
      o->repeat = static_cast<int>(n);
    } else if (arg == "--source") {
      o->source = value;
    } else if (arg == "--verify") {
      o->verify = value;
    } else if (arg == "--malloc-default") {
      if (value != "0" && value != "1") {
        fprintf(stderr, "--malloc-default takes 0 or 1\n");
        return false;
      }
      o->malloc_default = value == "1";
    } else if (arg == "--channel-arg") {
      size_t e = value.find('=');
      int64_t v = 0;
      if (e == std::string::npos || !ParseInt(value.substr(e + 1), &v)) {
        fprintf(stderr, "--channel-arg wants NAME=INT, not '%s'\n", value.c_str());
        return false;
      }
      o->channel_args.emplace_back(value.substr(0, e), static_cast<int>(v));
    } else {
      fprintf(stderr, "unknown option '%s'\n", arg.c_str());
      return false;
    }
  }
  bool ok = true;
  if (o->uuid.empty() || o->disk.empty() || o->vs_user.empty()) {
    fprintf(stderr, "--uuid, --disk and --vs-user are required\n");
    ok = false;
  }
  if (o->size <= 0 || o->size % SECTOR != 0) {
    fprintf(stderr, "--size must be a positive multiple of %lld\n", static_cast<long long>(SECTOR));
    ok = false;
  }
  if (o->chunk <= 0 || o->chunk % SECTOR != 0) {
    fprintf(stderr, "--chunk must be a positive multiple of %lld\n",
            static_cast<long long>(SECTOR));
    ok = false;
  }
  if (o->mode != "read" && o->mode != "write" && o->mode != "both") {
    fprintf(stderr, "--mode must be read, write or both\n");
    ok = false;
  }
  if ((o->mode != "write") && o->chunk > MAX_READ_RANGE) {
    fprintf(stderr, "--chunk: the proxy reads at most %lld bytes per range\n",
            static_cast<long long>(MAX_READ_RANGE));
    ok = false;
  }
  if (o->window < 1 || o->repeat < 1 || o->streams < 1) {
    fprintf(stderr, "--window, --repeat and --streams must be at least 1\n");
    ok = false;
  }
  return ok;
}

// The client must not be what limits the rate. gRPC allocates a fresh slice for every socket
// read and frees it once the message is parsed; with glibc's defaults those megabyte blocks
// are handed back to the kernel (munmap, or madvise on a thread's arena) and faulted in again
// on the next read, which costs more than the copy itself (page faults and TLB shoot-downs).
// Keeping freed memory in the heap removes that from the client's side of the measurement.
void KeepHeapMemory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Mbps(int64_t bytes, double seconds) {
  return seconds > 0 ? bytes / seconds / 1e6 : 0.0;
}

void FillVsphere(const Options& o, vsapi::pSetVsphereReq* v) {
  v->set_host(o.vs_host);
  v->set_port(o.vs_port);
  v->set_user_name(o.vs_user);
  v->set_user_pwd(o.vs_pass);
}

void FillDisk(const Options& o, bool read_only, vsapi::pIoOptions* opt) {
  opt->set_vm_uuid(o.uuid);
  opt->set_snap_id(o.snap_id);
  opt->set_trans_mode(o.trans_mode);
  opt->set_read_only(read_only ? 1 : 0);
  opt->set_disk_path(o.disk);
}

std::shared_ptr<grpc::Channel> MakeChannel(const Options& o) {
  grpc::ChannelArguments args;
  // A 1 MiB range and its framing must fit in one message in both directions.
  args.SetMaxReceiveMessageSize(-1);
  args.SetMaxSendMessageSize(-1);
  // A channel of its own per run: no sub-channel sharing with an earlier run's connection.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  for (const auto& kv : o.channel_args) args.SetInt(kv.first, kv.second);
  return grpc::CreateCustomChannel(o.target, grpc::InsecureChannelCredentials(), args);
}

// The bytes of a range in the gWrite pattern: a 64-bit word per 8 bytes, derived from the
// offset, so that every range differs and a misplaced range shows.
void FillPattern(int64_t offset, char* data, size_t len) {
  uint64_t x = static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ULL + 1;
  for (size_t i = 0; i + 8 <= len; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(data + i, &x, 8);
  }
}

// A file read with pread, whole or in part; the open fails loudly.
class InputFile {
 public:
  bool Open(const std::string& path) {
    _fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
      fprintf(stderr, "cannot open %s: %s\n", path.c_str(), strerror(errno));
      return false;
    }
    return true;
  }
  ~InputFile() {
    if (_fd >= 0) close(_fd);
  }
  bool ReadAt(int64_t offset, char* buf, size_t len) const {
    size_t done = 0;
    while (done < len) {
      ssize_t n = pread(_fd, buf + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool IsOpen() const { return _fd >= 0; }

 private:
  int _fd = -1;
};

struct RunResult {
  bool ok = false;
  int64_t bytes = 0;
  double total_s = 0;   // first message sent to stream finished
  double open_s = -1;   // gRead: first message sent to the probe's answer; gWrite: not known
  double stream_s = 0;  // gRead: the timed ranges only; gWrite: total minus the open estimate
};

void PrintResult(const char* op, int streams, const RunResult& r, double open_estimate) {
  double open = r.open_s >= 0 ? r.open_s : open_estimate;
  printf("%-6s %lld bytes on %d stream(s) in %.3f s: %.1f MB/s including the disk open", op,
         static_cast<long long>(r.bytes), streams, r.total_s, Mbps(r.bytes, r.total_s));
  if (r.open_s >= 0) {
    printf(" (open %.3f s); %.1f MB/s streaming only\n", r.open_s, Mbps(r.bytes, r.stream_s));
  } else if (open_estimate >= 0) {
    printf(" (open est. %.3f s from gRead); %.1f MB/s streaming only (est.)\n", open_estimate,
           Mbps(r.bytes, r.stream_s));
  } else {
    printf("\n");
  }
  printf(
      "RESULT op=%s streams=%d bytes=%lld total_s=%.6f open_s=%.6f mbps_total=%.1f "
      "mbps_stream=%.1f\n",
      op, streams, static_cast<long long>(r.bytes), r.total_s, open, Mbps(r.bytes, r.total_s),
      Mbps(r.bytes, r.stream_s));
  fflush(stdout);
}

// A counting gate: at most `limit` ranges between Acquire and Release.
class Window {
 public:
  explicit Window(int limit) : _free(limit) {}
  // False once Abort was called.
  bool Acquire() {
    std::unique_lock<std::mutex> lock(_mutex);
    _cv.wait(lock, [&] { return _free > 0 || _aborted; });
    if (_aborted) return false;
    --_free;
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_free;
    }
    _cv.notify_one();
  }
  void Abort() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _aborted = true;
    }
    _cv.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _cv;
  int _free;
  bool _aborted = false;
};

bool CheckReadResponse(const vsapi::pIoReadDataResp& resp, int64_t offset, int64_t len) {
  if (resp.has_err() && resp.err().err_code() != 0) {
    fprintf(stderr, "gRead: the proxy reported error %d: %s\n", resp.err().err_code(),
            resp.err().err_desc().c_str());
    return false;
  }
  if (resp.startsector() != offset || resp.numsectors() != len ||
      static_cast<int64_t>(resp.data().size()) != len) {
    fprintf(stderr, "gRead: expected range %lld+%lld, got %lld+%lld with %zu bytes\n",
            static_cast<long long>(offset), static_cast<long long>(len),
            static_cast<long long>(resp.startsector()), static_cast<long long>(resp.numsectors()),
            resp.data().size());
    return false;
  }
  return true;
}

// Compares the first and last 4 KiB of a range with the reference file.
bool VerifySample(const InputFile& ref, int64_t offset, const std::string& data) {
  const size_t SAMPLE = 4096;
  char expect[SAMPLE];
  size_t n = std::min(SAMPLE, data.size());
  size_t tail = data.size() - n;
  if (!ref.ReadAt(offset, expect, n) || memcmp(expect, data.data(), n) != 0 ||
      !ref.ReadAt(offset + static_cast<int64_t>(tail), expect, n) ||
      memcmp(expect, data.data() + tail, n) != 0) {
    fprintf(stderr, "gRead: data of range at %lld differs from the reference file\n",
            static_cast<long long>(offset));
    return false;
  }
  return true;
}

RunResult RunRead(const Options& o, int64_t begin, int64_t end) {
  RunResult result;
  InputFile ref;
  if (!o.verify.empty() && !ref.Open(o.verify)) return result;

  auto channel = MakeChannel(o);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
    fprintf(stderr, "gRead: cannot connect to %s\n", o.target.c_str());
    return result;
  }
  auto stub = vsapi::VsapiService::NewStub(channel);
  grpc::ClientContext ctx;

  const Clock::time_point t0 = Clock::now();
  auto stream = stub->gRead(&ctx);
  vsapi::pIoMeta first;
  FillDisk(o, true, first.mutable_option());
  FillVsphere(o, first.mutable_vsphere_info());
  vsapi::pIoMeta probe;
  probe.set_startsector(begin);
  probe.set_numsectors(PROBE_BYTES);
  vsapi::pIoReadDataResp resp;
  if (!stream->Write(first) || !stream->Write(probe) || !stream->Read(&resp) ||
      !CheckReadResponse(resp, begin, PROBE_BYTES)) {
    stream->WritesDone();
    grpc::Status st = stream->Finish();
    fprintf(stderr, "gRead: the disk did not open (status %d %s)\n", st.error_code(),
            st.error_message().c_str());
    return result;
  }
  const Clock::time_point t_open = Clock::now();

  // The sender runs ahead of the responses by at most `window` ranges.
  Window window(o.window);
  std::atomic<bool> send_failed{false};
  std::thread sender([&] {
    vsapi::pIoMeta req;
    for (int64_t off = begin; off < end; off += o.chunk) {
      if (!window.Acquire()) break;
      req.set_startsector(off);
      req.set_numsectors(std::min(o.chunk, end - off));
      if (!stream->Write(req)) {
        send_failed = true;
        break;
      }
    }
    stream->WritesDone();
  });

  bool ok = true;
  int64_t received = 0;
  for (int64_t off = begin; off < end; off += o.chunk) {
    const int64_t len = std::min(o.chunk, end - off);
    if (!stream->Read(&resp)) {
      fprintf(stderr, "gRead: the stream ended after %lld of %lld bytes\n",
              static_cast<long long>(received), static_cast<long long>(end - begin));
      ok = false;
      break;
    }
    if (!CheckReadResponse(resp, off, len) ||
        (ref.IsOpen() && !VerifySample(ref, off, resp.data()))) {
      ok = false;
      break;
    }
    received += len;
    window.Release();
  }
  if (!ok) {
    window.Abort();
    ctx.TryCancel();
  }
  sender.join();
  grpc::Status st = stream->Finish();
  const Clock::time_point t_end = Clock::now();
  if (ok && !st.ok()) {
    fprintf(stderr, "gRead: status %d %s\n", st.error_code(), st.error_message().c_str());
    ok = false;
  }
  if (send_failed && ok) ok = false;
  result.ok = ok;
  result.bytes = received;
  result.total_s = Seconds(t_end - t0);
  result.open_s = Seconds(t_open - t0);
  result.stream_s = Seconds(t_end - t_open);
  return result;
}

RunResult RunWrite(const Options& o, int64_t begin, int64_t end, double open_estimate) {
  RunResult result;
  InputFile src;
  if (!o.source.empty() && !src.Open(o.source)) return result;

  auto channel = MakeChannel(o);
  if (!channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(10))) {
    fprintf(stderr, "gWrite: cannot connect to %s\n", o.target.c_str());
    return result;
  }
  auto stub = vsapi::VsapiService::NewStub(channel);

  // A pool of `window` messages: the producer fills free ones with the next ranges, the stream
  // writer sends filled ones in order and returns them. Each message's data buffer is filled
  // in place (pread or pattern), so the client adds no copy of its own.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::unique_ptr<vsapi::pIoWriteDataReq>> free_msgs;
  std::deque<std::unique_ptr<vsapi::pIoWriteDataReq>> ready;
  bool produced_all = false;
  bool aborted = false;
  for (int i = 0; i < o.window; ++i) {
    free_msgs.emplace_back(new vsapi::pIoWriteDataReq);
    free_msgs.back()->mutable_data()->resize(static_cast<size_t>(o.chunk));
  }
  std::atomic<bool> produce_failed{false};

  grpc::ClientContext ctx;
  vsapi::pCommonError reply;
  const Clock::time_point t0 = Clock::now();
  auto writer = stub->gWrite(&ctx, &reply);

  std::thread producer([&] {
    for (int64_t off = begin; off < end; off += o.chunk) {
      const int64_t len = std::min(o.chunk, end - off);
      std::unique_ptr<vsapi::pIoWriteDataReq> msg;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return !free_msgs.empty() || aborted; });
        if (aborted) return;
        msg = std::move(free_msgs.front());
        free_msgs.pop_front();
      }
      std::string* data = msg->mutable_data();
      data->resize(static_cast<size_t>(len));
      if (src.IsOpen()) {
        if (!src.ReadAt(off, &(*data)[0], data->size())) {
          fprintf(stderr, "gWrite: cannot read %lld bytes at %lld of %s\n",
                  static_cast<long long>(len), static_cast<long long>(off), o.source.c_str());
          produce_failed = true;
          std::lock_guard<std::mutex> lock(mutex);
          produced_all = true;
          cv.notify_all();
          return;
        }
      } else {
        FillPattern(off, &(*data)[0], data->size());
      }
      msg->set_startsector(off);
      msg->set_numsectors(len);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ready.push_back(std::move(msg));
      }
      cv.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    produced_all = true;
    cv.notify_all();
  });

  bool ok = true;
  int64_t sent = 0;
  vsapi::pIoWriteDataReq first;
  FillDisk(o, false, first.mutable_options());
  FillVsphere(o, first.mutable_vsphere_info());
  if (!writer->Write(first)) ok = false;
  while (ok) {
    std::unique_ptr<vsapi::pIoWriteDataReq> msg;
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return !ready.empty() || produced_all; });
      if (ready.empty()) break;  // all produced and sent
      msg = std::move(ready.front());
      ready.pop_front();
    }
    if (!writer->Write(*msg)) {
      fprintf(stderr, "gWrite: the stream closed after %lld of %lld bytes\n",
              static_cast<long long>(sent), static_cast<long long>(end - begin));
      ok = false;
      break;
    }
    sent += msg->numsectors();
    {
      std::lock_guard<std::mutex> lock(mutex);
      free_msgs.push_back(std::move(msg));
    }
    cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    aborted = true;  // releases a producer still waiting after a failure
  }
  cv.notify_all();
  producer.join();
  if (produce_failed) ok = false;
  writer->WritesDone();
  grpc::Status st = writer->Finish();
  const Clock::time_point t_end = Clock::now();
  if (!st.ok()) {
    fprintf(stderr, "gWrite: status %d %s\n", st.error_code(), st.error_message().c_str());
    ok = false;
  } else if (reply.err_code() != 0) {
    fprintf(stderr, "gWrite: the proxy reported error %d: %s\n", reply.err_code(),
            reply.err_desc().c_str());
    ok = false;
  }
  if (sent != end - begin) ok = false;
  result.ok = ok;
  result.bytes = sent;
  result.total_s = Seconds(t_end - t0);
  result.open_s = -1;
  result.stream_s = open_estimate >= 0 ? result.total_s - open_estimate : result.total_s;
  return result;
}

// The disk cut into `streams` consecutive parts (whole ranges), each streamed on a stream and a
// connection of its own at the same time; the time is that of the slowest, from the common start.
RunResult RunStreams(const Options& o, bool read, double open_estimate) {
  if (o.streams == 1) {
    return read ? RunRead(o, 0, o.size) : RunWrite(o, 0, o.size, open_estimate);
  }
  const int64_t ranges = (o.size + o.chunk - 1) / o.chunk;
  std::vector<RunResult> results(static_cast<size_t>(o.streams));
  std::vector<std::thread> threads;
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < o.streams; ++i) {
    const int64_t begin = std::min(o.size, ranges * i / o.streams * o.chunk);
    const int64_t end = std::min(o.size, ranges * (i + 1) / o.streams * o.chunk);
    threads.emplace_back([&, i, begin, end] {
      results[static_cast<size_t>(i)] =
          read ? RunRead(o, begin, end) : RunWrite(o, begin, end, open_estimate);
    });
  }
  for (std::thread& t : threads) t.join();
  RunResult all;
  all.ok = true;
  all.total_s = Seconds(Clock::now() - t0);
  double open = 0;
  for (const RunResult& r : results) {
    all.ok = all.ok && r.ok;
    all.bytes += r.bytes;
    open = std::max(open, r.open_s);
  }
  all.open_s = read ? open : -1;
  all.stream_s = all.total_s - (read ? open : std::max(0.0, open_estimate));
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    Usage();
    return 2;
  }
  if (!o.malloc_default) KeepHeapMemory();
  printf("disk_stream_bench: %s, %lld bytes in ranges of %lld bytes, window %d, on %s\n",
         o.disk.c_str(), static_cast<long long>(o.size), static_cast<long long>(o.chunk), o.window,
         o.target.c_str());
  fflush(stdout);

  double open_estimate = -1;
  if (o.mode == "write" || o.mode == "both") {
    // The open cost of a stream, for the write rate without it: a one-range gRead.
    Options probe = o;
    probe.verify.clear();
    RunResult r = RunRead(probe, 0, PROBE_BYTES);
    if (!r.ok) {
      fprintf(stderr, "the open probe failed\n");
      return 1;
    }
    open_estimate = r.open_s;
  }

  int failures = 0;
  for (int i = 0; i < o.repeat; ++i) {
    if (o.mode == "write" || o.mode == "both") {
      RunResult w = RunStreams(o, false, open_estimate);
      if (!w.ok) {
        fprintf(stderr, "gWrite run %d failed\n", i + 1);
        ++failures;
      } else {
        PrintResult("gWrite", o.streams, w, open_estimate);
      }
    }
    if (o.mode == "read" || o.mode == "both") {
      RunResult r = RunStreams(o, true, -1);
      if (!r.ok) {
        fprintf(stderr, "gRead run %d failed\n", i + 1);
        ++failures;
      } else {
        PrintResult("gRead", o.streams, r, -1);
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
