#include "vmware_service.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "vs_call_stop.h"
#include "vs_stream_buffers.h"

namespace bs {
namespace vmware {

namespace {

// Largest piece of the inventory document in one stream message (2 MiB). gRPC's default
// receive limit is 4 MiB, so a piece and its framing always fit.
const size_t SCAN_PIECE_SIZE = 0x200000;

// A UTF-8 sequence is at most four bytes: a lead byte and up to three continuation bytes.
const size_t UTF8_MAX_CONTINUATION = 3;

const char* const NO_VSPHERE_INFO_TEXT = "message has no vsphere info.";
// The read and the write stream report a first message without options in the same words.
const char* const NO_OPTIONS_TEXT = "doRead first message don't has options.";
// Both streams, for any of their messages.
const char* const NOT_PARSED_TEXT = "message can't be parsed.";

// Readers and writers are released in two steps: Destroy() once, then delete.
struct DestroyAndDelete {
  template <class T>
  void operator()(T* p) const {
    p->Destroy();
    delete p;
  }
};

// Whether the call has ended on the caller's side (cancelled, disconnected, deadline passed,
// server shutting down); no context: never.
bool IsCancelled(grpc::ServerContext* context) {
  return context != nullptr && context->IsCancelled();
}

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the piece of `text` that starts at `offset`: at most SCAN_PIECE_SIZE bytes, and
// never ending inside a UTF-8 character, because `result` is a proto3 string and receivers
// refuse a message whose string is not valid UTF-8. The pieces still join into the document.
// REQUIRES: offset < text.size(), or offset == 0 for the empty text.
size_t ScanPieceLength(const std::string& text, size_t offset) {
  size_t len = std::min(SCAN_PIECE_SIZE, text.size() - offset);
  if (offset + len == text.size()) return len;
  size_t back = 0;  // continuation bytes at the cut that belong to the next piece's character
  while (back < UTF8_MAX_CONTINUATION && back + 1 < len &&
         IsUtf8Continuation(text[offset + len - back])) {
    ++back;
  }
  // Moving the cut back only helps when it then sits on the character's lead byte; text that
  // is no UTF-8 to begin with is cut at the full length.
  if (back > 0 && !IsUtf8Continuation(text[offset + len - back])) len -= back;
  return len;
}

// The handler's call as the vSphere library's long waits see it: cancelled once its caller has
// gone (cancelled, disconnected, deadline passed) or the server is shutting down.
class ServerCallCancel final : public VsCallCancel {
 public:
  explicit ServerCallCancel(grpc::ServerContext* context) : _context(context) {}
  bool IsCancelled() const override { return _context->IsCancelled(); }

 private:
  grpc::ServerContext* _context;  // the handler's; outlives this object
};

// Makes the handler's call the one that the provider's waits on this thread check, for the
// handler's life: a task wait then ends at its next poll once nobody waits for the answer.
class CallWatch {
 public:
  explicit CallWatch(grpc::ServerContext* context) : _cancel(context), _scope(&_cancel) {}

 private:
  ServerCallCancel _cancel;  // declared first: the scope refers to it
  VsCallScope _scope;
};

// The position of `method` among the methods of vsapi.VsapiService, which is the index under
// which the generated service registers its handler.
int MethodIndex(const char* method) {
  const google::protobuf::ServiceDescriptor* service =
      vsapi::pIoMeta::descriptor()->file()->FindServiceByName("VsapiService");
  const google::protobuf::MethodDescriptor* found =
      service == nullptr ? nullptr : service->FindMethodByName(method);
  GPR_ASSERT(found != nullptr);  // the schema compiled into this library names it
  return found->index();
}

void FillError(const bs::BsStatus& status, vsapi::pCommonError* err) {
  err->set_err_code(status.ErrorCode());
  err->set_err_desc(status.ErrorDesc());
}

VsphereInfo ToVsphereInfo(const vsapi::pSetVsphereReq& req) {
  VsphereInfo info;
  info.address = req.host();
  info.port = static_cast<uint32_t>(req.port());  // the wire's int32 taken as unsigned
  info.user_name = req.user_name();
  info.user_pwd = req.user_pwd();
  return info;  // vsphere_url is not used
}

VddkInitInfo ToVddkInitInfo(const vsapi::pIoOptions& options) {
  VddkInitInfo info;
  info.vm_uuid = options.vm_uuid();
  info.snap_id = options.snap_id();
  info.transportModes = options.trans_mode();
  info.readonly = options.read_only() != 0;
  info.disk_path = options.disk_path();
  return info;
}

}  // namespace

template <class T>
bs::BsStatus VsapiService::makeVsproxyApiByRequest(const T* t, VsPorxyApiMaker* maker,
                                                   std::shared_ptr<VsProxyApi>& proxy) {
  if (!t->has_vsphere_info()) return bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NO_VSPHERE_INFO_TEXT);
  if (maker == nullptr) return bs::BsStatus(BS_ERROR_BAD_STATUS, "no provider maker.");

