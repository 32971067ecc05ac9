// The provider interfaces of the VMware proxy service: what the request handlers call to do the
// virtual-machine work, without knowing how it is done.
//
// For every call a handler asks the process's one VsPorxyApiMaker for a fresh VsProxyApi,
// calls exactly one operation on it and drops it. Disk streams ask the provider for a reader
// or a writer and move one byte range per stream message through it.
//
// Providers, readers and writers see only the plain records of vmware_common.h (VsphereInfo,
// VddkInitInfo): never the service schema's messages, never the vim25 binding.
//
// Reporting: every operation returns a bs::BsStatus. Code 0 is success; a provider's failure
// carries a catalogue code (QV_ERROR_..., qv_common_error.h) and an empty description, which the
// handler copies into the reply unchanged. Operations must not throw.
//
// Threads: a provider, reader or writer belongs to the one call that made it and is used by one
// thread only; none is locked. VsPorxyApiMaker::MakeVsProxyApi may run on several threads at
// once.
#ifndef VMWARE_PROXY_API_H
#define VMWARE_PROXY_API_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bs_status.h"
#include "vmware_common.h"

namespace bs {
namespace vmware {

// Reader of one opened virtual disk (a backup stream).
//
// Life: made by VsProxyApi::MakeVsReader, then any number of Read() calls, then Destroy()
// exactly once, then `delete` through the virtual destructor by whoever received it.
class VsProxyApiReader {
 public:
  virtual ~VsProxyApiReader() = default;

  // Not used by the service; an implementation may answer each with a failure.
  virtual bs::BsStatus WriteMeta(uint64_t startSector, uint64_t numSectors) = 0;
  virtual bs::BsStatus WriteMetaDone() = 0;
  virtual bs::BsStatus Read2(uint64_t& startSector, uint64_t& numSectors, std::string& buf) = 0;

  // Reads the range of `numSectors` BYTES from BYTE offset `startSector` (the names follow the
  // stream messages; both values are bytes). On success `buf` holds the bytes of the range; on
  // failure `buf` is left as it was. What `buf` holds on entry does not matter: the service
  // hands in strings of earlier replies so that an implementation may reuse their memory. The
  // values come straight from the caller's message: the reader itself refuses ranges it cannot
  // serve (too long, past the disk) with a failure.
  //
  // REQUIRES: MakeVsReader succeeded; Destroy() not yet called.
  virtual bs::BsStatus Read(uint64_t startSector, uint64_t numSectors, std::string& buf) = 0;

  // Releases the disk: closes it and drops the VDDK connection. Valid after a failed open too
  // (it then releases whatever the open left). Called once, before deletion.
  virtual void Destroy() = 0;
};

// Writer of one opened virtual disk (a restore stream). Life as for VsProxyApiReader.
class VsProxyApiWriter {
 public:
  virtual ~VsProxyApiWriter() = default;

  // Writes to the range of `numSectors` BYTES at BYTE offset `startSector`, taking the bytes
  // from `buf`, of which `len` are available; `buf` is borrowed for the length of the call.
  // The values come straight from the caller's message: the writer refuses a range that `len`
  // cannot fill or that it cannot serve with a failure.
  // REQUIRES: MakeVsWriter succeeded; Destroy() not yet called.
  virtual bs::BsStatus Write(uint64_t startSector, uint64_t numSectors, const char* buf,
                             size_t len) = 0;

  // Completes the stream after its last range: success only when every byte written is on
  // stable storage, else the failure that kept it from getting there (the data may be lost).
  // Nothing may be written afterwards; Destroy() still follows. The default has nothing to
  // complete and succeeds.
  // REQUIRES: MakeVsWriter succeeded; called at most once, before Destroy().
  virtual bs::BsStatus Finish() { return bs::BsStatusOk; }

  // As VsProxyApiReader::Destroy().
  virtual void Destroy() = 0;
};

// Provider of the virtual-machine operations for one request's endpoint and credentials.
//
// Every operation below: a string input is passed as a const reference, a number or flag by
// value; an out-parameter is written on success only (an out text starts empty at the caller).
class VsProxyApi {
 public:
  // Keeps a copy of `info`: where and as whom the provider logs in.
  explicit VsProxyApi(const VsphereInfo& info) : _auth_info(info) {}
  virtual ~VsProxyApi() = default;

