/*
 * Our declarations of the VixDiskLib 6.7 interface: the types, constants and calls that
 * vmware_proxy makes, with the names, C linkage and record layouts of the 6.7 kit, so that a
 * program built against them runs unchanged on the real libvixDiskLib.so.6.
 *
 * One list for both sides: the wrapper (vmware_libs/src/vs_vddk_driver) and our file-backed
 * stand-in libraries (vmware_libs/vddk/standin) include this header, so they cannot drift
 * apart. A build against a real kit (CMake option VDDK_DIR) puts the kit's own header in its
 * place; the wrapper uses nothing that the kit's header lacks.
 *
 * Results: every call that can fail returns a VixError, 0 (VIX_OK) on success. The low 16 bits
 * hold the error code (VIX_ERROR_CODE); the bits above carry extra detail and must be masked
 * off before comparing with a VIX_E_* code.
 *
 * Threads: after VixDiskLib_InitEx, calls on different connections and handles may run on
 * different threads, with one exception: VixDiskLib_Open and VixDiskLib_Close must never
 * overlap, whichever connections they are for. The log functions handed to InitEx may be
 * called on any thread.
 */
#ifndef VMWARE_PROXY_VIXDISKLIB_H
#define VMWARE_PROXY_VIXDISKLIB_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---- */

typedef uint64_t VixError;

#define VIX_OK 0
#define VIX_ERROR_CODE(err) ((err)&0xFFFF)
#define VIX_SUCCEEDED(err) (VIX_OK == (err))
#define VIX_FAILED(err) (VIX_OK != (err))

/* The error codes that our programs and the stand-in use (values as in the kit). */
enum {
  VIX_E_FAIL = 1,
  VIX_E_OUT_OF_MEMORY = 2,
  VIX_E_INVALID_ARG = 3,
  VIX_E_FILE_NOT_FOUND = 4,
  VIX_E_NOT_SUPPORTED = 6,
  VIX_E_FILE_ERROR = 7,
  VIX_E_DISK_FULL = 8,
  VIX_E_FILE_READ_ONLY = 11,
  VIX_E_FILE_ACCESS_ERROR = 13,
  VIX_E_FILE_NAME_INVALID = 22,
  VIX_E_HOST_NETWORK_CONN_REFUSED = 14009,
  VIX_E_DISK_INVALID = 16000,
  VIX_E_DISK_IO = 16002,
  VIX_E_DISK_OUTOFRANGE = 16007
};

/* ---- Disks, sectors and handles ---- */

/* Sector numbers and counts; a sector holds VIXDISKLIB_SECTOR_SIZE bytes. */
typedef uint64_t VixDiskLibSectorType;
#define VIXDISKLIB_SECTOR_SIZE 512

/* Open flags (VixDiskLib_Open). */
#define VIXDISKLIB_FLAG_OPEN_UNBUFFERED 1
#define VIXDISKLIB_FLAG_OPEN_SINGLE_LINK 2
#define VIXDISKLIB_FLAG_OPEN_READ_ONLY 4

/* Opaque handles, owned by the library: a connection lives from ConnectEx to Disconnect, a
 * disk handle from Open to Close. */
typedef struct VixDiskLibConnectParam* VixDiskLibConnection;
typedef struct VixDiskLibHandleStruct* VixDiskLibHandle;

/* The form of the three log functions: a printf-style format and its arguments. */
typedef void(VixDiskLibGenericLogFunc)(const char* fmt, va_list args);

/* ---- Connection parameters ---- */

typedef enum {
  VIXDISKLIB_CRED_UID = 1,       /* user name and password */
  VIXDISKLIB_CRED_SESSIONID = 2, /* an existing vim25 session */
  VIXDISKLIB_CRED_TICKETID = 3,  /* internal */
  VIXDISKLIB_CRED_SSPI = 4,      /* Windows only */
  VIXDISKLIB_CRED_UNKNOWN = 256
} VixDiskLibCredType;

typedef enum {
  VIXDISKLIB_SPEC_VMX = 0,             /* vmxSpec names a virtual machine */
  VIXDISKLIB_SPEC_VSTORAGE_OBJECT = 1, /* spec.vStorageObjSpec names a first-class disk */
  VIXDISKLIB_SPEC_UNKNOWN = 2
} VixDiskLibSpecType;

typedef struct {
  char* userName;
  char* password;
} VixDiskLibUidPasswdCreds;

typedef struct {
  char* cookie;
  char* userName;
  char* key;
} VixDiskLibSessionIdCreds;

typedef struct VixDiskLibTicketIdStruct VixDiskLibTicketId;
typedef struct VixDiskLibConnectParamsStateStruct VixDiskLibConnectParamsState;

typedef struct {
  char* id;
  char* datastoreMoRef;
  char* ssId;
} VixDiskLibVStorageObjectSpec;

/* What ConnectEx, Cleanup, PrepareForAccess and EndAccess are told about the server and the
 * machine. Callers zero-fill the whole record and set what they use; the library only reads
 * it, during the call. A record with no serverName asks for a local connection (disks are
 * files of this machine). */