  VsProxyApi* api = nullptr;
  const bs::BsStatus status = maker->MakeVsProxyApi(ToVsphereInfo(t->vsphere_info()), api);
  std::shared_ptr<VsProxyApi> made(api);  // ours whatever the outcome
  if (status.Failure()) return status;
  if (!made) return bs::BsStatus(BS_ERROR_BAD_STATUS, "provider maker gave no provider.");
  proxy = std::move(made);
  return bs::BsStatusOk;
}

VsapiService::VsapiService(VsPorxyApiMaker* proxy_api_maker) : _proxy_api_maker(proxy_api_maker) {
  // The stream methods get handlers that read VsStreamRequest instead of the bare messages, so
  // a request that cannot be parsed is told apart from the end of the stream. The handlers are
  // the library's synchronous ones, as generated: each stream still runs on one server thread.
  // Registering them marks the client stream gWrite as bidirectional; the server treats both
  // kinds alike (no message is read before the handler runs), and callers see no difference.
  MarkMethodStreamed(
      MethodIndex("gRead"),
      new grpc::internal::BidiStreamingHandler<VsapiService, VsStreamRequest<vsapi::pIoMeta>,
                                               vsapi::pIoReadDataResp>(&VsapiService::gRead, this));
  MarkMethodStreamed(
      MethodIndex("gWrite"),
      new grpc::internal::ClientStreamingHandler<
          VsapiService, VsStreamRequest<vsapi::pIoWriteDataReq>, vsapi::pCommonError>(
          &VsapiService::gWrite, this));
}

VsapiService::~VsapiService() = default;

grpc::Status VsapiService::gScanVcenter(grpc::ServerContext* context,
                                        const vsapi::pComonReq* request,
                                        grpc::ServerWriter<vsapi::pScanVcenterResp>* writer) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string vc_arch;
  if (status.Ok()) status = proxy->ScanVcenter(vc_arch);
  if (status.Failure()) {
    vsapi::pScanVcenterResp resp;
    FillError(status, resp.mutable_err());
    writer->Write(resp);  // a caller that has gone needs nothing more
    return grpc::Status::OK;
  }

  // At least one message, so an empty document arrives as one empty piece.
  size_t offset = 0;
  do {
    const size_t len = ScanPieceLength(vc_arch, offset);
    vsapi::pScanVcenterResp resp;
    resp.set_result(vc_arch.data() + offset, len);
    if (!writer->Write(resp)) break;  // caller gone or call cancelled
    offset += len;
  } while (offset < vc_arch.size());
  return grpc::Status::OK;
}

grpc::Status VsapiService::gGetHostDatastoreInfo(grpc::ServerContext* context,
                                                 const vsapi::pGetHostDatastoreReq* request,
                                                 vsapi::pGetHostDatastoreResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string datastore_info;
  if (status.Ok()) status = proxy->GetHostDatastoreInfo(request->host_mac(), datastore_info);
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_datastore_info(std::move(datastore_info));
  }
  return grpc::Status::OK;
}

grpc::Status VsapiService::gGetVmSize(grpc::ServerContext* context,
                                      const vsapi::pGetVmSizeReq* request,
                                      vsapi::pGetVmSizeResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  int64_t vm_size = 0;
  if (status.Ok()) status = proxy->GetVmSize(request->uuid(), vm_size);
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_vm_size(vm_size);
  }
  return grpc::Status::OK;
}

grpc::Status VsapiService::gDeleteSnapshot(grpc::ServerContext* context,
                                           const vsapi::pDelSnapshotReq* request,
                                           vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) {
    status = proxy->DeleteSnapshot(request->vm_uuid(), request->id(), request->sync() != 0);
  }
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gEnableCBT(grpc::ServerContext* context,
                                      const vsapi::pEnableCbtReq* request,
                                      vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) status = proxy->EnableCBT(request->uuid());
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gCreateSnapshot(grpc::ServerContext* context,
                                           const vsapi::pCreateSnapshotReq* request,
                                           vsapi::pCreateSnapshotResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string snap_info;
  if (status.Ok()) {
    status = proxy->CreateSnapshot(request->vm_uuid(), request->snapshot_name(), snap_info);
  }
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_snap_info(std::move(snap_info));
  }
  return grpc::Status::OK;
}

