// The VDDK wrapper: process-wide set-up, log functions, error logging and VsVddkDriver.
#include "vs_vddk_driver.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bl_mutex.h"
#include "vixMntapi.h"
#include "vs_log.h"

namespace {

const size_t VDDK_LOG_BUF_SIZE = 1024;            // one VDDK message: 1,023 characters and the zero
const char ACCESS_IDENTITY[] = "tarnvik_backup";  // who PrepareForAccess/EndAccess name
const char MOREF_PREFIX[] = "moref=";             // vmxSpec of a machine by reference

// VDDK forbids VixDiskLib_Open and VixDiskLib_Close calls that overlap on different threads,
// whatever connections they are for; the service runs its streams concurrently. Held around
// exactly those two calls.
bl::BlMutex vddk_open_close_lock;

// The check behind every VDDK call: true for 0, else the error is logged with its low 16 bits.
bool VixSucceeded(VixError result) {
  // VIX_OK is the zero result. Every other value is a failure.
  if (result == VIX_OK) return true;
  // Only the low 16 bits are logged here; the full value is kept by the caller (CheckVixResult
  // stores it first).
  VixErrorLog(VIX_ERROR_CODE(result));
  return false;
}

// Formats one VDDK message into a buffer of this call and logs it with `prefix`.
void LogVddkMessage(int level, const char* function, const char* prefix, const char* fmt,
                    va_list args) {
  char buf[VDDK_LOG_BUF_SIZE];
  // With the buffer zero-filled, a null `fmt` logs just the prefix. vsnprintf cuts a longer
  // message at 1,023 characters and still ends it with the zero.
  memset(buf, 0, sizeof(buf));
  if (fmt != nullptr) vsnprintf(buf, sizeof(buf), fmt, args);
  // The message is passed as an argument to "%s%s" and not used as the format, so percent signs in
  // VDDK's text are printed as they are.
  CommonLog(level, VMWARE_LOG, "", "", __FILE__, __LINE__, function, "%s%s", prefix, buf);
}

// The connect record of one VDDK call, built on the caller's stack: zero-filled, then pointing
// into copies of the texts that this object owns, so it is valid for its own lifetime only.
// The password copy is wiped when the object goes.
class ConnectParams {
 public:
  // Zero-filling leaves every pointer null and the port 0. The local connect passes the record
  // exactly like that.
  ConnectParams() { memset(&_params, 0, sizeof(_params)); }
  ~ConnectParams() {
    // OPENSSL_cleanse overwrites the password bytes before the string releases its buffer, in a
    // way the compiler may not drop.
    if (!_password.empty()) OPENSSL_cleanse(&_password[0], _password.size());
  }
  // `_params` points into this object's own strings, so a copy would point into another object's
  // buffers. Copying is therefore forbidden.
  ConnectParams(const ConnectParams&) = delete;
  ConnectParams& operator=(const ConnectParams&) = delete;

  // Server, user-and-password credentials, port and thumbprint.
  void SetServer(const VsphereInfo& info, const std::string& thumbprint) {
    _server = info.address;
    _user = info.user_name;
    _password = info.user_pwd;
    _thumbprint = thumbprint;
    // The pointers are taken after the assignments, and the strings are not changed again, so the
    // buffers they point into stay valid.
    _params.serverName = &_server[0];
    _params.credType = VIXDISKLIB_CRED_UID;
    _params.creds.uid.userName = &_user[0];
    _params.creds.uid.password = &_password[0];
    _params.port = info.port;
    _params.thumbPrint = &_thumbprint[0];
  }

  // vmxSpec "moref=<vm_mor_item>".
  void SetMachine(const std::string& vm_mor_item) {
    // For "vm-42" the record gets vmxSpec "moref=vm-42". The order of SetMachine and SetServer
    // does not matter, because they fill separate fields.
    _vmx_spec = MOREF_PREFIX + vm_mor_item;
    _params.vmxSpec = &_vmx_spec[0];
  }

