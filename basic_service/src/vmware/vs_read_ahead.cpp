/*
 * Reads a disk read stream's ranges ahead of the sender. The constructor starts a thread that
 * loops in Run: it takes each request through ReadNext and queues the reply, at most the depth
 * ahead. The sending thread takes replies in order with Next. One mutex and condition variable
 * guard the queue and the stop flag, and Stop joins the thread.
 */
#include "vs_read_ahead.h"

#include <memory>
#include <string>
#include <utility>

#include "vs_stream_buffers.h"

namespace bs {
namespace vmware {

VsReadAhead::VsReadAhead(VsProxyApiReader* reader, Stream* stream, grpc::ServerContext* context,
                         size_t depth)
    : _reader(reader), _stream(stream), _context(context), _depth(depth), _thread([this] {
        Run();
      }) {}

VsReadAhead::~VsReadAhead() {
  Stop();
}

void VsReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
    _changed.notify_all();
  }
  // After a first Stop the thread is no longer joinable, so a later call (the destructor's among
  // them) only sets the flag.
  if (_thread.joinable()) _thread.join();
}

bool VsReadAhead::Next(vsapi::pIoReadDataResp& resp, bs::BsStatus& status) {
  Pending item;
  {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return !_ready.empty(); });
    item = std::move(_ready.front());
    _ready.pop_front();
    // Wakes Run if it is waiting for room below the depth.
    _changed.notify_all();
  }
  if (item.last) {
    status = item.status;
    return false;
  }
  resp = std::move(item.resp);
  return true;
}

void VsReadAhead::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(_mutex);
      // With depth 2, a third range is read only once Next has taken one of the two queued
      // replies.
      _changed.wait(lock, [&] { return _stop || _ready.size() < _depth; });
      if (_stop) return;
    }
    Pending next = ReadNext();
    std::lock_guard<std::mutex> lock(_mutex);
    const bool last = next.last;
    _ready.push_back(std::move(next));
    _changed.notify_all();
    // A last item ends the thread, so nothing is read after the end, a failed read or a cancel.
    if (last) return;
  }
}

VsReadAhead::Pending VsReadAhead::ReadNext() {
  // A cancelled call fails the next Read too; looking at the call first ends the stream as its
  // end would, without waiting on the transport.
  auto cancelled = [this] { return _context != nullptr && _context->IsCancelled(); };
  Pending next;
  vsapi::pIoMeta& req = _req;
  if (cancelled() || !_stream->Read(&req) || cancelled()) {
    next.last = true;
    return next;
  }
  std::unique_ptr<std::string> buf = VsStreamBuffers::Take();
  next.status = _reader->Read(static_cast<uint64_t>(req.startsector()),
                              static_cast<uint64_t>(req.numsectors()), *buf);
  next.last = next.status.Failure();
  next.resp.set_startsector(req.startsector());
  next.resp.set_numsectors(req.numsectors());
  // A failed or empty read carries no data, so its buffer goes straight back to the pool.
  if (next.last || buf->empty()) {
    VsStreamBuffers::Give(std::move(buf));
  } else {
    next.resp.set_allocated_data(buf.release());
  }
  return next;
}

}  // namespace vmware
}  // namespace bs