grpc::Status VsapiService::gRead(grpc::ServerContext* context, ReadStream* stream) {
  VsStreamActivity activity;
  VsStreamRequest<vsapi::pIoMeta> request;
  if (!stream->Read(&request)) return grpc::Status::OK;  // no message: nothing to open
  const vsapi::pIoMeta& first = request.msg;

  bs::BsStatus status;
  std::shared_ptr<VsProxyApi> proxy;
  if (!request.parsed) {
    status = bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NOT_PARSED_TEXT);
  } else if (!first.has_option()) {
    status = bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NO_OPTIONS_TEXT);
  } else {
    status = makeVsproxyApiByRequest(&first, _proxy_api_maker, proxy);
  }
  if (status.Ok()) {
    // The first message only names the disk: its range is not served.
    VsProxyApiReader* made = nullptr;
    status = proxy->MakeVsReader(ToVddkInitInfo(first.option()), made);
    std::unique_ptr<VsProxyApiReader, DestroyAndDelete> reader(made);  // even after a failure
    if (status.Ok()) status = doRead(reader.get(), stream, context);
    reader.reset();  // the disk is released before the error message goes out
  }
  if (status.Failure()) {
    vsapi::pIoReadDataResp resp;
    FillError(status, resp.mutable_err());
    stream->Write(resp);  // a caller that has gone needs nothing more
  }
  return grpc::Status::OK;
}

bs::BsStatus VsapiService::doRead(VsProxyApiReader* reader, ReadStream* stream) {
  return doRead(reader, stream, nullptr);
}

bs::BsStatus VsapiService::doRead(VsProxyApiReader* reader, ReadStream* stream,
                                  grpc::ServerContext* context) {
  // One request read, its range read, one reply written, strictly in turn on this thread:
  // the socket's send buffer already lets the next range be read while this one goes out, and
  // a read-ahead thread cost more in hand-offs than it gained. Each range is read into a pooled
  // buffer that becomes the reply's data as it is and returns to the pool once gRPC has sent
  // it (vs_stream_buffers.h), so no range is copied in user space.
  VsStreamRequest<vsapi::pIoMeta> request;  // kept for the whole stream: its memory is reused
  const vsapi::pIoMeta& req = request.msg;
  vsapi::pIoReadDataResp resp;
  while (!IsCancelled(context) && stream->Read(&request) && !IsCancelled(context)) {
    if (!request.parsed) return bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NOT_PARSED_TEXT);
    std::unique_ptr<std::string> buf = VsStreamBuffers::Take();
    const bs::BsStatus status = reader->Read(static_cast<uint64_t>(req.startsector()),
                                             static_cast<uint64_t>(req.numsectors()), *buf);
    if (status.Failure()) {
      VsStreamBuffers::Give(std::move(buf));
      return status;  // what is still in the stream stays unread
    }
    resp.set_startsector(req.startsector());
    resp.set_numsectors(req.numsectors());
    if (buf->empty()) {
      VsStreamBuffers::Give(std::move(buf));
      resp.clear_data();
    } else {
      resp.set_allocated_data(buf.release());
    }
    // Caller gone: nothing more to send.
    if (IsCancelled(context) || !stream->Write(resp)) break;
  }
  return bs::BsStatusOk;
}

grpc::Status VsapiService::gWrite(grpc::ServerContext* context, WriteStream* reader,
                                  vsapi::pCommonError* response) {
  VsStreamActivity activity;
  bs::BsStatus status;
  std::shared_ptr<VsProxyApi> proxy;
  VsStreamRequest<vsapi::pIoWriteDataReq> request;
  if (reader->Read(&request)) {
    const vsapi::pIoWriteDataReq& first = request.msg;
    if (!request.parsed) {
      status = bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NOT_PARSED_TEXT);
    } else if (!first.has_options()) {
      status = bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NO_OPTIONS_TEXT);
    } else {
      status = makeVsproxyApiByRequest(&first, _proxy_api_maker, proxy);
    }
    if (status.Ok()) {
      // The first message only names the disk: its range and data are not written.
      VsProxyApiWriter* made = nullptr;
      status = proxy->MakeVsWriter(ToVddkInitInfo(first.options()), made);
      std::unique_ptr<VsProxyApiWriter, DestroyAndDelete> writer(made);  // even after a failure
      if (status.Ok()) status = doWrite(writer.get(), reader, context);
      // Only a completed stream has its data on the disk: success is said after that. A stream
      // cut short by a failure, an unparsable message included, is not completed.
      if (status.Ok()) status = writer->Finish();
    }
  }
  FillError(status, response);
  return grpc::Status::OK;
}

