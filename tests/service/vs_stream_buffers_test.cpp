// Read replies reach gRPC without a copy of their data, and their buffers come back for reuse.
#include "vs_stream_buffers.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vsapi.pb.h"

namespace {

using bs::vmware::VsStreamActivity;
using bs::vmware::VsStreamBuffers;
using ReplyTraits = grpc::SerializationTraits<vsapi::pIoReadDataResp>;

std::string Bytes(const grpc::ByteBuffer& bb) {
  std::vector<grpc::Slice> slices;
  EXPECT_TRUE(bb.Dump(&slices).ok());
  std::string out;
  for (const grpc::Slice& s : slices)
    out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// Waits (up to 10 s) until no stream of an earlier test is still ending, which would change
// the pool under the test; whether none is.
bool NoStreamRuns() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (VsStreamActivity::Live() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return VsStreamActivity::Live() == 0;
}

// The bytes on the wire are exactly protobuf's own encoding of the reply, which then parses
// back to the same reply; the data has left the message.
TEST(VsStreamBuffersTest, RepliesSerialiseToProtobufsEncoding) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t count;
    size_t data_len;
    bool err;
  };
  const std::vector<Case> cases = {
      {"no data", 4096, 0, 0, false},
      {"one byte", 0, 1, 1, false},
      {"length in one varint byte", 512, 127, 127, false},
      {"length in two varint bytes", 512, 128, 128, false},
      {"a whole 1 MiB range at a large offset", int64_t(1) << 40, 1 << 20, 1 << 20, false},
      {"only an error", 0, 0, 0, true},
      {"data and an error", 512, 512, 512, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsapi::pIoReadDataResp msg;
    msg.set_startsector(c.start);
    msg.set_numsectors(c.count);
    std::string data(c.data_len, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
    msg.set_data(data);
    if (c.err) {
      msg.mutable_err()->set_err_code(1040);
      msg.mutable_err()->set_err_desc("failed");
    }
    const vsapi::pIoReadDataResp original = msg;

    grpc::ByteBuffer bb;
    bool own = false;
    ASSERT_TRUE(ReplyTraits::Serialize(msg, &bb, &own).ok());
    EXPECT_TRUE(own);
    EXPECT_TRUE(Bytes(bb) == original.SerializeAsString());
    EXPECT_EQ("", msg.data());

    vsapi::pIoReadDataResp back;
    ASSERT_TRUE(ReplyTraits::Deserialize(&bb, &back).ok());
    EXPECT_EQ(original.SerializeAsString(), back.SerializeAsString());
  }
}

// When gRPC drops the serialised reply, its data string goes back to the pool, which keeps a
// bounded number of buffers.
TEST(VsStreamBuffersTest, PayloadsComeBackAndThePoolIsBounded) {
  ASSERT_TRUE(NoStreamRuns());
  while (VsStreamBuffers::Kept() > 0) VsStreamBuffers::Take();  // start from an empty pool

  vsapi::pIoReadDataResp msg;
  msg.set_numsectors(4096);
  msg.set_data(std::string(4096, 'x'));
  const char* const bytes = msg.data().data();
  {
    grpc::ByteBuffer bb;
    bool own = false;
    ASSERT_TRUE(ReplyTraits::Serialize(msg, &bb, &own).ok());
    EXPECT_EQ(0u, VsStreamBuffers::Kept()) << "the bytes are still gRPC's";
  }
  ASSERT_EQ(1u, VsStreamBuffers::Kept());
  std::unique_ptr<std::string> buf = VsStreamBuffers::Take();
  ASSERT_TRUE(buf != nullptr);
  EXPECT_EQ(bytes, buf->data()) << "the reply's own string, not a copy";
  EXPECT_EQ(std::string(4096, 'x'), *buf);

  for (size_t i = 0; i < VsStreamBuffers::MAX_KEPT + 3; ++i) {
    VsStreamBuffers::Give(std::unique_ptr<std::string>(new std::string(16, 'y')));
  }
  EXPECT_EQ(VsStreamBuffers::MAX_KEPT, VsStreamBuffers::Kept());
  VsStreamBuffers::Give(nullptr);
  EXPECT_EQ(VsStreamBuffers::MAX_KEPT, VsStreamBuffers::Kept());
  EXPECT_TRUE(VsStreamBuffers::Take() != nullptr);
  EXPECT_EQ(VsStreamBuffers::MAX_KEPT - 1, VsStreamBuffers::Kept());
}

// The end of the last stream frees the kept buffers; the end of another one does not.
TEST(VsStreamBuffersTest, TheLastStreamToEndEmptiesThePool) {
  ASSERT_TRUE(NoStreamRuns());
  std::unique_ptr<VsStreamActivity> first(new VsStreamActivity);
  std::unique_ptr<VsStreamActivity> second(new VsStreamActivity);
  VsStreamBuffers::Give(std::unique_ptr<std::string>(new std::string(16, 'z')));
  const size_t kept = VsStreamBuffers::Kept();
  ASSERT_GT(kept, 0u);
  first.reset();
  EXPECT_EQ(kept, VsStreamBuffers::Kept());
  second.reset();
  EXPECT_EQ(0u, VsStreamBuffers::Kept());
}

}  // namespace