  VsProxyApi(const VsProxyApi&) = delete;
  VsProxyApi& operator=(const VsProxyApi&) = delete;

  // The inventory document of the endpoint (JSON, as the vSphere library renders it).
  virtual bs::BsStatus ScanVcenter(std::string& vc_arch) = 0;
  // The datastore document of the ESXi host that has a physical NIC with MAC `host_mac`.
  virtual bs::BsStatus GetHostDatastoreInfo(const std::string& host_mac,
                                            std::string& datastore_info) = 0;
  // The size in bytes of the machine with BIOS UUID `vm_uuid` (the sum of its disks).
  virtual bs::BsStatus GetVmSize(const std::string& vm_uuid, int64_t& vm_size) = 0;
  // Deletes snapshot `id` of the machine; with `sync_flag` waits until vSphere has finished.
  virtual bs::BsStatus DeleteSnapshot(const std::string& vm_uuid, int id, bool sync_flag) = 0;
  // Turns changed-block tracking on for the machine.
  virtual bs::BsStatus EnableCBT(const std::string& vm_uuid) = 0;
  // Takes a snapshot named `snap_name`; `snap_info` receives its id as decimal text.
  virtual bs::BsStatus CreateSnapshot(const std::string& vm_uuid, const std::string& snap_name,
                                      std::string& snap_info) = 0;
  // The machine-detail document of the machine as it is now.
  virtual bs::BsStatus GetVmDetailInfoByVm(const std::string& vm_uuid,
                                           std::string& detail_info) = 0;
  // The machine-detail document as of the snapshot named by the query document
  // `vm_query_info`, with the changed areas of the disks it lists.
  virtual bs::BsStatus GetVmDetailInfoBySnap(const std::string& vm_query_info,
                                             std::string& detail_info) = 0;
  // Creates a machine from the configuration document `vm_config` on the host with a NIC of
  // MAC `host_mac`, its files on datastore `datastore_name`.
  virtual bs::BsStatus CreateVm(const std::string& host_mac, const std::string& datastore_name,
                                const std::string& vm_config) = 0;
  virtual bs::BsStatus DeleteVm(const std::string& vm_uuid) = 0;
  virtual bs::BsStatus PowerOnVM(const std::string& vm_uuid) = 0;
  virtual bs::BsStatus PowerOffVM(const std::string& vm_uuid) = 0;
  // The BIOS UUID of the first machine whose display name is exactly `vm_name`; `vm_uuid` is
  // left unchanged when no machine has that name (which is no failure).
  virtual bs::BsStatus FindVmUuidByVmName(const std::string& vm_name, std::string& vm_uuid) = 0;

  // Opens the disk that `vddk_init_info` names for reading. A new reader is stored in `reader`
  // even when the open fails: the caller owns it either way, calls Destroy() on it once and
  // then deletes it. `reader` is left null only when no object could be made.
  virtual bs::BsStatus MakeVsReader(const VddkInitInfo& vddk_init_info,
                                    VsProxyApiReader*& reader) = 0;
  // As MakeVsReader, for writing.
  virtual bs::BsStatus MakeVsWriter(const VddkInitInfo& vddk_init_info,
                                    VsProxyApiWriter*& writer) = 0;

 protected:
  VsphereInfo _auth_info;  // endpoint and credentials of the request; never logged
};

// Maker of providers (the spelling "Porxy" is the established name of this interface).
class VsPorxyApiMaker {
 public:
  virtual ~VsPorxyApiMaker() = default;

  // Makes a fresh provider for the endpoint and credentials in `info` and stores it in `api`.
  // The caller owns whatever is stored in `api`, success or failure, and deletes it; on
  // success `api` is never null. May run on several threads at once.
  virtual bs::BsStatus MakeVsProxyApi(const VsphereInfo& info, VsProxyApi*& api) = 0;
};

}  // namespace vmware
}  // namespace bs

#endif  // VMWARE_PROXY_API_H