  const VixDiskLibConnectParams* Get() const { return &_params; }

 private:
  std::string _vmx_spec;
  std::string _server;
  std::string _user;
  std::string _password;
  std::string _thumbprint;
  VixDiskLibConnectParams _params;
};

}  // namespace

bool VsDiskLib_InitEx(unsigned majorVersion, unsigned minorVersion, std::string libDir,
                      std::string configFile) {
  // The three log functions are handed to VDDK. The c_str pointers only need to live for this
  // call.
  return VixSucceeded(VixDiskLib_InitEx(majorVersion, minorVersion, LogFunc, WarnFunc, PanicFunc,
                                        libDir.c_str(), configFile.c_str()));
}

void VsDiskLib_Exit() {
  VixDiskLib_Exit();
}

bool VsMntapi_Init(unsigned majorVersion, unsigned minorVersion, std::string libDir) {
  // VixMntapi gets no configuration file.
  return VixSucceeded(VixMntapi_Init(majorVersion, minorVersion, LogFunc, WarnFunc, PanicFunc,
                                     libDir.c_str(), nullptr));
}

void VsMntapi_Exit() {
  VixMntapi_Exit();
}

void LogFunc(const char* fmt, va_list args) {
  LogVddkMessage(BL_LOG_LEVEL_INFO, __FUNCTION__, "VMware Log : ", fmt, args);
}

void WarnFunc(const char* fmt, va_list args) {
  LogVddkMessage(BL_LOG_LEVEL_WARN, __FUNCTION__, "VMware Warn : ", fmt, args);
}

void PanicFunc(const char* fmt, va_list args) {
  LogVddkMessage(BL_LOG_LEVEL_ERROR, __FUNCTION__, "VMware Panic : ", fmt, args);
}

void VixErrorLog(VixError vix_error) {
  // unique_ptr frees the text on every return path. It never calls the deleter when VDDK returned
  // null.
  std::unique_ptr<char, decltype(&VixDiskLib_FreeErrorText)> text(
      VixDiskLib_GetErrorText(vix_error, nullptr), &VixDiskLib_FreeErrorText);
  if (text == nullptr) return;
  VS_ERROR("vix_error = %d, error_text = %s", static_cast<int>(vix_error), text.get());
}

// Null handles and result 0: GetVixError reads 0 before any call.
VsVddkDriver::VsVddkDriver() : _connection(nullptr), _diskHandle(nullptr), _vix_error(VIX_OK) {}

VsVddkDriver::~VsVddkDriver() = default;

void VsVddkDriver::SetVsphereInfo(const VsphereInfo& vsphere_info) {
  _vsphere_info = vsphere_info;
}

VixError VsVddkDriver::GetVixError() {
  return _vix_error;
}

bool VsVddkDriver::CheckVixResult(VixError result) {
  // The result is stored before the check, so a success overwrites an earlier failure and
  // GetVixError always shows the latest call.
  _vix_error = result;
  return VixSucceeded(result);
}

bool VsVddkDriver::VsDiskLib_Connect_Local(bool readOnly) {
  ConnectParams params;
  // The parameters are left untouched, so VDDK sees no server, no credentials and no machine: the
  // zero-filled record.
  return CheckVixResult(
      VixDiskLib_ConnectEx(params.Get(), readOnly, nullptr, nullptr, &_connection));
}

bool VsVddkDriver::VsDiskLib_Connect_Remote(std::string vm_mor_item, std::string transportModes,
                                            std::string thumbPrint, std::string snap_mor_item,
                                            bool readOnly) {
  ConnectParams params;
  params.SetMachine(vm_mor_item);
  params.SetServer(_vsphere_info, thumbPrint);
  return CheckVixResult(VixDiskLib_ConnectEx(params.Get(), readOnly, snap_mor_item.c_str(),
                                             transportModes.c_str(), &_connection));
}

