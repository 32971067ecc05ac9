// The read-ahead of a disk read stream: reading the disk overlaps with sending the replies.
#ifndef VS_READ_AHEAD_H
#define VS_READ_AHEAD_H

#include <grpcpp/grpcpp.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "bs_status.h"
#include "vmware/vmware_proxy_api.h"
#include "vsapi.grpc.pb.h"

namespace bs {
namespace vmware {

// Takes the requests of a read stream and reads their ranges on a thread of its own, at most
// `depth` replies ahead of the thread that sends them (Next). The ranges are read into pooled
// buffers (vs_stream_buffers.h) that become the replies' data as they are.
//
// Stop rules: the read-ahead ends at the end of the requests, at the first failed read (that
// request gets no reply) and when the call is cancelled (caller gone, deadline passed, server
// shutting down; looked at before and after taking each request). The sender ends it early by
// destroying it or calling Stop(), after a failed send.
//
// Threads: Next and Stop are called by the one sending thread. The reader and the stream's
// Read are used only by the read-ahead thread until Stop() or destruction returns, which joins
// that thread: destroy this object before the reader. The stream's Write stays the sender's.
class VsReadAhead {
 public:
  using Stream = grpc::ServerReaderWriter<vsapi::pIoReadDataResp, vsapi::pIoMeta>;

  // Starts the thread. `reader`, `stream` and `context` are borrowed and must outlive this
  // object; `context` may be null (the call is then never cancelled). REQUIRES: depth > 0.
  VsReadAhead(VsProxyApiReader* reader, Stream* stream, grpc::ServerContext* context, size_t depth);
  // Stop().
  ~VsReadAhead();
  VsReadAhead(const VsReadAhead&) = delete;
  VsReadAhead& operator=(const VsReadAhead&) = delete;

  // Waits for the next reply, in the order of the requests. True with `resp` holding the
  // request's range and the data read (to send). False once the read-ahead has ended: `status`
  // then holds the failure of the read that ended it, or success (end of the requests, call
  // cancelled); further calls must not be made. `resp` is overwritten.
  bool Next(vsapi::pIoReadDataResp& resp, bs::BsStatus& status);
  // Ends the read-ahead (a request being read is finished first) and joins its thread. Replies
  // not taken are dropped. Idempotent.
  void Stop();

 private:
  struct Pending {
    vsapi::pIoReadDataResp resp;
    bs::BsStatus status;
    bool last = false;  // the end of the requests, a failed read or a cancelled call
  };

  // The read-ahead thread's loop.
  void Run();
  // Takes the next request and reads its range.
  Pending ReadNext();

  VsProxyApiReader* _reader;
  Stream* _stream;
  grpc::ServerContext* _context;
  const size_t _depth;
  vsapi::pIoMeta _req;  // the request being read; kept so that its memory is reused

  std::mutex _mutex;  // guards _ready and _stop
  std::condition_variable _changed;
  std::deque<Pending> _ready;
  bool _stop = false;

  std::thread _thread;  // declared last: started once everything it uses is set
};

}  // namespace vmware
}  // namespace bs

#endif  // VS_READ_AHEAD_H
