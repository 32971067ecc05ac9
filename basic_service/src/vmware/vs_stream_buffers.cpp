#include "vs_stream_buffers.h"

#include <google/protobuf/io/coded_stream.h>
#include <grpc/slice.h>
#include <grpcpp/support/slice.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "bl_mutex.h"

namespace bs {
namespace vmware {

// Enough for a few streams' replies in flight (each stream: the range being read and the replies
// gRPC is still sending); more would only hold memory after a burst.
const size_t VsStreamBuffers::MAX_KEPT = 16;

namespace {

// The pool's state. Deliberately leaked: gRPC may drop the last slices from its own threads
// while the process ends, after static destructors would have run.
struct Pool {
  bl::BlMutex mutex;
  std::vector<std::unique_ptr<std::string>> free;
};

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

std::atomic<int> g_live_streams{0};

}  // namespace

std::unique_ptr<std::string> VsStreamBuffers::Take() {
  Pool& pool = ThePool();
  {
    bl::BlAutoLocker lock(&pool.mutex);
    if (!pool.free.empty()) {
      std::unique_ptr<std::string> buf = std::move(pool.free.back());
      pool.free.pop_back();
      return buf;
    }
  }
  return std::unique_ptr<std::string>(new std::string);
}

void VsStreamBuffers::Give(std::unique_ptr<std::string> buf) {
  if (!buf) return;
  Pool& pool = ThePool();
  bl::BlAutoLocker lock(&pool.mutex);
  if (pool.free.size() < MAX_KEPT) pool.free.push_back(std::move(buf));
  // else: freed here
}

size_t VsStreamBuffers::Kept() {
  Pool& pool = ThePool();
  bl::BlAutoLocker lock(&pool.mutex);
  return pool.free.size();
}

VsStreamActivity::VsStreamActivity() {
  g_live_streams.fetch_add(1);
}

int VsStreamActivity::Live() {
  return g_live_streams.load();
}

VsStreamActivity::~VsStreamActivity() {
  if (g_live_streams.fetch_sub(1) != 1) return;
  // The last stream: the kept buffers go too (a new stream soon makes its own), then the
  // heap's free pages.
  std::vector<std::unique_ptr<std::string>> kept;
  {
    Pool& pool = ThePool();
    bl::BlAutoLocker lock(&pool.mutex);
    kept.swap(pool.free);
  }
  kept.clear();
  malloc_trim(0);
}

}  // namespace vmware
}  // namespace bs

namespace grpc {

namespace {

// Wire format: a field's key is its number shifted left by three, ORed with its wire type;
// bytes are "length-delimited" (2) and carry their length as a varint before the bytes.
const uint32_t WIRETYPE_LENGTH_DELIMITED = 2;
const unsigned TAG_TYPE_BITS = 3;
const uint32_t DATA_TAG =
    (static_cast<uint32_t>(vsapi::pIoReadDataResp::kDataFieldNumber) << TAG_TYPE_BITS) |
    WIRETYPE_LENGTH_DELIMITED;
// Longest varints: a 32-bit key and a 64-bit length.
const size_t MAX_VARINT32_BYTES = 5;
const size_t MAX_VARINT64_BYTES = 10;

void GiveBackPayload(void* user_data) {
  bs::vmware::VsStreamBuffers::Give(
      std::unique_ptr<std::string>(static_cast<std::string*>(user_data)));
}

}  // namespace

Status SerializationTraits<vsapi::pIoReadDataResp, void>::Serialize(
    const vsapi::pIoReadDataResp& msg, ByteBuffer* bb, bool* own_buffer) {
  if (msg.data().empty()) {
    return GenericSerialize<ProtoBufferWriter, vsapi::pIoReadDataResp>(msg, bb, own_buffer);
  }
  // The header: every field but the data, then the data's key and length.
  vsapi::pIoReadDataResp head;
  head.set_startsector(msg.startsector());
  head.set_numsectors(msg.numsectors());
  std::string head_bytes;
  if (!head.SerializeToString(&head_bytes)) {
    return Status(StatusCode::INTERNAL, "Failed to serialize message");
  }
  const size_t fields_len = head_bytes.size();
  head_bytes.resize(fields_len + MAX_VARINT32_BYTES + MAX_VARINT64_BYTES);
  uint8_t* start = reinterpret_cast<uint8_t*>(&head_bytes[0]);
  uint8_t* end =
      google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(DATA_TAG, start + fields_len);
  end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(msg.data().size(), end);
  head_bytes.resize(static_cast<size_t>(end - start));
  std::string tail_bytes;  // the error, present only in a failure reply, which has no data
  if (msg.has_err()) {
    vsapi::pIoReadDataResp tail;
    *tail.mutable_err() = msg.err();
    if (!tail.SerializeToString(&tail_bytes)) {
      return Status(StatusCode::INTERNAL, "Failed to serialize message");
    }
  }

  // The data string moves out of the message into the slice, which owns it from here on (no
  // copy: the message lives on the heap, not in an arena). The message belongs to the writing
  // handler, which hands its data over with this write.
  std::string* raw = const_cast<vsapi::pIoReadDataResp&>(msg).release_data();
  Slice slices[] = {
      Slice(head_bytes.data(), head_bytes.size()),
      Slice(grpc_slice_new_with_user_data(&(*raw)[0], raw->size(), GiveBackPayload, raw),
            Slice::STEAL_REF),
      Slice(tail_bytes.data(), tail_bytes.size())};
  ByteBuffer tmp(slices, tail_bytes.empty() ? 2 : 3);
  bb->Swap(&tmp);
  *own_buffer = true;
  return Status::OK;
}

Status SerializationTraits<vsapi::pIoReadDataResp, void>::Deserialize(ByteBuffer* buffer,
                                                                      vsapi::pIoReadDataResp* msg) {
  return GenericDeserialize<ProtoBufferReader, vsapi::pIoReadDataResp>(buffer, msg);
}

}  // namespace grpc
