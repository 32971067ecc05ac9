// The payload buffers of the disk streams and how read replies reach gRPC without a copy.
//
// A read stream moves up to 1 MiB per reply. Three things keep that cheap:
//  - the reader fills a buffer that then becomes the reply's `data` (a swap, no copy);
//  - writing a pIoReadDataResp hands that buffer to gRPC as it is: the serialised message is
//    a small header followed by a slice over the buffer's own bytes (the specialisation of
//    grpc::SerializationTraits below), where protobuf's serialiser would copy it again;
//  - when gRPC has sent the bytes and drops the slice, the buffer goes back to a small
//    process-wide pool (VsStreamBuffers), so the next reply of any stream reuses memory that is
//    already faulted in instead of allocating and zero-filling 1 MiB.
//
// This header is included by the generated vsapi.grpc.pb.h (the plugin's
// additional_header_includes), so every unit that sends or receives the service's messages
// sees the one specialisation.
#ifndef VS_STREAM_BUFFERS_H
#define VS_STREAM_BUFFERS_H

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>

#include <memory>
#include <string>

#include "vsapi.pb.h"

namespace bs {
namespace vmware {

// Free payload buffers, shared by all streams of the process.
//
// Threads: any thread, at any time (a lock guards the list). The pool keeps at most
// MAX_KEPT buffers (a few MiB); buffers given back beyond that are freed at once, so memory
// held after a burst of streams is bounded.
class VsStreamBuffers {
 public:
  // A buffer to fill: a kept one (its size and bytes are whatever the last user left) or a new
  // empty string. Never null; the caller owns it.
  static std::unique_ptr<std::string> Take();
  // Gives `buf` back for reuse (or frees it when the pool is full). Null is ignored.
  static void Give(std::unique_ptr<std::string> buf);
  // Buffers held by the pool right now (for tests and diagnostics).
  static size_t Kept();

  static const size_t MAX_KEPT;
};

// Marks a running disk stream for as long as it lives. When the last stream of the process
// ends, the pool's buffers are freed and the heap's free memory is handed back to the kernel
// (malloc_trim), so that the process's resident size returns near its idle figure after a
// burst of streams, while the streams themselves keep the heap's memory between their
// messages (the daemon sets the allocator's thresholds for that at start-up, and keeps one
// heap, the one malloc_trim can shrink).
// Threads: any; the count of live streams is atomic.
class VsStreamActivity {
 public:
  VsStreamActivity();
  ~VsStreamActivity();
  VsStreamActivity(const VsStreamActivity&) = delete;
  VsStreamActivity& operator=(const VsStreamActivity&) = delete;

  // Streams running right now (for tests and diagnostics).
  static int Live();
};

}  // namespace vmware
}  // namespace bs

namespace grpc {

// Read replies are serialised without copying their data.
//
// Serialize: a reply with data becomes a byte buffer of a small header slice (startSector,
// numSectors, the data's tag and length) and a slice that takes over the reply's data string:
// the string leaves the message (whose data is empty afterwards, even when the write then
// fails) and goes back to VsStreamBuffers when gRPC drops the slice. The bytes on the wire are
// a valid encoding of the same message (fields in the order 1, 2, 3, 4). A reply without data
// is serialised as usual.
// Deserialize: as for every protobuf message.
template <>
class SerializationTraits<vsapi::pIoReadDataResp, void> {
 public:
  static Status Serialize(const vsapi::pIoReadDataResp& msg, ByteBuffer* bb, bool* own_buffer);
  static Status Deserialize(ByteBuffer* buffer, vsapi::pIoReadDataResp* msg);
};

}  // namespace grpc

#endif  // VS_STREAM_BUFFERS_H
