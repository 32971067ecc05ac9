// The disk reader and writer of a disk stream, over one VDDK connection each.
#ifndef VS_VDDK_API_H
#define VS_VDDK_API_H

#include <cstdint>
#include <memory>
#include <string>

#include "vmware/vmware_proxy_api.h"
#include "vs_vddk_driver.h"
#include "vs_ws_util.h"

// The disk access of one stream: opens the disk through VDDK (logging in to vSphere only for
// the open), moves byte ranges, and releases it all again. Used by the one thread of its stream.
// Life: SetVsphereInfo, DiskOpInit, any number of transfers, DiskOpDestroy, deletion.
class VsVddkApi {
 public:
  VsVddkApi();
  // Releases the read buffer only: DiskOpDestroy must have run.
  ~VsVddkApi();
  VsVddkApi(const VsVddkApi&) = delete;
  VsVddkApi& operator=(const VsVddkApi&) = delete;

  void SetVsphereInfo(const VsphereInfo& auth);
  // Finds the machine (and the snapshot when `snap_id` is not -1), connects VDDK to it with the
  // server's verified thumbprint and the caller's transport modes, opens the disk, and closes
  // the vim25 session again. On failure everything opened is undone and the code says which
  // step failed (1052, 1066, 1021, 1202, 1030).
  bs::BsStatus DiskOpInit(const VddkInitInfo& vddk_init_info);
  // Closes the disk (unless already closed or VDDK reported the connection lost), disconnects,
  // cleans up.
  void DiskOpDestroy();

 protected:
  // Byte ranges as the stream messages carry them; refused (1040, nothing moved) unless offset
  // and count are whole sectors and the count fits the 1 MiB buffer (reads) or the data
  // (writes: `len` may exceed `count`, and the bytes past the range are ignored).
  // ReadRange reads into the stream's buffer and on success swaps it with `buf`: `buf` then
  // holds exactly the range, and the string `buf` held before becomes the buffer of the next
  // read, so a caller that hands in a string of earlier ranges makes reads copy- and
  // allocation-free. On failure `buf` is left as it was.
  bs::BsStatus ReadRange(uint64_t offset, uint64_t count, std::string& buf);
  // Hands VDDK the bytes where they lie (no copy).
  bs::BsStatus WriteRange(uint64_t offset, uint64_t count, const char* buf, size_t len);
  // Closes the open disk ahead of DiskOpDestroy, which then skips it: VDDK flushes what was
  // written at the close, so a failed close may have lost data and fails here (1040), as does
  // a connection VDDK reported lost (the close would hang). Success when the disk is closed or
  // was not open.
  bs::BsStatus CloseDisk();

 private:
  // The steps of DiskOpInit up to the open disk, each stopping at its first failure with the
  // failing step's code; the flags say what is open. `thumb_print` is the server's thumbprint
  // once it has been fetched, empty before.
  int OpenDisk(const VddkInitInfo& vddk_init_info, std::string& thumb_print);
  // Whether VDDK's last error says the connection is gone; closing the disk would then hang.
  bool ConnectionLost();
  // Closes the disk when open and `close_disk` is set, disconnects when connected, and cleans
  // up the connection of `thumb_print`; each failure is logged and the next step still runs.
  void Release(const std::string& thumb_print, bool close_disk);

  VsphereInfo _auth_info;
  VsWsUtil _vs_ws_util;
  bool _is_login;
  VsVddkDriver _vs_vddk_driver;
  bool _is_disk_lib_connected;
  bool _is_disk_opened;
  std::string _buf;  // read buffer of up to 1 MiB, sized at the first read (writers have none)
};

class VsVddkReader : public VsVddkApi, public bs::vmware::VsProxyApiReader {
 public:
  ~VsVddkReader() override = default;
  // Not used by the service: each answers with code -1 and touches nothing.
  bs::BsStatus WriteMeta(uint64_t startSector, uint64_t numSectors) override;
  bs::BsStatus WriteMetaDone() override;
  bs::BsStatus Read2(uint64_t& startSector, uint64_t& numSectors, std::string& buf) override;
  // `startSector` and `numSectors` are bytes (offset and count).
  bs::BsStatus Read(uint64_t startSector, uint64_t numSectors, std::string& buf) override;
  void Destroy() override { DiskOpDestroy(); }
};

class VsVddkWriter : public VsVddkApi, public bs::vmware::VsProxyApiWriter {
 public:
  ~VsVddkWriter() override = default;
  // `startSector` and `numSectors` are bytes; `len` must be at least `numSectors` (the data
  // past the range is not written).
  bs::BsStatus Write(uint64_t startSector, uint64_t numSectors, const char* buf,
                     size_t len) override;
  // Closes the disk: a failed flush of the written data fails the stream (1040).
  bs::BsStatus Finish() override { return CloseDisk(); }
  void Destroy() override { DiskOpDestroy(); }
};

#endif  // VS_VDDK_API_H