bs::BsStatus VsapiService::doWrite(VsProxyApiWriter* writer, WriteStream* reader) {
  return doWrite(writer, reader, nullptr);
}

bs::BsStatus VsapiService::doWrite(VsProxyApiWriter* writer, WriteStream* reader,
                                   grpc::ServerContext* context) {
  // One message is kept for the whole stream: parsing the next one into it reuses its data
  // string's memory, so a stream of 1 MiB writes allocates its buffer once.
  VsStreamRequest<vsapi::pIoWriteDataReq> request;
  const vsapi::pIoWriteDataReq& req = request.msg;
  while (!IsCancelled(context) && reader->Read(&request) && !IsCancelled(context)) {
    // The ranges after it would be missing from the disk.
    if (!request.parsed) return bs::BsStatus(BS_ERROR_MESSAGE_ABNORMAL, NOT_PARSED_TEXT);
    const std::string& data = req.data();
    const bs::BsStatus status =
        writer->Write(static_cast<uint64_t>(req.startsector()),
                      static_cast<uint64_t>(req.numsectors()), data.data(), data.size());
    if (status.Failure()) return status;  // what is still in the stream stays unread
  }
  return bs::BsStatusOk;
}

grpc::Status VsapiService::gGetVmDetailInfoByVm(grpc::ServerContext* context,
                                                const vsapi::pGetVmDetailInfoByVmReq* request,
                                                vsapi::pGetVmDetailInfoResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string detail_info;
  if (status.Ok()) status = proxy->GetVmDetailInfoByVm(request->vm_uuid(), detail_info);
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_detail_info(std::move(detail_info));
  }
  return grpc::Status::OK;
}

grpc::Status VsapiService::gGetVmDetailInfoBySnap(grpc::ServerContext* context,
                                                  const vsapi::pGetVmDetailInfoBySnapReq* request,
                                                  vsapi::pGetVmDetailInfoResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string detail_info;
  if (status.Ok()) status = proxy->GetVmDetailInfoBySnap(request->vm_query_info(), detail_info);
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_detail_info(std::move(detail_info));
  }
  return grpc::Status::OK;
}

grpc::Status VsapiService::gCreateVm(grpc::ServerContext* context,
                                     const vsapi::pCreateVmReq* request,
                                     vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) {
    status = proxy->CreateVm(request->host_mac(), request->datastore_name(), request->vm_config());
  }
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gDeleteVm(grpc::ServerContext* context, const vsapi::pVmuuidReq* request,
                                     vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) status = proxy->DeleteVm(request->vm_uuid());
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gPowerOnVM(grpc::ServerContext* context,
                                      const vsapi::pVmuuidReq* request,
                                      vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) status = proxy->PowerOnVM(request->vm_uuid());
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gPowerOffVM(grpc::ServerContext* context,
                                       const vsapi::pVmuuidReq* request,
                                       vsapi::pCommonError* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  if (status.Ok()) status = proxy->PowerOffVM(request->vm_uuid());
  FillError(status, response);
  return grpc::Status::OK;
}

grpc::Status VsapiService::gFindVmUuidByVmName(grpc::ServerContext* context,
                                               const vsapi::pFindVmUuidByVmNameReq* request,
                                               vsapi::pFindVmUuidByVmNameResp* response) {
  CallWatch watch(context);
  std::shared_ptr<VsProxyApi> proxy;
  bs::BsStatus status = makeVsproxyApiByRequest(request, _proxy_api_maker, proxy);
  std::string vm_uuid;
  if (status.Ok()) status = proxy->FindVmUuidByVmName(request->vm_name(), vm_uuid);
  if (status.Failure()) {
    FillError(status, response->mutable_err());
  } else {
    response->set_vm_uuid(std::move(vm_uuid));
  }
  return grpc::Status::OK;
}

}  // namespace vmware
}  // namespace bs
