// bs::vmware::VsapiService: the handlers of the gRPC service vsapi.VsapiService.
//
// Each handler turns its request's endpoint and credentials into a fresh provider (made by the
// maker handed to the constructor), calls the one provider operation that belongs to the call
// and copies the result, or the failure's code and description, into the reply. Handlers write
// no log lines (providers log their own failures) and always end the call with
// grpc::Status::OK: failures travel only in the replies' pCommonError.
//
// Threads: the gRPC library runs each call on one of its threads, several calls at once. The
// object is read-only after construction and every call owns its provider, reader or writer,
// so no handler takes a lock.
//
// Callers that give up: for its whole length a handler of a call with one answer (and of the
// inventory scan) installs its call as the one its thread serves (vs_call_stop.h), so that a
// provider's task wait ends at its next poll once the call is cancelled, disconnected or past
// its deadline.
#ifndef VMWARE_SERVICE_H
#define VMWARE_SERVICE_H

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/byte_buffer.h>

#include <memory>

#include "bs_status.h"
#include "vmware/vmware_proxy_api.h"
#include "vsapi.grpc.pb.h"

namespace bs {
namespace vmware {

// One request of a disk stream as it arrived: `parsed` says whether its bytes were a valid
// encoding of M (a proto3 string field with invalid UTF-8, for one, is not); when it is false,
// `msg` holds nothing to use. The disk streams read their requests in this form (see the
// SerializationTraits below), because gRPC's own reader reports a message it cannot parse
// exactly like the clean end of the stream: a restore would then end as a success with its
// later ranges never written.
template <class M>
struct VsStreamRequest {
  M msg;
  bool parsed = false;
};

class VsapiService final : public vsapi::VsapiService::Service {
 public:
  // `proxy_api_maker` is borrowed: it must outlive this object.
  explicit VsapiService(VsPorxyApiMaker* proxy_api_maker);
  ~VsapiService() override;

  VsapiService(const VsapiService&) = delete;
  VsapiService& operator=(const VsapiService&) = delete;

  // The inventory document, sent in pieces of at most 2 MiB (at least one message); a failure
  // is one message holding only `err`.
  grpc::Status gScanVcenter(grpc::ServerContext* context, const vsapi::pComonReq* request,
                            grpc::ServerWriter<vsapi::pScanVcenterResp>* writer) override;
  grpc::Status gGetHostDatastoreInfo(grpc::ServerContext* context,
                                     const vsapi::pGetHostDatastoreReq* request,
                                     vsapi::pGetHostDatastoreResp* response) override;
  grpc::Status gGetVmSize(grpc::ServerContext* context, const vsapi::pGetVmSizeReq* request,
                          vsapi::pGetVmSizeResp* response) override;
  grpc::Status gDeleteSnapshot(grpc::ServerContext* context, const vsapi::pDelSnapshotReq* request,
                               vsapi::pCommonError* response) override;
  grpc::Status gEnableCBT(grpc::ServerContext* context, const vsapi::pEnableCbtReq* request,
                          vsapi::pCommonError* response) override;
  grpc::Status gCreateSnapshot(grpc::ServerContext* context,
                               const vsapi::pCreateSnapshotReq* request,
                               vsapi::pCreateSnapshotResp* response) override;
  // The disk streams as their handlers see them: every request that arrives is delivered,
  // parsed or not, and Read() is false only once the stream has ended (or the call is broken).
  // The constructor registers gRead and gWrite below for the service's two stream methods in
  // place of the generated handlers.
  using ReadStream =
      grpc::ServerReaderWriter<vsapi::pIoReadDataResp, VsStreamRequest<vsapi::pIoMeta>>;
  using WriteStream = grpc::ServerReader<VsStreamRequest<vsapi::pIoWriteDataReq>>;

