// The VDDK wrapper: process-wide set-up of VixDiskLib and VixMntapi, the log functions handed
// to them, and VsVddkDriver, one VDDK session (connection and disk) of one request.
//
// Every VDDK call of the system goes through this unit. A call's full 64-bit result is kept
// (VsVddkDriver::GetVixError); a failure is logged once here, with the low 16 bits of the
// result (the VIX error code) and VDDK's text for it, and reported as false.
#ifndef VS_VDDK_DRIVER_H
#define VS_VDDK_DRIVER_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "vixDiskLib.h"
#include "vmware_common.h"

// ---- Process-wide set-up ----
// REQUIRES for all four: called on the main thread, while no VsVddkDriver is connected: the
// set-up before the first connection, the shutdown after the last.

// VixDiskLib_InitEx(majorVersion, minorVersion, LogFunc, WarnFunc, PanicFunc, libDir,
// configFile). True when VDDK returns 0; otherwise logs the error (VixErrorLog) and returns
// false. The service passes 6, 7, "/opt/vmware_proxy/libs/vmware" and
// "/etc/vmware_proxy/vmware.conf"; VDDK reads the configuration file, this library does not.
bool VsDiskLib_InitEx(unsigned majorVersion, unsigned minorVersion, std::string libDir,
                      std::string configFile);
// VixDiskLib_Exit().
void VsDiskLib_Exit();

// VixMntapi_Init(majorVersion, minorVersion, LogFunc, WarnFunc, PanicFunc, libDir, no
// configuration file), with the result handled as by VsDiskLib_InitEx.
bool VsMntapi_Init(unsigned majorVersion, unsigned minorVersion, std::string libDir);
// VixMntapi_Exit().
void VsMntapi_Exit();

// ---- Log functions handed to VDDK ----
// Each formats VDDK's message into a zero-filled buffer of its own call (1,024 bytes: at most
// 1,023 characters, the rest cut off) and writes it to the module log VMWARE_LOG: LogFunc at
// info level as "VMware Log : %s", WarnFunc at warn level as "VMware Warn : %s", PanicFunc at
// error level as "VMware Panic : %s". PanicFunc only logs; the process goes on.
// Thread-safe: VDDK may call them on any of its threads.
void LogFunc(const char* fmt, va_list args);
void WarnFunc(const char* fmt, va_list args);
void PanicFunc(const char* fmt, va_list args);

// Logs error "vix_error = %d, error_text = %s" with `vix_error` and VDDK's text for it (asked
// with no locale, always released); logs nothing when VDDK has no text. Callers pass the low
// 16 bits of a VDDK result (VIX_ERROR_CODE). Thread-safe.
void VixErrorLog(VixError vix_error);

// One VDDK session: a connection to a machine (optionally as of a snapshot) and one disk on it.
//
// Every member that calls VDDK stores the call's full result in the object (GetVixError); on a
// non-zero result it logs the error with its low 16 bits (VixErrorLog) and returns false; on 0
// it returns true unless said otherwise.
//
// Lifecycle: SetVsphereInfo, a connect, VsDiskLib_Open, reads and writes, then VsDiskLib_Close
// (when a disk is open), VsDiskLib_Disconnect (when connected) and VsDiskLib_Cleanup. The
// owner tracks what is open: handles are not reset by close or disconnect, and the destructor
// closes nothing.
//
// REQUIRES: VsDiskLib_InitEx succeeded and VsDiskLib_Exit has not run. One thread at a time
// per object; objects of different requests run side by side. VDDK forbids overlapping
// VixDiskLib_Open and VixDiskLib_Close calls on different threads: this unit keeps them apart
// with one process-wide lock, held for exactly those two calls.
class VsVddkDriver {
 public:
  // Empty login record, no connection, no disk, last result 0.
  VsVddkDriver();
  // Releases the login record only; closes and disconnects nothing.
  ~VsVddkDriver();
  VsVddkDriver(const VsVddkDriver&) = delete;
  VsVddkDriver& operator=(const VsVddkDriver&) = delete;

  // Copies address, port, user name and password: where and as whom later calls connect.
  void SetVsphereInfo(const VsphereInfo& vsphere_info);

  // The full 64-bit result of the last VDDK call made through this object (0 before any).
  // Compare its VIX_ERROR_CODE with VIX_E_* codes.
  VixError GetVixError();

  // Connects to local disks: no server, no credentials, no machine, no snapshot, no transport
  // modes; read-only when `readOnly`.
  bool VsDiskLib_Connect_Local(bool readOnly);

  // Connects to the machine "moref=" + `vm_mor_item` (exactly as given) on the server of the
  // login record, with its user name and password, port and the server certificate's SHA-1
  // `thumbPrint` (GetVcSslThumbprint). `snap_mor_item` is the snapshot's managed object id
  // (empty: none) and `transportModes` VDDK's ":"-separated mode list; both pass unchanged.
  bool VsDiskLib_Connect_Remote(std::string vm_mor_item, std::string transportModes,
                                std::string thumbPrint, std::string snap_mor_item, bool readOnly);

  // Opens the disk `disk_path` ("[datastore] folder/disk.vmdk") on the connection, with
  // VDDK's read-only open flag when `readOnly`. REQUIRES: connected.
  bool VsDiskLib_Open(std::string disk_path, bool readOnly);

  // Reads or writes `numSectors` sectors of 512 bytes from sector `startSector` on (units are
  // sectors, not bytes). The buffer holds at least numSectors * 512 bytes; VDDK does not keep
  // it after the call. REQUIRES: a disk is open (and, for writes, not read-only).
  bool VsDiskLib_Read(uint64_t startSector, uint64_t numSectors, uint8_t* readBuffer);
  bool VsDiskLib_Write(uint64_t startSector, uint64_t numSectors, uint8_t* writeBuffer);

  // Closes the disk, drops the connection. REQUIRES: open, connected, respectively.
  bool VsDiskLib_Close();
  bool VsDiskLib_Disconnect();

  // Asks VDDK to remove what earlier sessions left on the server of the login record (server,
  // credentials, port and `thumbPrint`; no machine). On success logs at debug level how many
  // items were cleaned up and how many remain.
  bool VsDiskLib_Cleanup(std::string thumbPrint);

  // True with `capacity` set to the disk's size in sectors. False when VDDK fails, and with
  // error "NULL == info" when it succeeds without an information record; `capacity` is then
  // unchanged. REQUIRES: a disk is open.
  bool VsDiskLib_GetInfo(uint64_t& capacity);

  // Tell the server that the backup application "tarnvik_backup" starts or ends work on the
  // machine `vm_mor_item` (parameters as for the remote connect).
  bool VsDiskLib_PrepareForAccess(std::string vm_mor_item, std::string thumbPrint);
  bool VsDiskLib_EndAccess(std::string vm_mor_item, std::string thumbPrint);

 private:
  // The one check of every VDDK result: stores it in _vix_error; true for 0, else logs it
  // (low 16 bits) and returns false.
  bool CheckVixResult(VixError result);

  VsphereInfo _vsphere_info;
  VixDiskLibConnection _connection;
  VixDiskLibHandle _diskHandle;
  VixError _vix_error;
};

#endif  // VS_VDDK_DRIVER_H