bool VsVddkDriver::VsDiskLib_Open(std::string disk_path, bool readOnly) {
  uint32_t flags = readOnly ? VIXDISKLIB_FLAG_OPEN_READ_ONLY : 0;
  VixError result = VIX_OK;
  {
    // The lock covers only the open call. CheckVixResult runs after the lock is released, so
    // logging a failure never holds up other streams.
    bl::BlAutoLocker hold(&vddk_open_close_lock);
    result = VixDiskLib_Open(_connection, disk_path.c_str(), flags, &_diskHandle);
  }
  return CheckVixResult(result);
}

bool VsVddkDriver::VsDiskLib_Read(uint64_t startSector, uint64_t numSectors, uint8_t* readBuffer) {
  // Reads and writes take no lock. They use this object's handle and run alongside other sessions.
  return CheckVixResult(VixDiskLib_Read(_diskHandle, startSector, numSectors, readBuffer));
}

bool VsVddkDriver::VsDiskLib_Write(uint64_t startSector, uint64_t numSectors,
                                   uint8_t* writeBuffer) {
  return CheckVixResult(VixDiskLib_Write(_diskHandle, startSector, numSectors, writeBuffer));
}

bool VsVddkDriver::VsDiskLib_Close() {
  VixError result = VIX_OK;
  {
    bl::BlAutoLocker hold(&vddk_open_close_lock);
    // `_diskHandle` keeps its value after the close. The owner must not close the same disk twice.
    result = VixDiskLib_Close(_diskHandle);
  }
  return CheckVixResult(result);
}

bool VsVddkDriver::VsDiskLib_Disconnect() {
  // `_connection` likewise keeps its value after disconnecting.
  return CheckVixResult(VixDiskLib_Disconnect(_connection));
}

bool VsVddkDriver::VsDiskLib_Cleanup(std::string thumbPrint) {
  ConnectParams params;
  params.SetServer(_vsphere_info, thumbPrint);
  uint32_t numCleanedUp = 0;
  uint32_t numRemaining = 0;
  if (!CheckVixResult(VixDiskLib_Cleanup(params.Get(), &numCleanedUp, &numRemaining))) {
    return false;
  }
  // The unsigned counts are cast to int to match %d.
  VS_DEBUG("VixDiskLib_Cleanup success! numCleanedUp = %d, numRemaining = %d",
           static_cast<int>(numCleanedUp), static_cast<int>(numRemaining));
  return true;
}

bool VsVddkDriver::VsDiskLib_GetInfo(uint64_t& capacity) {
  VixDiskLibInfo* raw_info = nullptr;
  VixError result = VixDiskLib_GetInfo(_diskHandle, &raw_info);
  // The record is put into unique_ptr before the result is checked, so it is freed on every
  // return, failures included.
  std::unique_ptr<VixDiskLibInfo, decltype(&VixDiskLib_FreeInfo)> info(raw_info,
                                                                       &VixDiskLib_FreeInfo);
  if (!CheckVixResult(result)) return false;
  // VDDK reported success but gave no record. This is treated as a failure, and `capacity` is not
  // touched.
  if (info == nullptr) {
    VS_ERROR("NULL == info");
    return false;
  }
  // The capacity is in sectors, the same unit VsDiskLib_Read takes.
  capacity = info->capacity;
  return true;
}

bool VsVddkDriver::VsDiskLib_PrepareForAccess(std::string vm_mor_item, std::string thumbPrint) {
  ConnectParams params;
  params.SetMachine(vm_mor_item);
  params.SetServer(_vsphere_info, thumbPrint);
  // The same identity string is passed by EndAccess, so the server can pair the start and the end.
  return CheckVixResult(VixDiskLib_PrepareForAccess(params.Get(), ACCESS_IDENTITY));
}

bool VsVddkDriver::VsDiskLib_EndAccess(std::string vm_mor_item, std::string thumbPrint) {
  ConnectParams params;
  params.SetMachine(vm_mor_item);
  params.SetServer(_vsphere_info, thumbPrint);
  return CheckVixResult(VixDiskLib_EndAccess(params.Get(), ACCESS_IDENTITY));
}