  // Backup stream: the first message names the disk (`option`, `vsphere_info`), every later one
  // asks for one byte range and is answered with its bytes; a failure ends the stream with one
  // message holding only `err`. A request that cannot be parsed is such a failure
  // (BS_ERROR_MESSAGE_ABNORMAL).
  grpc::Status gRead(grpc::ServerContext* context, ReadStream* stream);
  // Restore stream: the first message names the disk (`options`, `vsphere_info`), every later
  // one carries bytes to write; the one reply is the final status. Success only for a stream
  // that its caller ended after messages that all parsed and were all written; a message that
  // cannot be parsed fails the stream (BS_ERROR_MESSAGE_ABNORMAL) without completing the disk.
  grpc::Status gWrite(grpc::ServerContext* context, WriteStream* reader,
                      vsapi::pCommonError* response);
  grpc::Status gGetVmDetailInfoByVm(grpc::ServerContext* context,
                                    const vsapi::pGetVmDetailInfoByVmReq* request,
                                    vsapi::pGetVmDetailInfoResp* response) override;
  grpc::Status gGetVmDetailInfoBySnap(grpc::ServerContext* context,
                                      const vsapi::pGetVmDetailInfoBySnapReq* request,
                                      vsapi::pGetVmDetailInfoResp* response) override;
  grpc::Status gCreateVm(grpc::ServerContext* context, const vsapi::pCreateVmReq* request,
                         vsapi::pCommonError* response) override;
  grpc::Status gDeleteVm(grpc::ServerContext* context, const vsapi::pVmuuidReq* request,
                         vsapi::pCommonError* response) override;
  grpc::Status gPowerOnVM(grpc::ServerContext* context, const vsapi::pVmuuidReq* request,
                          vsapi::pCommonError* response) override;
  grpc::Status gPowerOffVM(grpc::ServerContext* context, const vsapi::pVmuuidReq* request,
                           vsapi::pCommonError* response) override;
  grpc::Status gFindVmUuidByVmName(grpc::ServerContext* context,
                                   const vsapi::pFindVmUuidByVmNameReq* request,
                                   vsapi::pFindVmUuidByVmNameResp* response) override;

  // Serves the rest of a read stream with `reader` (borrowed): one Read() and one reply per
  // request, in turn, on the calling thread. Success when the stream ends or a reply cannot be
  // written (the caller has gone or the call was cancelled); the reader's failure status, or
  // BS_ERROR_MESSAGE_ABNORMAL for a request that cannot be parsed, otherwise, with nothing more
  // read. Without the call's context a cancelled call is noticed only when a read or write of
  // the stream fails (see the overload below).
  virtual bs::BsStatus doRead(VsProxyApiReader* reader, ReadStream* stream);
  // Writes the rest of a write stream with `writer` (borrowed): one Write() per request.
  // Success when the stream ends (or the call is cancelled); the writer's failure status, or
  // BS_ERROR_MESSAGE_ABNORMAL for a message that cannot be parsed, otherwise, the messages
  // after the failing one left unread.
  virtual bs::BsStatus doWrite(VsProxyApiWriter* writer, WriteStream* reader);

 private:
  // As above, and both also stop before their next step (the next request read, range read,
  // reply written or range written) once `context` says the caller has gone: a cancelled
  // stream frees its threads and its disk at once instead of working on. `context` may be
  // null (never cancelled). gRead and gWrite call these with their call's context.
  bs::BsStatus doRead(VsProxyApiReader* reader, ReadStream* stream, grpc::ServerContext* context);
  bs::BsStatus doWrite(VsProxyApiWriter* writer, WriteStream* reader, grpc::ServerContext* context);

  // Makes the provider for request `t` with `maker`. Without `vsphere_info` the status is
  // BS_ERROR_MESSAGE_ABNORMAL with "message has no vsphere info." and the maker is not asked.
  // On success `proxy` owns the new provider; on failure it is left unchanged and the status is
  // the maker's.
  template <class T>
  bs::BsStatus makeVsproxyApiByRequest(const T* t, VsPorxyApiMaker* maker,
                                       std::shared_ptr<VsProxyApi>& proxy);

  VsPorxyApiMaker* _proxy_api_maker;  // not owned
};

}  // namespace vmware
}  // namespace bs

namespace grpc {

// How gRPC hands a disk stream's request to its handler: the message is parsed here and a
// message whose bytes do not parse still counts as received, with `parsed` false, so that
// the handler can fail the stream instead of taking it for the stream's end. Only receiving
// is defined: the service never sends requests.
template <class M>
class SerializationTraits<bs::vmware::VsStreamRequest<M>, void> {
 public:
  static Status Deserialize(ByteBuffer* buffer, bs::vmware::VsStreamRequest<M>* req) {
    req->parsed = SerializationTraits<M>::Deserialize(buffer, &req->msg).ok();
    return Status::OK;
  }
};

}  // namespace grpc

#endif  // VMWARE_SERVICE_H