typedef struct {
  char* vmxSpec;    /* "moref=<managed object id of the machine>" */
  char* serverName; /* vCenter or ESXi address */
  char* thumbPrint; /* SHA-1 of the server certificate, "AB:CD:...": 20 pairs */
  long privateUse;
  VixDiskLibCredType credType;
  union {
    VixDiskLibUidPasswdCreds uid;
    VixDiskLibSessionIdCreds sessionId;
    VixDiskLibTicketId* ticketId;
  } creds;
  uint32_t port;        /* HTTPS port of the server; 0: the default, 443 */
  uint32_t nfcHostPort; /* 0: the default */
  char* vimApiVer;
  char reserved[8];
  VixDiskLibConnectParamsState* state;
  union {
    VixDiskLibVStorageObjectSpec vStorageObjSpec;
  } spec;
  VixDiskLibSpecType specType;
} VixDiskLibConnectParams;

/* ---- Disk information ---- */

typedef struct {
  uint32_t cylinders;
  uint32_t heads;
  uint32_t sectors;
} VixDiskLibGeometry;

typedef enum {
  VIXDISKLIB_ADAPTER_IDE = 1,
  VIXDISKLIB_ADAPTER_SCSI_BUSLOGIC = 2,
  VIXDISKLIB_ADAPTER_SCSI_LSILOGIC = 3,
  VIXDISKLIB_ADAPTER_UNKNOWN = 256
} VixDiskLibAdapterType;

/* Allocated by GetInfo, released with FreeInfo. */
typedef struct {
  VixDiskLibGeometry biosGeo;
  VixDiskLibGeometry physGeo;
  VixDiskLibSectorType capacity; /* in sectors */
  VixDiskLibAdapterType adapterType;
  int numLinks;
  char* parentFileNameHint;
  char* uuid;
} VixDiskLibInfo;

/* ---- Calls ---- */

/* Process-wide set-up, once before any other call: interface version (6.7 here), the three log
 * functions (any may be null), the kit's library folder and its configuration file (may be
 * null). VixDiskLib_Exit undoes it, once, after every connection is gone. */
VixError VixDiskLib_InitEx(uint32_t majorVersion, uint32_t minorVersion,
                           VixDiskLibGenericLogFunc* log, VixDiskLibGenericLogFunc* warn,
                           VixDiskLibGenericLogFunc* panic, const char* libDir,
                           const char* configFile);
void VixDiskLib_Exit(void);

/* Connects to the machine named by connectParams, as of the snapshot `snapshotRef` (its
 * managed object id; null or empty for the current state), trying the transport modes of the
 * ":"-separated list `transportModes` (null: the library's default order). On success
 * *connection holds the new connection. */
VixError VixDiskLib_ConnectEx(const VixDiskLibConnectParams* connectParams, char readOnly,
                              const char* snapshotRef, const char* transportModes,
                              VixDiskLibConnection* connection);
VixError VixDiskLib_Disconnect(VixDiskLibConnection connection);

/* Opens the disk at `path` ("[datastore] folder/disk.vmdk") on the connection; `flags` is a
 * combination of VIXDISKLIB_FLAG_OPEN_*. On success *diskHandle holds the new handle. */
VixError VixDiskLib_Open(const VixDiskLibConnection connection, const char* path, uint32_t flags,
                         VixDiskLibHandle* diskHandle);
VixError VixDiskLib_Close(VixDiskLibHandle diskHandle);

/* On success *info holds a record that the caller releases with VixDiskLib_FreeInfo. */
VixError VixDiskLib_GetInfo(VixDiskLibHandle diskHandle, VixDiskLibInfo** info);
void VixDiskLib_FreeInfo(VixDiskLibInfo* info);

/* Move numSectors whole sectors from startSector on; the buffer holds at least
 * numSectors * VIXDISKLIB_SECTOR_SIZE bytes. */
VixError VixDiskLib_Read(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                         VixDiskLibSectorType numSectors, uint8_t* readBuffer);
VixError VixDiskLib_Write(VixDiskLibHandle diskHandle, VixDiskLibSectorType startSector,
                          VixDiskLibSectorType numSectors, const uint8_t* writeBuffer);

/* Removes what earlier connections to that server left behind; both counters are written. */
VixError VixDiskLib_Cleanup(const VixDiskLibConnectParams* connectParams, uint32_t* numCleanedUp,
                            uint32_t* numRemaining);

/* Tell the server that a backup application starts or ends working on the machine. */
VixError VixDiskLib_PrepareForAccess(const VixDiskLibConnectParams* connectParams,
                                     const char* identity);
VixError VixDiskLib_EndAccess(const VixDiskLibConnectParams* connectParams, const char* identity);

/* The text of an error (locale null: English), or null when the library has none. A text that
 * comes back is released with VixDiskLib_FreeErrorText. */
char* VixDiskLib_GetErrorText(VixError err, const char* locale);
void VixDiskLib_FreeErrorText(char* errMsg);

#ifdef __cplusplus
}
#endif

#endif /* VMWARE_PROXY_VIXDISKLIB_H */
