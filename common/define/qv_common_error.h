// Error codes shared by the server-side modules and their three-language message catalogue.
//
// Every code has an enumerator (its value is the code) and, apart from the few named below,
// one row in G_QvErrorMsgs giving its text in English, simplified Chinese and traditional
// Chinese. Codes leave the process as plain integers (the proxy service puts them into its
// replies), so the numeric values are part of the interface and never change.
//
// The catalogue is data only: nothing here looks a row up by code or by language; users name
// the enumerator. The table is defined in this header with internal linkage, so every unit that
// includes it holds its own identical copy, built row by row during that unit's static
// initialisation and never changed afterwards. Reading it needs no lock.
//
// Layout, in this order:
//   1. area constants: where each area's codes begin;
//   2. one code enumeration per area, in area order (general, virtual machine; the database,
//      operating-system, file, real-time, HA, CDP and de-duplication enumerations follow the
//      virtual-machine one);
//   3. the language enumeration and the row record;
//   4. G_QvErrorMsgs, its rows grouped by area in the same order as the enumerations (the table
//      of web-request messages, G_WebErrorMsgs, goes after it);
//   5. compile-time checks that tie the enumerations, the area constants and the row count
//      together.
#ifndef QV_COMMON_ERROR_H
#define QV_COMMON_ERROR_H

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Areas. Each area owns the codes from its constant up to the next area's. The virtual-machine
// area has a second range from QV_ERROR_VM_BEGIN2; the P2V area has no codes yet.
// ---------------------------------------------------------------------------------------------
constexpr int32_t QV_ERROR_GENERAL_BEGIN = 0;
// The first virtual-machine range runs from 1000 up to 1999, because the database area opens at
// 2000. Every platform block from QV_ERROR_VM_GENERAL_BEGIN to the OPENSTACK block, whose LAN-free
// run ends at 1957, falls inside it. The static checks at the end of the header tie those blocks
// to this constant and to 2000.
constexpr int32_t QV_ERROR_VM_BEGIN = 1000;
// Database codes run from 2000 up to 2999. The six block constants further down split this range
// at 2200, 2400, 2500, 2600, 2700 and 2800, with 2000 to 2199 left to the general database block.
constexpr int32_t QV_ERROR_DB_BEGIN = 2000;
// Operating-system codes run from 3000 up to 3999. The blocks below split the range at 3200 and
// 3300, and the last block runs on to 3999 because the file area opens at 4000.
constexpr int32_t QV_ERROR_OS_BEGIN = 3000;
// File-area codes run from 4000 up to 4999. No block constants divide this area.
constexpr int32_t QV_ERROR_FILE_BEGIN = 4000;
// Real-time codes run from 5000 up to 5999.
constexpr int32_t QV_ERROR_RT_BEGIN = 5000;
// HA codes run from 6000 up to 6999.
constexpr int32_t QV_ERROR_HA_BEGIN = 6000;
// CDP codes run from 7000 up to 7999.
constexpr int32_t QV_ERROR_CDP_BEGIN = 7000;
// No enumerator in this header has a value from 8000 to 8999, so a code in that span finds no row
// in G_QvErrorMsgs.
constexpr int32_t QV_ERROR_P2V_BEGIN = 8000;
// De-duplication codes run from 9000 up to 9999. The next constant is the second virtual-machine
// range, so no value of 10000 or more belongs to de-duplication.
constexpr int32_t QV_ERROR_BFS_BEGIN = 9000;
// No area lies above this constant, so the second virtual-machine range is open at the top. It
// holds the INCLOUD block from 10000 and the SMARTX block from 10020. The SMARTX datastore code
// 100021 is the largest value in the header.
constexpr int32_t QV_ERROR_VM_BEGIN2 = 10000;

// First codes of the virtual-machine blocks: codes any platform may raise, then one block per
// platform (H3C sits between KVM and Xen; InCloud Sphere and SmartX use the second range).
constexpr int32_t QV_ERROR_VM_GENERAL_BEGIN = 1000;
// The VMWARE block covers 1200 up to 1399, because the next block opens at 1400. Codes 1200 to
// 1211 are taken. The block before it, QV_ERROR_VM_GENERAL_BEGIN, ends with 1127, so no enumerator
// holds 1128 to 1199.
constexpr int32_t QV_ERROR_VM_VMWARE_BEGIN = 1200;
// The CITRIX block covers 1400 up to 1499 and uses 1400 to 1413. Its opening code, 1400, reports
// success, while the other thirteen report failures.
constexpr int32_t QV_ERROR_VM_CITRIX_BEGIN = 1400;
// The HYPERV block covers 1500 up to 1599 and uses 1500 to 1529. Like the CITRIX block, it opens
// on a success code.
constexpr int32_t QV_ERROR_VM_HYPERV_BEGIN = 1500;
// The KVM block covers only 1600 up to 1649, because the H3C constant at 1650 cuts into this
// hundred. Only 1600 to 1604 are taken.
constexpr int32_t QV_ERROR_VM_KVM_BEGIN = 1600;
// The XEN block covers 1700 up to 1749 and is closed by the CNWARE constant at 1750. Only 1700 and
// 1701 are taken.
constexpr int32_t QV_ERROR_VM_XEN_BEGIN = 1700;
// The CNWARE block covers 1750 up to 1799 and uses 1750 to 1755.
constexpr int32_t QV_ERROR_VM_CNWARE_BEGIN = 1750;
// The FUSION block covers 1800 up to 1899 and uses 1800 to 1824. Several enumerators in it, such
// as the storage-array codes from 1821, do not carry VM_FUSION in their names.
constexpr int32_t QV_ERROR_VM_FUSION_BEGIN = 1800;
// The OPENSTACK block covers 1900 up to 1999. Platform codes take 1900 to 1916, then the LAN-free
// run takes 1950 to 1957 inside the same block. No enumerator holds 1917 to 1949.
constexpr int32_t QV_ERROR_VM_OPENSTACK_BEGIN = 1900;
// Numerically this block sits between KVM and XEN, covering 1650 up to 1699, even though it is
// declared here. The ordering check compares values, so the position of this declaration carries
// no meaning.
constexpr int32_t QV_ERROR_VM_H3C_BEGIN = 1650;
// This constant equals QV_ERROR_VM_BEGIN2, so the INCLOUD block opens the second range and covers
// 10000 up to 10019. Codes 10000 to 10004 are taken, and 10000 itself has no row.
constexpr int32_t QV_ERROR_VM_INCLOUD_BEGIN = 10000;
// As the last block, SMARTX is open-ended from 10020 upward. It holds 10020, which has no row, and
// the datastore code 100021.
constexpr int32_t QV_ERROR_VM_SMARTX_BEGIN = 10020;

// First codes of the database blocks.
constexpr int32_t QV_ERROR_DB_GENERAL_BEGIN = 2000;
// The ORACLE block covers 2200 up to 2399 and is bounded by the block at 2400. It is two hundred
// codes wide, as is the general database block before it.
constexpr int32_t QV_ERROR_DB_ORACLE_BEGIN = 2200;
// The SQLSERVER block covers 2400 up to 2499. It and the next three blocks are each a hundred
// codes wide.
constexpr int32_t QV_ERROR_DB_SQLSERVER_BEGIN = 2400;
// The MYSQL block covers 2500 up to 2599.
constexpr int32_t QV_ERROR_DB_MYSQL_BEGIN = 2500;
// The SYBASE block covers 2600 up to 2699.
constexpr int32_t QV_ERROR_DB_SYBASE_BEGIN = 2600;
// The DB2 block covers 2700 up to 2799.
constexpr int32_t QV_ERROR_DB_DB2_BEGIN = 2700;
// The DM block covers 2800 up to 2999, since no block follows it before the operating-system area
// at 3000. The static check below keeps 2800 under 3000.
constexpr int32_t QV_ERROR_DB_DM_BEGIN = 2800;

// First codes of the operating-system blocks.
constexpr int32_t QV_ERROR_OS_GENERAL_BEGIN = 3000;
// The WINDOWS block covers 3200 up to 3299. Codes 3000 to 3199 stay with the general
// operating-system block.
constexpr int32_t QV_ERROR_OS_WINDOWS_BEGIN = 3200;
// The LINUX block takes the rest of the area, 3300 up to 3999. A static check keeps 3300 below the
// file area's 4000.
constexpr int32_t QV_ERROR_OS_LINUX_BEGIN = 3300;

// ---------------------------------------------------------------------------------------------
// General codes (0 to 501). QV_ERROR_SUCCESS and QV_ERROR_BITMAP_GET_BLOCK_SUCCESS report
// success; every other code reports a failure.
// ---------------------------------------------------------------------------------------------
enum QvErrorGeneral {
  // general
  QV_ERROR_SUCCESS = 0,
  // Every general code except 0 and 380 means failure, and this is the catch-all one. Its value 1
  // is also listed in the proxy-service check at the end of the header, so renumbering it stops
  // compilation.
  QV_ERROR_FAILURE = 1,

  // network
  QV_ERROR_NETWORK_FAILURE = 20,
  // The network run takes 20 to 27. No enumerator holds 28 to 39 before the directory run at 40,
  // so a new network code fits in that gap.
  QV_ERROR_NETWORK_INIT_FAILED = 21,
  // This code covers connecting out to a server. Code 23 covers the local side accepting a client.
  QV_ERROR_NETWORK_CONNECT_FAILED = 22,
  // This is the accept-side counterpart of 22. The two codes let a caller tell whether the failure
  // happened as client or as server.
  QV_ERROR_NETWORK_ACCEPT_FAILED = 23,
  QV_ERROR_NETWORK_SEND_FAILED = 24,
  // Send (24) and receive (25) are separate codes, so a report shows which direction of the
  // exchange broke.
  QV_ERROR_NETWORK_RECV_FAILED = 25,
  // Its texts speak of a long-lived connection timing out, not of a single transfer. Codes 24 and
  // 25 cover single transfers.
  QV_ERROR_NETWORK_TIMEOUT = 26,
  QV_ERROR_NETWORK_PORT_IN_USE = 27,

  // directories
  QV_ERROR_DIROP_CREATE_FAILED = 40,
  // The directory run takes 40 to 47. No enumerator holds 48 to 59 before the file run at 60.
  QV_ERROR_DIROP_REMOVE_FAILED = 41,
  QV_ERROR_DIROP_OPEN_FAILED = 42,
  QV_ERROR_DIROP_SCAN_FAILED = 43,
  QV_ERROR_DIROP_CHANGE_FAILED = 44,
  // Codes 45 and 46 form the same not-found/already-exists pair as the file codes 67 and 68 and
  // the service codes 185 and 186. The caller picks the pair by the kind of object.
  QV_ERROR_DIROP_NOT_FOUND = 45,
  QV_ERROR_DIROP_ALREADY_EXIST = 46,
  QV_ERROR_DIROP_GET_INFO_FAILED = 47,

  // files
  QV_ERROR_FLOP_CREATE_FAILED = 60,
  // The file run takes 60 to 68. Code 61 sits between create and remove and concerns setting the
  // file-creation mask, as its three texts say.
  QV_ERROR_FLOP_UMASK_FAILED = 61,
  QV_ERROR_FLOP_REMOVE_FAILED = 62,
  QV_ERROR_FLOP_OPEN_FAILED = 63,
  // A failed positioning of the file offset gets its own code, so it is told apart from a read
  // (65) or a write (66).
  QV_ERROR_FLOP_SEEK_FAILED = 64,
  QV_ERROR_FLOP_READ_FAILED = 65,
  QV_ERROR_FLOP_WRITE_FAILED = 66,
  QV_ERROR_FLOP_NOT_FOUND = 67,
  // This is the last of the file run. No enumerator holds 69 to 79 before the volume run.
  QV_ERROR_FLOP_ALREADY_EXIST = 68,

  // volumes
  QV_ERROR_VOL_OPEN_FAILED = 80,
  // The volume run takes 80 to 83: open, read, write and lock. No enumerator holds 84 to 99 before
  // the task run.
  QV_ERROR_VOL_READ_FAILED = 81,
  QV_ERROR_VOL_WRITE_FAILED = 82,
  QV_ERROR_VOL_LOCK_FAILED = 83,

  // tasks
  QV_ERROR_TASK_CREATE_FAILED = 100,
  // The task run takes 100 to 119 and is the widest general group. No enumerator holds 120 to 159
  // before the database-operation run at 160. Code 101 is raised when a task is created that
  // already exists.
  QV_ERROR_TASK_ALREADY_EXIST = 101,
  QV_ERROR_TASK_INIT_FAILED = 102,
  QV_ERROR_TASK_START_FAILED = 103,
  // One code serves both starting and deleting a task that is already running, as the English text
  // "Start|delete" shows.
  QV_ERROR_TASK_ALREADY_RUNNING = 104,
  // This is the inverse of 104. The operation needs a running task, and the task is not running.
  QV_ERROR_TASK_NOT_RUNNING = 105,
  QV_ERROR_TASK_STOP_FAILED = 106,
  // The texts allow that the task may have been deleted. The code does not tell that case apart
  // from a task that never existed.
  QV_ERROR_TASK_NOT_FOUND = 107,
  QV_ERROR_TASK_PAUSE_FAILED = 108,
  QV_ERROR_TASK_RESUME_FAILED = 109,
  // Resume needs a paused task. Code 109 is for a resume that was tried on a paused task and
  // failed.
  QV_ERROR_TASK_NOT_PAUSED = 110,
  QV_ERROR_TASK_DELETE_FAILED = 111,
  // Cancellation by the user is a code other than 0 and 380, so under this header's rule it counts
  // as a failure even though nothing broke.
  QV_ERROR_TASK_USER_CANCEL = 112,
  // This differs from 103: 103 is a start that was tried and failed, while 113 is a task that
  // cannot be started.
  QV_ERROR_TASK_CAN_NOT_START = 113,
  // A restart from a break point, meaning the point where a task stopped, has failed. A plain
  // start failure is 103.
  QV_ERROR_TASK_RESTART_WITH_BREAK_POINT_FAILED = 114,
  QV_ERROR_TASK_GET_CLIENT_UUID_FAILED = 115,
  QV_ERROR_TASK_GET_INFO_FAILED = 116,
  QV_ERROR_TASK_UNKNOWN_TASK_TYPE = 117,
  // An operation on a task is refused because operations arrive too often. The texts give no
  // threshold.
  QV_ERROR_TASK_OPERATE_TOO_FREQUENT = 118,
  // The agent's record of a task's status disagrees with the server's record. This code is the
  // last of the task run at 119.
  QV_ERROR_TASK_AGENT_STATUS_NOT_MATCH_WITH_SERVER = 119,

  // database operations
  QV_ERROR_DBOP_INIT_FAILED = 160,
  // The database-operation run takes 160 to 164: initialise, then insert, update, delete and
  // select in that order. These are general codes and are separate from the database area that
  // starts at 2000.
  QV_ERROR_DBOP_INSERT_FAILED = 161,
  QV_ERROR_DBOP_UPDATE_FAILED = 162,
  QV_ERROR_DBOP_DELETE_FAILED = 163,
  QV_ERROR_DBOP_SELECT_FAILED = 164,

  // services
  QV_ERROR_SERVICE_CREATE_FAILED = 180,
  // The service run takes 180 to 187. No enumerator holds 188 to 199 before the storage run.
  QV_ERROR_SERVICE_DELETE_FAILED = 181,
  QV_ERROR_SERVICE_INIT_FAILED = 182,
  QV_ERROR_SERVICE_START_FAILED = 183,
  QV_ERROR_SERVICE_STOP_FAILED = 184,
  QV_ERROR_SERVICE_NOT_FOUND = 185,
  QV_ERROR_SERVICE_ALREADY_EXIST = 186,
  // Three codes report a peer going offline: a module service here (187), an agent (324) and the
  // storage server (500). Choose by the kind of peer.
  QV_ERROR_SERVICE_MODULE_OFFLINE = 187,

  // storage
  QV_ERROR_STORAGE_NOT_ENOUGH = 200,
  // The storage run takes 200 to 202. Code 200 is about space, while 201 and 202 are about
  // mounting and unmounting. No enumerator holds 203 to 239 before the memory run.
  QV_ERROR_STORAGE_MOUNT_FAIL = 201,
  QV_ERROR_STORAGE_UMOUNT_FAIL = 202,

  // memory
  QV_ERROR_MEMORY_ALLOC_FAILED = 240,
  // The memory run takes 240 and 241. Code 240 is a failed allocation, and its text asks for a
  // leak check. Code 241 is a buffer that is too small for the data.
  QV_ERROR_MEMORY_BUFFER_TOO_SMALL = 241,

  // parameters
  QV_ERROR_PARAM_INVALID = 250,
  // The parameter run takes 250 to 252. Code 250 covers any invalid value, 251 a value of the
  // wrong type and 252 the wrong number of parameters.
  QV_ERROR_PARAM_WRONG_TYPE = 251,
  QV_ERROR_PARAM_WRONG_NUM = 252,

  // configuration
  QV_ERROR_CONFIG_FILE_NOT_FOUND = 260,
  // The configuration run takes 260 to 262. Code 260 means the file is absent, 261 that the file
  // exists but is invalid, and 262 that loading failed.
  QV_ERROR_CONFIG_INVALID = 261,
  QV_ERROR_CONFIG_LOAD_FAILED = 262,

  // time, archive and retention strategies
  QV_ERROR_TS_FAILURE = 270,
  // Codes 270, 271 and 272 take the time, archive and retention strategy, one code each, in the
  // order of the heading above.
  QV_ERROR_AS_FAILURE = 271,
  QV_ERROR_RS_FAILURE = 272,

  // encryption
  QV_ERROR_ENCRYPT_FAILURE = 280,
  // Codes 280 and 281 pair encryption with decryption. No enumerator holds 282 to 289 before
  // compression.
  QV_ERROR_DECRYPT_FAILURE = 281,

  // compression
  QV_ERROR_COMPRESS_FAILURE = 290,
  // The compression run takes 290 to 292. Code 290 is the general failure, 291 a failure to start
  // compressing, and 292 a failure to compress a backup file.
  QV_ERROR_COMPRESS_START_FAILED = 291,
  QV_ERROR_COMPRESS_BACKUP_FILE_FAILED = 292,

  // snapshots
  QV_ERROR_SNAPSHOT_CREATE_FAILED = 300,
  // These general snapshot codes (300 to 302) are separate from the virtual-machine snapshot codes
  // 1106 and 1107 and from the HYPERV codes 1507 and 1508.
  QV_ERROR_SNAPSHOT_DELETE_FAILED = 301,
  QV_ERROR_SNAPSHOT_REVERT_FAILED = 302,

  // agents
  QV_ERROR_AGENT_NOT_REGISTERED = 320,
  // The agent run takes 320 to 325. Registering and binding each have a "not yet" code (320, 322)
  // and an "already" code (321, 323). Code 324 means offline and 325 means a failed refresh of
  // client information.
  QV_ERROR_AGENT_ALREADY_REGISTERED = 321,
  QV_ERROR_AGENT_NOT_BOUND = 322,
  QV_ERROR_AGENT_ALREADY_BOUND = 323,
  QV_ERROR_AGENT_OFFLINE = 324,
  QV_ERROR_AGENT_REFRESH_CLIENT_INFO_FAILED = 325,

  // objects
  QV_ERROR_OBJECT_CONSTRUCT_FAILED = 340,
  // The object run takes 340 to 344 and follows an object's life: construction, initialisation,
  // the two guards for not-initialised and already-initialised, then taking a reference.
  QV_ERROR_OBJECT_INIT_FAILED = 341,
  QV_ERROR_OBJECT_NOT_INIT = 342,
  QV_ERROR_OBJECT_ALREADY_INIT = 343,
  QV_ERROR_OBJECT_GET_REF_FAILED = 344,

  // backup points (415 further down)
  QV_ERROR_BP_FIND_BACKUP_DIR_FAILED = 360,
  // The backup-point run takes 360 to 366. No enumerator holds 367 to 379 before the bitmap run,
  // and the one further backup-point code is 415.
  QV_ERROR_BP_SCAN_STORAGE_BACKUP_POINT_FAILED = 361,
  // Code 362 refuses a delete because other backup points refer to this one. Code 366 refuses a
  // delete because of a reference in general. Code 365 refuses because copies are mounted.
  QV_ERROR_BP_DELETE_REFERENCED = 362,
  QV_ERROR_BP_NOT_FOUND = 363,
  QV_ERROR_BP_IN_USE = 364,
  // A backup point with mounted copies cannot be deleted. Code 450 is the matching refusal for a
  // backup set.
  QV_ERROR_BP_HAS_COPY = 365,
  QV_ERROR_BP_REFERENCED = 366,

  // bitmaps and storage types; 380 is a success: a block was read and more blocks follow
  QV_ERROR_BITMAP_GET_BLOCK_SUCCESS = 380,
  // Codes 381 to 383 are the failures of the bitmap run: the bitmap is invalid, cannot be parsed,
  // or cannot be got.
  QV_ERROR_BITMAP_INVALID = 381,
  QV_ERROR_BITMAP_PARSE_FAILED = 382,
  QV_ERROR_BITMAP_GET_FAILED = 383,
  // Code 384 shares the bitmap run although it concerns storage types. No enumerator holds 385 to
  // 389 before archiving.
  QV_ERROR_UNSUPPORTED_STORAGE_TYPE = 384,

  // archiving to tape
  QV_ERROR_ARCHIVE_FAILED = 390,
  // The archive run takes 390 to 394. Code 390 is general, 391 means scanning for tape devices
  // failed, 392 means no tape was found, and 393 and 394 mean the tape is full or empty.
  QV_ERROR_ARCHIVE_SCAN_TAPE_FAILED = 391,
  QV_ERROR_ARCHIVE_NO_TAPE_FOUND = 392,
  QV_ERROR_ARCHIVE_TAPE_FULL = 393,
  QV_ERROR_ARCHIVE_TAPE_EMPTY = 394,

  // integrity
  QV_ERROR_INTEGRITY_GET_HASH_FAILED = 400,
  // Code 400 means the hash needed for the check could not be obtained, while 401 means the check
  // ran and the data failed it.
  QV_ERROR_INTEGRITY_CHECK_FAILURE = 401,

  // iSCSI
  QV_ERROR_ISCSI_GET_NODE_INFO_FAILED = 410,
  // The iSCSI run takes 410 to 414, covering node information, login, logout, then target creation
  // and deletion.
  QV_ERROR_ISCSI_LOGIN_NODE_FAILED = 411,
  QV_ERROR_ISCSI_LOGOUT_NODE_FAILED = 412,
  QV_ERROR_ISCSI_CREATE_TARGET_FAILED = 413,
  QV_ERROR_ISCSI_DELETE_TARGET_FAILED = 414,
  // Numerically this code continues the iSCSI run, but its texts refuse to delete a backup point
  // held in a de-duplication pool. When gathering backup-point codes, search by text and name as
  // well as by group.
  QV_ERROR_BP_IN_DEDUPPOOL = 415,

  // user space and storage pools
  QV_ERROR_USER_LEFT_SPACE_NOT_ENOUGH = 430,
  // The user-space and pool run takes 430 to 434. No enumerator holds 435 to 449. Code 431 means a
  // storage pool was not found, and 432 means a pool could not be deleted.
  QV_ERROR_STORAGE_POOL_NOT_FOUND = 431,
  QV_ERROR_STORAGE_POOL_DELETE_FAILD = 432,
  // The server is looked up by an IP address or a URL, as its texts say, and nothing matched.
  QV_ERROR_STORAGE_SERVER_NOT_FOUND_FOR_GIVEN_IP = 433,
  QV_ERROR_STORAGE_POOL_GET_INFO_FAILED = 434,

  // copy-data management
  QV_ERROR_CDM_HAS_MOUTED_COPY = 450,

  // storage server and web requests
  QV_ERROR_STORAGE_SERVER_OFFLINE = 500,
  // At 501 this is the highest general code. The general-area check at the end names this
  // enumerator, so that check bounds general codes only up to this one.
  QV_ERROR_INVALID_REQ = 501,
};

// ---------------------------------------------------------------------------------------------
// Virtual-machine codes: 1000 to 1999, then 10000 upwards. Each platform's block starts at its
// QV_ERROR_VM_*_BEGIN constant. 1650, 10000 and 10020 open their blocks but have no row; 1400
// and 1500 report success. The SmartX datastore code is 100021 (not 10021).
// ---------------------------------------------------------------------------------------------
enum QvErrorVM {
  // any platform
  QV_ERROR_VM_FAILURE = 1000,
  // The any-platform virtual-machine run takes 1000 to 1127, with 1038 absent. Codes 1001 to 1003
  // cover deleting, registering and scanning a vCenter.
  QV_ERROR_VM_DELETE_VCENTER_FAILED = 1001,
  QV_ERROR_VM_REGISTER_VCENTER_FAILED = 1002,
  // The proxy-service check fixes this code at 1003.
  QV_ERROR_VM_SCANNING_VCENTER_FAILED = 1003,
  // This code means the user name or the password is wrong. Code 1078 names only the password, and
  // 1412 names the credentials of a CITRIX host.
  QV_ERROR_VM_INVALID_USER_OR_PASSWD = 1004,
  // The texts report that a stop operation is already in progress.
  QV_ERROR_VM_STOP_DONING = 1005,
  QV_ERROR_VM_GET_VM_UUID_FAILED = 1006,
  QV_ERROR_VM_QUERY_VM_NAME_FAILED = 1007,
  QV_ERROR_VM_GET_VM_VERSION_FAILED = 1008,
  QV_ERROR_VM_BACKUP_CURRENT_VERSION_VM_IS_NOT_SUPPORTED = 1009,
  // The proxy-service check fixes this code at 1010.
  QV_ERROR_VM_QUERY_HOST_CONNECT_INFO_FAILED = 1010,
  QV_ERROR_VM_HOST_NOT_FOUND = 1011,
  QV_ERROR_VM_HOST_IS_OFFLINE = 1012,
  QV_ERROR_VM_INIT_TASK_INFO_FAILED = 1013,
  QV_ERROR_VM_INIT_DATABASE_FAILED = 1014,
  // Codes 1013 to 1018 are virtual-machine task and database steps. They are separate from the
  // general task run 100 to 119 and the database-operation run 160 to 164.
  QV_ERROR_VM_DB_CREATE_TASK_FAILED = 1015,
  QV_ERROR_VM_DB_DELETE_TASK_FAILED = 1016,
  QV_ERROR_VM_DB_START_TASK_FAILED = 1017,
  QV_ERROR_VM_DB_STOP_TASK_FAILED = 1018,
  QV_ERROR_VM_CREATE_STORAGE_DIR_FAILED = 1019,
  // The vCenter holds no virtual machines at all. Code 1011 is for a host that was not found.
  QV_ERROR_VM_NO_VM_EXIST = 1020,
  // The proxy-service check fixes this code at 1021.
  QV_ERROR_VM_GET_VM_CONF_INFO_FAILED = 1021,
  // Finding a full backup point by its timestamp failed.
  QV_ERROR_VM_FIND_FULL_BACKUP_POINT_FAILED = 1022,
  QV_ERROR_VM_GET_INCR_BACKUP_SIZE_FAILED = 1023,
  QV_ERROR_VM__GET_FULL_BACKUP_SIZE_FAILED = 1024,
  // An incremental backup found a different number of disks than the full backup it builds on.
  QV_ERROR_VM_INCR_DISK_NUM_NOT_MATCH_FULL = 1025,
  QV_ERROR_VM_DISK_BACKUP_FAILED = 1026,
  QV_ERROR_VM_DISK_RECOVERY_FAILED = 1027,
  // Codes 1026 to 1029 cross two choices, backup or recovery and full or incremental: 1026 is full
  // backup, 1027 full recovery, 1028 incremental backup and 1029 incremental recovery.
  QV_ERROR_VM_DISK_INCR_BACKUP_FAILED = 1028,
  QV_ERROR_VM_DISK_INCR_RECOVERY_FAILED = 1029,
  // This code and the next four, 1030 to 1034, are all fixed by the proxy-service check.
  // Renumbering any of them stops compilation.
  QV_ERROR_VM_DISK_OPEN_FAILED = 1030,
  // The proxy-service check fixes this code at 1031.
  QV_ERROR_VM_CREATE_VM_FAILED = 1031,
  // The proxy-service check fixes this code at 1032.
  QV_ERROR_VM_DELETE_VM_FAILED = 1032,
  // The proxy-service check fixes this code at 1033.
  QV_ERROR_VM_GET_DISK_PROPERTY_FAILED = 1033,
  // The proxy-service check fixes this code at 1034.
  QV_ERROR_VM_POWER_OPERATION_FAILED = 1034,
  QV_ERROR_VM_RESTORE_POWER_STATE_FAILED = 1035,
  QV_ERROR_VM_GET_CURRENT_RECOVERY_SIZE_FAILED = 1036,
  QV_ERROR_VM_FIND_MATCHABLE_STORAGE_FAILED = 1037,
  // This code follows 1037 directly. No enumerator and no row exist for 1038, so a 1038 received
  // from elsewhere finds no text.
  QV_ERROR_VM_INTERRUPT_OP = 1039,
  // The proxy-service check fixes this code at 1040.
  QV_ERROR_VM_DISK_IO_FAULT = 1040,
  QV_ERROR_VM_SAVE_CONF_INFO_FAILED = 1041,
  // Codes 1042 to 1046 handle the incremental metadata file and data file side by side: create or
  // open them (1042, 1043), record into them (1044, 1045), then read the metadata file (1046).
  QV_ERROR_VM_CREATE_INCR_META_FILE_FAILED = 1042,
  QV_ERROR_VM_CREATE_INCR_DATA_FILE_FAILED = 1043,
  QV_ERROR_VM_RECORD_INCR_META_FAILED = 1044,
  QV_ERROR_VM_RECORD_INCR_DATA_FAILED = 1045,
  QV_ERROR_VM_READ_INCR_META_FILE_FAILED = 1046,
  QV_ERROR_VM_RECOVER_INCR_DATA_FAILED = 1047,
  QV_ERROR_VM_RECOVER_FULL_DATA_FAILED = 1048,
  // Code 1049 concerns difference recovery from a differential point. Codes 1058, 1059 and 1060
  // below split out file, mount and difference recovery for the same kind of point.
  QV_ERROR_VM_DIFF_RECOVERY_NOT_SUPPORTED_BY_DIFF_BACKUP_POINT = 1049,
  QV_ERROR_VM_CREATE_BACKUP_FILE_FAILED = 1050,
  QV_ERROR_VM_OPEN_BACKUP_FILE_FAILED = 1051,
  // The proxy-service check fixes this code at 1052.
  QV_ERROR_VM_CONNECT_VM_SERVER_FAILED = 1052,
  QV_ERROR_VM_MATCHING_STORAGE_FAILURE = 1053,
  QV_ERROR_VM_MOUNT_REMOTE_POINT_FAILED = 1054,
  QV_ERROR_VM_MOUNT_LOCAL_POINT_FAILED = 1055,
  QV_ERROR_VM_QUERY_RECOVERY_FILE_LIST_FAILED = 1056,
  QV_ERROR_VM_QUERY_MOUNT_INFO_TABLE_FAILED = 1057,
  // Codes 1058 and 1059 refuse file recovery and mount recovery from a differential backup point.
  // Code 1060 refuses difference recovery.
  QV_ERROR_VM_FILE_FY_NOT_SUPPORT_DIFF_BACKUP_POINT = 1058,
  QV_ERROR_VM_MOUNT_FY_NOT_SUPPORT_DIFF_BACKUP_POINT = 1059,
  QV_ERROR_VM_NOT_SUPPORT_DIFF_RECOVERY_FOR_DIFF_BACKUP_POINT = 1060,
  QV_ERROR_VM_ADD_VIRTUAL_DISK_FAILED = 1061,
  QV_ERROR_VM_FILE_RECOVERY_FAILED = 1062,
  QV_ERROR_VM_FETCH_LOCAL_IP_FAILED = 1063,
  QV_ERROR_VM_ADD_NAS_STORE_FAILED = 1064,
  QV_ERROR_VM_REMOVE_NAS_STORE_FAILED = 1065,
  // The proxy-service check fixes this code at 1066.
  QV_ERROR_VM_VMACHINE_IS_OFFLINE = 1066,
  // Codes 1067 to 1069 report a backup point that is busy with archiving, file recovery or host
  // recovery.
  QV_ERROR_VM_BK_IS_ARCHIVING = 1067,
  QV_ERROR_VM_BK_IS_FILE_RECOVERYING = 1068,
  QV_ERROR_VM_BK_IS_HOST_RECOVERYING = 1069,
  // The NAS store is already mounted on a host of the same vCenter, according to the Chinese
  // texts.
  QV_ERROR_VM_NAS_IS_ALREADY_MOUNTED_ON_VC = 1070,
  QV_ERROR_VM_BK_IS_ALREADY_USED_TO_MOUNTRCV = 1071,
  QV_ERROR_VM_CANNOT_CONNECT_TO_VC = 1072,
  QV_ERROR_VM_MACHINE_IS_POWERON = 1073,
  // This code means no changed blocks were found. It is a failure code, since it is neither 0 nor
  // 380.
  QV_ERROR_VM_NO_CHANGE_BLOCK = 1074,
  QV_ERROR_VM_VC_HAVE_TASK = 1075,
  QV_ERROR_VM_FULL_BP_HAVE_RUNNING_DIFF_TASK = 1076,
  QV_ERROR_VM_TASK_COMPRESS_FLAG_MODIFIED = 1077,
  QV_ERROR_VM_INVALID_PASSWD = 1078,
  // Codes 1079 and 1080 lack the VM_ prefix but lie in the any-platform virtual-machine block.
  // Search for them by value, not by prefix.
  QV_ERROR_LUN_TARGET_NOT_EXIST = 1079,
  QV_ERROR_LUN_STORAGE_NOT_ENOUGH = 1080,
  // The backup point is in the middle of being deleted.
  QV_ERROR_VM_BKPOINT_DELETING = 1081,
  QV_ERROR_VM_DELETE_MOUNT_POINT_HAVING_TASK = 1082,
  // Code 1083 means an incremental point refers to this backup point. Code 1084 means an
  // incremental task that uses it is running.
  QV_ERROR_VM_REFERENCED_BY_INC = 1083,
  QV_ERROR_VM_REFERENCED_BY_RUNNING_INC_TASK = 1084,
  QV_ERROR_VM_INIT_HOST_QUEUE_FAILED = 1085,
  QV_ERROR_VM_CREATE_JAVA_VM_FAILED = 1086,
  QV_ERROR_VM_STARTMODE_IS_NOT_MATCHED_WITH_TASKMODE = 1087,
  QV_ERROR_VM_GET_BACKUP_SIZE_FAILED = 1088,
  QV_ERROR_VM_BACKUP_VM_FAILED = 1089,
  QV_ERROR_VM_GET_SERVER_IP_FAILED = 1090,
  QV_ERROR_VM_MOVE_BACKUP_POINT_FAILED = 1091,
  QV_ERROR_VM_GET_NFS_DIR_FAILED = 1092,
  QV_ERROR_VM_GET_HOST_POINT_FAILED = 1093,
  QV_ERROR_VM_PARSE_WEB_MESSAGE_FAILED = 1094,
  QV_ERROR_VM_MOUNT_POINT_BEING_REMOVED = 1095,
  QV_ERROR_VM_REMOVE_NAS_FAILED = 1096,
  QV_ERROR_VM_REMOVE_POINT_COPY_FAILED = 1097,
  QV_ERROR_VM_CREATE_POINT_COPY_FAILED = 1098,
  // The vCenter hosts virtual machines mounted by copy-data management. It pairs with the general
  // code 450.
  QV_ERROR_VM_VC_IS_TARGET_OF_CDM = 1099,
  // Two virtual machines have the same UUID.
  QV_ERROR_VM_UUID_CONFLICT = 1100,
  QV_ERROR_VM_STATUS_ABNORMAL = 1101,
  QV_ERROR_VM_ALREADY_RUN_BACKUP = 1102,
  QV_ERROR_VM_BACKUP_AGENT_VM_NOT_SUPPORTED = 1103,
  QV_ERROR_VM_ATTACH_VOLUME_FAILED = 1104,
  QV_ERROR_VM_DETACH_VOLUME_FAILED = 1105,
  // The proxy-service check fixes this code at 1106. It is separate from the general snapshot code
  // 300.
  QV_ERROR_VM_CREATE_SNAPSHOT_FAILED = 1106,
  // The proxy-service check fixes this code at 1107.
  QV_ERROR_VM_DELETE_SNAPSHOT_FAILED = 1107,
  QV_ERROR_VM_CREATE_VOLUME_SNAPSHOT_FAILED = 1108,
  QV_ERROR_VM_DELETE_VOLUME_SNAPSHOT_FAILED = 1109,
  QV_ERROR_VM_GET_VOLUME_LIST_FAILED = 1110,
  QV_ERROR_VM_GET_VOLUME_DETAIL_FAILED = 1111,
  QV_ERROR_VM_CREATE_VOLUME_FAILED = 1112,
  QV_ERROR_VM_DELETE_VOLUME_FAILED = 1113,
  QV_ERROR_VM_GET_ECS_PRODUCT_INFO_FAILED = 1114,
  QV_ERROR_VM_IMPORT_VM_TO_MO_FAILED = 1115,
  QV_ERROR_VM_GET_SCAN_LOCK_FAILED = 1116,
  QV_ERROR_VM_NOT_SUPPORT_FUSIONSTORAGE = 1117,
  QV_ERROR_VM_EXIST_MOUNT_RCV_VM = 1118,
  // Code 1119 is an authentication failure. Code 1120 is a failed call into the virtualisation
  // platform's API.
  QV_ERROR_VM_AUTH_FAILED = 1119,
  QV_ERROR_VM_INVOKE_PLATFORM_API_FAILED = 1120,
  // Codes 1121 and 1122 report a virtual machine already in backup or in recovery. Code 1102
  // reports a backup running in another task.
  QV_ERROR_VM_IS_RUNNING_BACKUP = 1121,
  QV_ERROR_VM_IS_RUNNING_RECOCERY = 1122,
  QV_ERROR_VM_UNMOUNT_REMOTE_POINT_FAILED = 1123,
  QV_ERROR_VM_DISK_STATUS_ABNORMAL = 1124,
  QV_ERROR_VM_GET_SNAPSHOT_FAILED = 1125,
  QV_ERROR_VM_SNAPSHOT_STATUS_ABNORMAL = 1126,
  // This is the last any-platform code. No enumerator holds 1128 to 1199. The block-end check
  // names this enumerator, so a code appended after it needs that check updated to keep covering
  // the end.
  QV_ERROR_VM_GET_BACKUP_DISK_EMPTY = 1127,

  // VMware
  QV_ERROR_VM_VMWARE_FAILURE = 1200,
  // Codes 1201 and 1202 split connection failures between the local disk library and the remote
  // one.
  QV_ERROR_VM_VMWARE_CONNECT_LOCAL_LIB = 1201,
  // The proxy-service check fixes this code at 1202.
  QV_ERROR_VM_VMWARE_CONNECT_REMOTE_LIB = 1202,
  // Code 1203 means change-block tracking is not supported at all. Code 1204 means reading its
  // property failed.
  QV_ERROR_VM_VMWARE_CBT_NOT_SUPPORT = 1203,
  QV_ERROR_VM_VMWARE_GET_CBT_PROPERTY = 1204,
  QV_ERROR_VM_VMWARE_NETWORK_FAULT = 1205,
  QV_ERROR_VM_VMWARE_FETCH_DISK_CTL_INFO_ERROR = 1206,
  QV_ERROR_VM_VMWARE_ERROR_VALUE_FOR_CHANGEID = 1207,
  // Codes 1208 and 1209 report too few IDE slots and too few SCSI slots.
  QV_ERROR_VM_VMWARE_IDE_SLOTS_IS_NOT_ENOUGH = 1208,
  QV_ERROR_VM_VMWARE_SCSI_SLOTS_IS_NOT_ENOUGH = 1209,
  QV_ERROR_VM_VMWARE_EXCEED_SINGLE_DISK_SIZE_LIMIT = 1210,
  // This is the last VMWARE code. The block-end check names it and keeps it below 1400.
  QV_ERROR_VM_VMWARE_NOT_ALLOW_SYNTHETIC_BACKUP = 1211,

  // Citrix
  QV_ERROR_VM_CITRIX_OK = 1400,
  // Within the CITRIX block only 1400 is a success. Codes 1401 to 1413 are failures, and 1401 is
  // the block's general error.
  QV_ERROR_VM_CITRIX_ERR = 1401,
  QV_ERROR_VM_CITRIX_VCENTER_INIT_ERR = 1402,
  QV_ERROR_VM_CITRIX_CREATE_SNAPSHOT_ERR = 1403,
  QV_ERROR_VM_CITRIX_DELETE_SNAPSHOT_ERR = 1404,
  QV_ERROR_VM_CITRIX_EXPORT_VM_ERR = 1405,
  QV_ERROR_VM_CITRIX_IMPORT_VM_ERR = 1406,
  QV_ERROR_VM_CITRIX_INVALID_SR = 1407,
  QV_ERROR_VM_CITRIX_DEFAULT_SR_NOT_FOUND = 1408,
  QV_ERROR_VM_CITRIX_NO_ENOGH_SPACE = 1409,
  QV_ERROR_VM_CITRIX_BACKUP_POINT_IS_NOT_EXIST = 1410,
  QV_ERROR_VM_CITRIX_HOST_IS_OFFLINE = 1411,
  // The host credentials are wrong. This is the CITRIX counterpart of 1004.
  QV_ERROR_VM_CITRIX_USERNAME_OR_PASSWD_ERR = 1412,
  // This is the last CITRIX code: a slave host cannot be registered. The block-end check keeps it
  // below 1500.
  QV_ERROR_VM_CITRIX_REGISTER_SLAVE = 1413,

  // Hyper-V
  QV_ERROR_VM_HYPERV_OK = 1500,
  // Code 1500 is success, so this is the first HYPERV failure. Its texts call it unknown.
  QV_ERROR_VM_HYPERV_ERR = 1501,
  QV_ERROR_VM_HYPERV_VM_NOT_FOUND = 1502,
  QV_ERROR_VM_HYPERV_VM_NOT_RUNNING = 1503,
  QV_ERROR_VM_HYPERV_CREATE_VM_FAILED = 1504,
  QV_ERROR_VM_HYPERV_DELETE_VM_FAILED = 1505,
  QV_ERROR_VM_HYPERV_SHUTDOWN_VM_FAILED = 1506,
  QV_ERROR_VM_HYPERV_CREATE_SNAP_FAILED = 1507,
  QV_ERROR_VM_HYPERV_DELETE_SNAP_FAILED = 1508,
  QV_ERROR_VM_HYPERV_PREPARE_DATA_FAILED = 1509,
  QV_ERROR_VM_HYPERV_RECOVER_INCR_FAILED = 1510,
  QV_ERROR_VM_HYPERV_TRANS_FAILED = 1511,
  // Codes 1512 and 1513 report a store that is missing or full.
  QV_ERROR_VM_HYPERV_DS_NOT_FOUND = 1512,
  QV_ERROR_VM_HYPERV_DS_FULL = 1513,
  // Codes 1514 to 1517 cover the HYPERV task: not found, wrong status, failed start, and cannot be
  // cancelled now.
  QV_ERROR_VM_HYPERV_TASK_NOT_FOUND = 1514,
  QV_ERROR_VM_HYPERV_TASK_WRONG_STATUS = 1515,
  QV_ERROR_VM_HYPERV_TASK_START_FAILED = 1516,
  QV_ERROR_VM_HYPERV_TASK_NON_CANCEL = 1517,
  QV_ERROR_VM_HYPERV_NO_VIRTUAL_STORE_FOUND = 1518,
  QV_ERROR_VM_HYPERV_NO_VM_IN_VIRTUAL_STORE = 1519,
  QV_ERROR_VM_HYPERV_INVALID_SNAP_CHAIN = 1520,
  QV_ERROR_VM_HYPERV_DISK_COUNT_NOT_MATCH = 1521,
  QV_ERROR_VM_HYPERV_MOUNT_RECOVERY_NOT_SUPPORT = 1522,
  QV_ERROR_VM_HYPERV_SELECT_DIR_NOT_EXIST = 1523,
  QV_ERROR_VM_HYPERV_GET_LUN_DISK_INFO_FAILED = 1524,
  QV_ERROR_VM_HYPERV_WRITE_DISK_DATA_FAILED = 1525,
  QV_ERROR_VM_HYPERV_GET_AGENT_BASIC_INFO_FAILED = 1526,
  // Codes 1527 to 1529 report SCVMM support missing in the host agent, a host OS too old for
  // SCVMM, and a host OS too old for incremental backup.
  QV_ERROR_VM_HYPERV_NOT_SUPPORT_SCVMM_VERSION = 1527,
  QV_ERROR_VM_HYPERV_OS_VERSION_TOO_LOW_TO_SUPPORT_SCVMM = 1528,
  // This is the last HYPERV code. The block-end check keeps it below 1600.
  QV_ERROR_VM_HYPERV_OS_VERSION_TOO_LOW_TO_SUPPORT_INC = 1529,

  // KVM
  QV_ERROR_VM_KVM_FAILURE = 1600,
  // An external snapshot already exists.
  QV_ERROR_VM_KVM_EXIST_EXTERNAL_SNAPSHOT = 1601,
  QV_ERROR_VM_KVM_NO_FULL_BACKUP_SNAPSHOT = 1602,
  // Only qcow2 disk files are supported.
  QV_ERROR_VM_KVM_QCOW2 = 1603,
  // This is the last KVM code at 1604. The check keeps it below the H3C block at 1650, which
  // leaves the KVM block only 1605 to 1649 for growth.
  QV_ERROR_VM_KVM_NOT_SUPPORT_DIFF_BACKUP = 1604,

  // H3C (1650 has no row)
  QV_ERROR_VM_H3C_BACKUP_FALLURE = 1650,
  // This is the first H3C code that has a row. A search for 1650 finds no text.
  QV_ERROR_VM_H3C_CALL_API_FAILED = 1651,
  QV_ERROR_VM_H3C_PARSE_XML_FAILED = 1652,
  QV_ERROR_VM_H3C_NOT_SUPPORT_BACKUP_RAW_DISK = 1653,
  QV_ERROR_VM_H3C_RECV_MSG_FAILED = 1654,
  QV_ERROR_VM_H3C_RECOVER_DISK_FAILED = 1655,
  // This is the last H3C code. The block-end check keeps it below 1700.
  QV_ERROR_VM_H3C_BACKUP_DISK_FAILED = 1656,

  // Xen
  QV_ERROR_VM_XEN_FAILURE = 1700,
  // An out-of-space LVM condition stopped snapshot creation. This is the only XEN code besides the
  // general one.
  QV_ERROR_VM_XEN_CREATE_SNAPSHOT_OUT_OF_LVM = 1701,

  // CNware
  QV_ERROR_VM_CNWARE_FAILURE = 1750,
  // The platform refuses backup of this virtual machine.
  QV_ERROR_VM_CNWARE_NOT_ALLOW_BACKUP = 1751,
  QV_ERROR_VM_CNWARE_RESTORE_NOTIFY = 1752,
  QV_ERROR_VM_CNWARE_BACKUP_NO_DATA = 1753,
  // This row shares all three texts with 362, so the code, not the text, tells the two apart.
  QV_ERROR_VM_CNWARE_DP_DELETE_REFERENCED = 1754,
  // This is the last CNWARE code. The block-end check keeps it below 1800.
  QV_ERROR_VM_CNWARE_NETWORK = 1755,

  // Fusion and its storage
  QV_ERROR_VM_FUSION_FAILURE = 1800,
  // Code 1801 covers the snapshot taken for a backup. Code 1106 covers a virtual-machine snapshot
  // in general.
  QV_ERROR_VM_FUSION_CREATE_SNAPSHOT_FAILURE = 1801,
  QV_ERROR_VM_FUSION_CREATE_BACKUP_RESOURCE_FAILURE = 1802,
  QV_ERROR_VM_FUSION_MODIFY_RESOURCE_FAILURE = 1803,
  QV_ERROR_VM_FUSION_VERIFY_LUN_ATTACHED = 1804,
  // This code is named without FUSION, but it lies in the FUSION block at 1805.
  QV_ERROR_VM_VC_AND_HOST_CONFLICT = 1805,
  QV_ERROR_VM_FUSION_BACKUP_NO_DATA = 1806,
  QV_ERROR_VM_FUSION_DISK_COUNT_NOT_MATCH = 1807,
  QV_ERROR_VM_FUSION_DISK_STORAGE_TYPE_ERR = 1808,
  QV_ERROR_VM_FUSION_FSC_CLI_NOT_FOUND = 1809,
  QV_ERROR_VM_FUSION_FSC_NOT_CONFIGURED = 1810,
  QV_ERROR_VM_FUSION_GET_BITMAP_FAILED = 1811,
  // Codes 1812 to 1815 are named without the VM_FUSION prefix but sit in the FUSION block.
  QV_ERROR_OPEN_HOST_VM_DISK_FAILED = 1812,
  QV_ERROR_CONNECT_TO_HOST_FAILED = 1813,
  QV_ERROR_CONNECT_HOST_IP_UNCONFIG = 1814,
  QV_ERROR_VM_TOOLS_UNCONFIG = 1815,
  QV_ERROR_VM_FUSION_HYBRID_BACKUP_NOT_SUPPORTED = 1816,
  QV_ERROR_VM_DISK_SNAPSHOT_CONFLICT = 1817,
  QV_ERROR_VM_DISK_IDE_NOT_SUPPORT = 1818,
  QV_ERROR_VM_GET_DSWARE_MANAGE_IP_FAILED = 1819,
  QV_ERROR_VM_SERVICE_ABNORMAL = 1820,
  // Codes 1821 to 1824 concern the storage arrays behind the platform: authentication, LUN-group
  // attach, volume attach and snapshot WWN lookup.
  QV_ERROR_OCEANSTORE_GET_AUTH_FAILED = 1821,
  QV_ERROR_OCEANSTORE_ATTACH_LUNGROUP_FAILED = 1822,
  QV_ERROR_FUSIONSTORAGE_ATTACH_VOLUME_FAILED = 1823,
  // This is the last FUSION code. The block-end check keeps it below 1900.
  QV_ERROR_OCEANSTORE_GET_SNAPWWN_FAILED = 1824,

  // OpenStack, then LAN-free (Fibre Channel LUN) transfer from 1950
  QV_ERROR_VM_OPENSTACK_BACKUP_FALLURE = 1900,
  // The OPENSTACK codes run from here to 1916.
  QV_ERROR_VM_OPENSTACK_SERVICE_FALLURE = 1901,
  // The texts point at the cinder-backup service.
  QV_ERROR_VM_OPENSTACK_RECOVERY_TASK_CONFLICT = 1902,
  QV_ERROR_VM_OPENSTACK_GET_PROJECT_ID_FAILED = 1903,
  QV_ERROR_VM_OPENSTACK_VERSION_NOT_SUPPORTED = 1904,
  QV_ERROR_VM_OPENSTACK_CALL_API_FAILED = 1905,
  QV_ERROR_VM_OPENSTACK_PERFORM_FORBIDDEN_ACTION = 1906,
  QV_ERROR_VM_OPENSTACK_LOGIN_FAILED = 1907,
  QV_ERROR_VM_OPENSTACK_ATTACH_VOLUME_FAILED = 1908,
  QV_ERROR_VM_OPENSTACK_DETACH_VOLUME_FAILED = 1909,
  QV_ERROR_VM_OPENSTACK_INVALID_SNAPSHOT = 1910,
  QV_ERROR_VM_OPENSTACK_SNAPSHOT_IN_USE = 1911,
  QV_ERROR_VM_OPENSTACK_GET_BACKUP_AGENT_FAILED = 1912,
  QV_ERROR_VM_OPENSTACK_RESTORE_IMAGE_BACKED_VM_NOT_SUPPORTED = 1913,
  // Codes 1914 to 1916 concern HTTPS client and HTTP signature certificates. They sit in the
  // OPENSTACK block despite their names.
  QV_ERROR_VM_HTTPS_CLIENT_CERT_NOT_EXIST = 1914,
  QV_ERROR_VM_HTTP_SIGNATURE_CERT_NOT_EXIST = 1915,
  QV_ERROR_VM_HTTP_SIGNATURE_FAILED = 1916,
  // The LAN-free run starts at 1950 and ends at 1957. No enumerator holds 1917 to 1949.
  QV_ERROR_VM_LANFREE_GET_AGENT_TARGET_FAILED = 1950,
  QV_ERROR_VM_LANFREE_MOUNT_AGENT_LUN_FAILED = 1951,
  QV_ERROR_VM_LANFREE_DO_SNAP_LUN_FAILED = 1952,
  QV_ERROR_VM_LANFREE_UMOUNT_AGENT_LUN_FAILED = 1953,
  QV_ERROR_VM_LANFREE_INVALID_LUN_TYPE = 1954,
  QV_ERROR_VM_LANFREE_INVALID_LUN_NUMBER = 1955,
  QV_ERROR_VM_LANFREE_LUN_IS_UMOUNTED = 1956,
  // This is the last code in 1000 to 1999. The block-end check compares it with QV_ERROR_DB_BEGIN,
  // which keeps the first VM range clear of the database area.
  QV_ERROR_VM_LANFREE_LUN_EXPORT_FAILED = 1957,

  // InCloud Sphere (10000 has no row)
  QV_ERROR_VM_INCLOUD_BACKUP_FAILED = 10000,
  // This is the first INCLOUD code with a row. A search for 10000 finds no text.
  QV_ERROR_VM_INCLOUD_GET_TOKEN_FAILED = 10001,
  QV_ERROR_VM_INCLOUD_CALL_API_FAILED = 10002,
  QV_ERROR_VM_INCLOUD_PARSE_RESPONSE_FAILED = 10003,
  // This is the last INCLOUD code at 10004. The block-end check keeps it below 10020.
  QV_ERROR_VM_INCLOUD_ADD_BACKUP_POOL_FAILED = 10004,

  // SmartX (10020 has no row)
  QV_ERROR_VM_SMARTX_BACKUP_FAILED = 10020,
  // As the largest code in the header this value still fits int32_t, so it is stored unchanged in
  // error_code.
  QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND = 100021,
};

// The database (QVErrorDB), operating-system (QVErrorOS), file (QVErrorFile), real-time
// (QVErrorRT), HA (QvErrorHA), CDP (QvErrorCDP) and de-duplication (QvErrorBFS) enumerations
// belong here, in that order, each starting at its area constant above.

// ---------------------------------------------------------------------------------------------
// Languages of a row, in the order of the record's text fields.
// ---------------------------------------------------------------------------------------------
enum QvErrorLang {
  // The value 0 selects the error_msg field. Nothing in the header maps a language value to a
  // field, so a caller makes that choice itself.
  QV_ERROR_LANG_EN = 0,
  // The value 1 selects the error_msg_cn field.
  QV_ERROR_LANG_CN = 1,
  // The value 2 selects the error_msg_tw field. No field exists for any other value.
  QV_ERROR_LANG_TW = 2,
};

// One row of a catalogue: a code and its text in three languages (UTF-8). The texts are shown
// to people as they stand, blanks and spellings included.
struct QvErrorMsg {
  // This field holds a value from either code enumeration. Unscoped enumerators convert to it
  // implicitly in the row initialisers. Each row added or removed changes the array length that
  // the final check compares with 130 + 257 = 387.
  int32_t error_code;        // the code: the value of the row's enumerator
  // The std::string members make the record a non-literal type, so the table cannot be constexpr
  // and no check can read a row's text at compile time.
  std::string error_msg;     // English
  // A text does not identify a code. Codes 362 and 1754 share all three texts, and 1065 and 1096
  // share both Chinese texts, so lookups must go by error_code.
  std::string error_msg_cn;  // simplified Chinese
  std::string error_msg_tw;  // traditional Chinese
};

// ---------------------------------------------------------------------------------------------
// The message catalogue: one row per enumerator above, except QV_ERROR_VM_H3C_BACKUP_FALLURE,
// QV_ERROR_VM_INCLOUD_BACKUP_FAILED and QV_ERROR_VM_SMARTX_BACKUP_FAILED, which have none.
// Rows stand in the order of the enumerations; each code has at most one row. Search it by
// error_code; a code without a row has no text.
// ---------------------------------------------------------------------------------------------
static const QvErrorMsg G_QvErrorMsgs[] = {
    // ---- general codes ----
    {QV_ERROR_SUCCESS, "General success", "成功", "成功"},
    {QV_ERROR_FAILURE, "General failure", "失败", "失敗"},

    {QV_ERROR_NETWORK_FAILURE, "General error for network", "网络错误", "網路錯誤"},
    {QV_ERROR_NETWORK_INIT_FAILED, "General error for initializing network", "初始化网络失败",
     "初始化網路失敗"},
    {QV_ERROR_NETWORK_CONNECT_FAILED, "General error for connecting to server", "连接服务器失败",
     "連線伺服器失敗"},
    {QV_ERROR_NETWORK_ACCEPT_FAILED, "General error for accepting client", "接受客户端连接失败",
     "接受用戶端連線失敗"},
    {QV_ERROR_NETWORK_SEND_FAILED, "General error for sending data", "发送数据失败", "傳送資料失敗"},
    {QV_ERROR_NETWORK_RECV_FAILED, "General error for receiving data", "接收数据失败",
     "接收資料失敗"},
    {QV_ERROR_NETWORK_TIMEOUT, "Time-out for long connection", "长连接超时", "長連線逾時"},
    {QV_ERROR_NETWORK_PORT_IN_USE, "description: port has been used", "端口已被占用",
     "端口已被佔用"},

    {QV_ERROR_DIROP_CREATE_FAILED, "General error for creating directory", "创建目录失败",
     "建立目錄失敗"},
    {QV_ERROR_DIROP_REMOVE_FAILED, "General error for removing directory", "删除目录失败",
     "刪除目錄失敗"},
    {QV_ERROR_DIROP_OPEN_FAILED, "General error for opening directory", "打开目录失败",
     "開啟目錄失敗"},
    {QV_ERROR_DIROP_SCAN_FAILED, "General error for scanning/listing directory",
     "扫描或列出目录失败", "掃描或列出目錄失敗"},
    {QV_ERROR_DIROP_CHANGE_FAILED, "General error for changing directory", "切换目录失败",
     "切換目錄失敗"},
    {QV_ERROR_DIROP_NOT_FOUND, "Directory not found", "目录不存在", "目錄不存在"},
    {QV_ERROR_DIROP_ALREADY_EXIST, "Directory already exist", "目录已存在", "目錄已存在"},
    {QV_ERROR_DIROP_GET_INFO_FAILED, "get directory info failed", "获取目录信息失败",
     "取得目錄資訊失敗"},

    {QV_ERROR_FLOP_CREATE_FAILED, "General error for creating file", "创建文件失败",
     "建立檔案失敗"},
    {QV_ERROR_FLOP_UMASK_FAILED, "General error for setting mask", "设置文件掩码失败",
     "設定檔案遮罩失敗"},
    {QV_ERROR_FLOP_REMOVE_FAILED, "General error for removing file", "删除文件失败",
     "刪除檔案失敗"},
    {QV_ERROR_FLOP_OPEN_FAILED, "General error for opening file", "打开文件失败", "開啟檔案失敗"},
    {QV_ERROR_FLOP_SEEK_FAILED, "General error for seeking offset", "定位文件偏移失败",
     "定位檔案位移失敗"},
    {QV_ERROR_FLOP_READ_FAILED, "General error for reading file", "读取文件失败", "讀取檔案失敗"},
    {QV_ERROR_FLOP_WRITE_FAILED, "General error for writing file", "写入文件失败",
     "寫入檔案失敗"},
    {QV_ERROR_FLOP_NOT_FOUND, "File not found", "文件不存在", "檔案不存在"},
    {QV_ERROR_FLOP_ALREADY_EXIST, "File already exist", "文件已存在", "檔案已存在"},

    {QV_ERROR_VOL_OPEN_FAILED, "open volume failed", "打开卷失败", "開啟磁碟區失敗"},
    {QV_ERROR_VOL_READ_FAILED, "read volume failed", "读取卷失败", "讀取磁碟區失敗"},
    {QV_ERROR_VOL_WRITE_FAILED, "write volume failed", "写入卷失败", "寫入磁碟區失敗"},
    {QV_ERROR_VOL_LOCK_FAILED, "lock volume failed", "锁定卷失败", "鎖定磁碟區失敗"},

    {QV_ERROR_TASK_CREATE_FAILED, "General error for creating task", "创建任务失败",
     "建立任務失敗"},
    {QV_ERROR_TASK_ALREADY_EXIST, "Create a task which is already exist",
     "创建已存在任务,任务id相同", "創建已存在任務"},
    {QV_ERROR_TASK_INIT_FAILED, "General error for initializing task", "初始化任务失败",
     "初始化任務失敗"},
    {QV_ERROR_TASK_START_FAILED, "General error when start task", "启动任务失败", "啟動任務失敗"},
    {QV_ERROR_TASK_ALREADY_RUNNING, "Start|delete a task which is already running",
     "任务正在运行，无法启动或删除", "任務正在執行，無法啟動或刪除"},
    {QV_ERROR_TASK_NOT_RUNNING, "Operation is only supported by running task",
     "该操作仅支持正在运行的任务", "此操作僅支援執行中的任務"},
    {QV_ERROR_TASK_STOP_FAILED, "General error for stopping task", "停止任务失败",
     "停止任務失敗"},
    {QV_ERROR_TASK_NOT_FOUND, "Operate a task which is not found(maybe deleted)",
     "任务不存在（可能已被删除）", "任務不存在（可能已被刪除）"},
    {QV_ERROR_TASK_PAUSE_FAILED, "General error for pausing task", "暂停任务失败",
     "暫停任務失敗"},
    {QV_ERROR_TASK_RESUME_FAILED, "General error for resuming task", "继续任务失败",
     "繼續任務失敗"},
    {QV_ERROR_TASK_NOT_PAUSED, "Resuming a task which is not paused", "任务未暂停，无法继续",
     "任務未暫停，無法繼續"},
    {QV_ERROR_TASK_DELETE_FAILED, "General error for deleting task", "删除任务失败",
     "刪除任務失敗"},
    {QV_ERROR_TASK_USER_CANCEL, "Task was canceled by user", "任务已被用户取消",
     "任務已被使用者取消"},
    {QV_ERROR_TASK_CAN_NOT_START, "Task can not be started", "任务无法启动", "任務無法啟動"},
    {QV_ERROR_TASK_RESTART_WITH_BREAK_POINT_FAILED, "Restart task with break point failed",
     "从断点处重新启动任务失败", "從中斷點重新啟動任務失敗"},
    {QV_ERROR_TASK_GET_CLIENT_UUID_FAILED, "Task get client uuid failed",
     "任务获取客户端UUID失败", "任務取得用戶端UUID失敗"},
    {QV_ERROR_TASK_GET_INFO_FAILED, "Get task info failed", "获取任务信息失败",
     "取得任務資訊失敗"},
    {QV_ERROR_TASK_UNKNOWN_TASK_TYPE, "Unknown task type", "未知的任务类型", "未知的任務類型"},
    {QV_ERROR_TASK_OPERATE_TOO_FREQUENT, "Task operation was too frequent", "任务操作过于频繁",
     "任務操作過於頻繁"},
    {QV_ERROR_TASK_AGENT_STATUS_NOT_MATCH_WITH_SERVER,
     "Agent task status does not match with server", "代理端任务状态与服务器不一致",
     "代理程式任務狀態與伺服器不一致"},

    {QV_ERROR_DBOP_INIT_FAILED, "General error for initializing db", "初始化数据库失败",
     "初始化資料庫失敗"},
    {QV_ERROR_DBOP_INSERT_FAILED, "General error for db insert", "数据库插入失败",
     "資料庫插入失敗"},
    {QV_ERROR_DBOP_UPDATE_FAILED, "General error for db update", "数据库更新失败",
     "資料庫更新失敗"},
    {QV_ERROR_DBOP_DELETE_FAILED, "General error for db delete", "数据库删除失败",
     "資料庫刪除失敗"},
    {QV_ERROR_DBOP_SELECT_FAILED, "General error for db select", "数据库查询失败",
     "資料庫查詢失敗"},

    {QV_ERROR_SERVICE_CREATE_FAILED, "General error for creating service", "创建服务失败",
     "建立服務失敗"},
    {QV_ERROR_SERVICE_DELETE_FAILED, "General error for deleting service", "删除服务失败",
     "刪除服務失敗"},
    {QV_ERROR_SERVICE_INIT_FAILED, "General error for initializing service", "初始化服务失败",
     "初始化服務失敗"},
    {QV_ERROR_SERVICE_START_FAILED, "General error for starting service", "启动服务失败",
     "啟動服務失敗"},
    {QV_ERROR_SERVICE_STOP_FAILED, "General error for stopping service", "停止服务失败",
     "停止服務失敗"},
    {QV_ERROR_SERVICE_NOT_FOUND, "Service not found", "服务不存在", "服務不存在"},
    {QV_ERROR_SERVICE_ALREADY_EXIST, "Service already exist", "服务已存在", "服務已存在"},
    {QV_ERROR_SERVICE_MODULE_OFFLINE, "module service is offline", "模块服务已离线",
     "模組服務已離線"},

    {QV_ERROR_STORAGE_NOT_ENOUGH, "Storage is not enough", "存储空间不足", "儲存空間不足"},
    {QV_ERROR_STORAGE_MOUNT_FAIL, "Mount storage fail", "挂载存储失败", "掛載儲存失敗"},
    {QV_ERROR_STORAGE_UMOUNT_FAIL, "Umount storage fail", "卸载存储失败", "卸載儲存失敗"},

    {QV_ERROR_MEMORY_ALLOC_FAILED, "Allocate memory error, check memory leak",
     "分配内存失败，请检查是否存在内存泄漏", "分配記憶體失敗，請檢查是否有記憶體洩漏"},
    {QV_ERROR_MEMORY_BUFFER_TOO_SMALL, "Buffer is too small", "缓冲区太小", "緩衝區太小"},

    {QV_ERROR_PARAM_INVALID, "Parameter error", "参数错误", "參數錯誤"},
    {QV_ERROR_PARAM_WRONG_TYPE, "Wrong type of parameter", "参数类型错误", "參數類型錯誤"},
    {QV_ERROR_PARAM_WRONG_NUM, "Wrong number of parameters", "参数个数错误", "參數個數錯誤"},

    {QV_ERROR_CONFIG_FILE_NOT_FOUND, "Config file not found", "配置文件不存在", "設定檔不存在"},
    {QV_ERROR_CONFIG_INVALID, "Invalid config file", "配置文件无效", "設定檔無效"},
    {QV_ERROR_CONFIG_LOAD_FAILED, "Load config error", "加载配置失败", "載入設定失敗"},

    {QV_ERROR_TS_FAILURE, "General error for time strategy", "时间策略错误", "時間策略錯誤"},
    {QV_ERROR_AS_FAILURE, "General error for archive strategy", "归档策略错误", "歸檔策略錯誤"},
    {QV_ERROR_RS_FAILURE, "General error for reserve strategy", "保留策略错误", "保留策略錯誤"},

    {QV_ERROR_ENCRYPT_FAILURE, "General error for encryption", "加密失败", "加密失敗"},
    {QV_ERROR_DECRYPT_FAILURE, "General error for decryption", "解密失败", "解密失敗"},

    {QV_ERROR_COMPRESS_FAILURE, "General error for compression", "压缩失败", "壓縮失敗"},
    {QV_ERROR_COMPRESS_START_FAILED, "General error for starting compressing", "启动压缩失败",
     "啟動壓縮失敗"},
    {QV_ERROR_COMPRESS_BACKUP_FILE_FAILED, "General error for compressing backup file",
     "压缩备份文件失败", "壓縮備份檔案失敗"},

    {QV_ERROR_SNAPSHOT_CREATE_FAILED, "General error for creating snapshot", "创建快照失败",
     "建立快照失敗"},
    {QV_ERROR_SNAPSHOT_DELETE_FAILED, "General error for delete snapshot", "删除快照失败",
     "刪除快照失敗"},
    {QV_ERROR_SNAPSHOT_REVERT_FAILED, "General error for reverting snapshot", "回滚快照失败",
     "還原快照失敗"},

    {QV_ERROR_AGENT_NOT_REGISTERED, "Agent is not registered", "代理未注册", "代理程式未註冊"},
    {QV_ERROR_AGENT_ALREADY_REGISTERED, " Agent is already registered", "代理已注册",
     "代理程式已註冊"},
    {QV_ERROR_AGENT_NOT_BOUND, "Agent is not bound", "代理未绑定", "代理程式未綁定"},
    {QV_ERROR_AGENT_ALREADY_BOUND, "Agent is already bound", "代理已绑定", "代理程式已綁定"},
    {QV_ERROR_AGENT_OFFLINE, "Agent is off-line", "代理已离线", "代理程式已離線"},
    {QV_ERROR_AGENT_REFRESH_CLIENT_INFO_FAILED, "refresh client info failed",
     "刷新客户端信息失败", "重新整理用戶端資訊失敗"},

    {QV_ERROR_OBJECT_CONSTRUCT_FAILED, "Error for constructing object", "构造对象失败",
     "建構物件失敗"},
    {QV_ERROR_OBJECT_INIT_FAILED, "Error for initializing object", "初始化对象失败",
     "初始化物件失敗"},
    {QV_ERROR_OBJECT_NOT_INIT, "Object is not initialized", "对象未初始化", "物件未初始化"},
    {QV_ERROR_OBJECT_ALREADY_INIT, "Object is already initialized", "对象已初始化",
     "物件已初始化"},
    {QV_ERROR_OBJECT_GET_REF_FAILED, "Error for getting object reference", "获取对象引用失败",
     "取得物件參考失敗"},

    {QV_ERROR_BP_FIND_BACKUP_DIR_FAILED, "Error for finding backup directory", "查找备份目录失败",
     "尋找備份目錄失敗"},
    {QV_ERROR_BP_SCAN_STORAGE_BACKUP_POINT_FAILED, "Error for scanning backup point",
     "扫描备份点失败", "掃描備份點失敗"},
    {QV_ERROR_BP_DELETE_REFERENCED, "Delete backup point which is referenced by others",
     "备份点被其他备份点引用，无法删除", "備份點被其他備份點參照，無法刪除"},
    {QV_ERROR_BP_NOT_FOUND, "Given backup point not found", "指定的备份点不存在",
     "指定的備份點不存在"},
    {QV_ERROR_BP_IN_USE, "backup point is in use", "备份点正在使用中", "備份點正在使用中"},
    {QV_ERROR_BP_HAS_COPY, "The backup point has mounted copies, cannot be deleted",
     "备份点存在已挂载的副本，无法删除", "備份點存在已掛載的副本，無法刪除"},
    {QV_ERROR_BP_REFERENCED, "Delete backup point which is referenced ",
     "备份点已被引用，无法删除", "備份點已被參照，無法刪除"},

    {QV_ERROR_BITMAP_GET_BLOCK_SUCCESS, "Get block success", "获取数据块成功,且未到末尾",
     "獲取數據塊成功，且未到末尾"},
    {QV_ERROR_BITMAP_INVALID, "Invalid bitmap", "无效的位图", "無效的點陣圖"},
    {QV_ERROR_BITMAP_PARSE_FAILED, "Parse bitmap failed", "解析位图失败", "解析點陣圖失敗"},
    {QV_ERROR_BITMAP_GET_FAILED, "Get bitmap failed", "获取位图失败", "取得點陣圖失敗"},
    {QV_ERROR_UNSUPPORTED_STORAGE_TYPE, "Unsupported storgae type", "不支持的存储类型",
     "不支援的儲存類型"},

    {QV_ERROR_ARCHIVE_FAILED, "Archive failed", "归档失败", "歸檔失敗"},
    {QV_ERROR_ARCHIVE_SCAN_TAPE_FAILED, "Scan tape device failed", "扫描磁带设备失败",
     "掃描磁帶裝置失敗"},
    {QV_ERROR_ARCHIVE_NO_TAPE_FOUND, "No tape found", "未找到磁带", "找不到磁帶"},
    {QV_ERROR_ARCHIVE_TAPE_FULL, "Tape full", "磁带已满", "磁帶已滿"},
    {QV_ERROR_ARCHIVE_TAPE_EMPTY, "Tape empty", "磁带为空", "磁帶為空"},

    {QV_ERROR_INTEGRITY_GET_HASH_FAILED, "Get eigenvalue failed", "获取特征值失败",
     "取得特徵值失敗"},
    {QV_ERROR_INTEGRITY_CHECK_FAILURE, "Check integrity failed", "完整性校验失败",
     "完整性檢查失敗"},

    {QV_ERROR_ISCSI_GET_NODE_INFO_FAILED, "Get iscsi node source info failed",
     "获取iSCSI节点信息失败", "取得iSCSI節點資訊失敗"},
    {QV_ERROR_ISCSI_LOGIN_NODE_FAILED, "Login iscsi node failed", "登录iSCSI节点失败",
     "登入iSCSI節點失敗"},
    {QV_ERROR_ISCSI_LOGOUT_NODE_FAILED, "Logout iscsi node failed", "登出iSCSI节点失败",
     "登出iSCSI節點失敗"},
    {QV_ERROR_ISCSI_CREATE_TARGET_FAILED, "Create iscsi target failed", "创建iSCSI目标失败",
     "建立iSCSI目標失敗"},
    {QV_ERROR_ISCSI_DELETE_TARGET_FAILED, "Delete iscsi target failed", "删除iSCSI目标失败",
     "刪除iSCSI目標失敗"},
    {QV_ERROR_BP_IN_DEDUPPOOL, "Can not delete backup point in dedup storage pool",
     "无法删除重复数据删除存储池中的备份点", "無法刪除重複資料刪除儲存池中的備份點"},

    {QV_ERROR_USER_LEFT_SPACE_NOT_ENOUGH, "user space is not enough", "用户剩余空间不足",
     "使用者剩餘空間不足"},
    {QV_ERROR_STORAGE_POOL_NOT_FOUND, "storage pool is not found", "存储池不存在",
     "儲存池不存在"},
    {QV_ERROR_STORAGE_POOL_DELETE_FAILD, "storage pool delete failed", "删除存储池失败",
     "刪除儲存池失敗"},
    {QV_ERROR_STORAGE_SERVER_NOT_FOUND_FOR_GIVEN_IP, "storage server not found for given IP/URL",
     "未找到指定IP/URL对应的存储服务器", "找不到指定IP/URL對應的儲存伺服器"},
    {QV_ERROR_STORAGE_POOL_GET_INFO_FAILED, "get storage pool info failed", "获取存储池信息失败",
     "取得儲存池資訊失敗"},

    {QV_ERROR_CDM_HAS_MOUTED_COPY, "backupset has mounted copy", "备份集存在已挂载的副本",
     "備份集存在已掛載的副本"},

    {QV_ERROR_STORAGE_SERVER_OFFLINE, "storage server is offline", "存储服务器已离线",
     "儲存伺服器已離線"},
    {QV_ERROR_INVALID_REQ, "Invalid web request", "无效的Web请求", "無效的Web請求"},

    // ---- virtual-machine codes: any platform ----
    {QV_ERROR_VM_FAILURE, "General error for VM", "虚拟机通用错误", "虛擬機通用錯誤"},
    {QV_ERROR_VM_DELETE_VCENTER_FAILED, "Error for deleting vCenter", "删除vCenter失败",
     "刪除vCenter失敗"},
    {QV_ERROR_VM_REGISTER_VCENTER_FAILED, "Error for registering vCenter", "注册vCenter失败",
     "註冊vCenter失敗"},
    {QV_ERROR_VM_SCANNING_VCENTER_FAILED, "Error for scanning vCenter", "扫描vCenter失败",
     "掃描vCenter失敗"},
    {QV_ERROR_VM_INVALID_USER_OR_PASSWD, "User name or password error", "用户名或密码错误",
     "使用者名稱或密碼錯誤"},
    {QV_ERROR_VM_STOP_DONING, "Stopping operation is in progress", "正在执行停止操作",
     "正在執行停止操作"},
    {QV_ERROR_VM_GET_VM_UUID_FAILED, "Error for getting VM uuid", "获取虚拟机UUID失败",
     "取得虛擬機UUID失敗"},
    {QV_ERROR_VM_QUERY_VM_NAME_FAILED, "Error for querying VM name", "查询虚拟机名称失败",
     "查詢虛擬機名稱失敗"},
    {QV_ERROR_VM_GET_VM_VERSION_FAILED, "Get VM version info failed", "获取虚拟机版本信息失败",
     "取得虛擬機版本資訊失敗"},
    {QV_ERROR_VM_BACKUP_CURRENT_VERSION_VM_IS_NOT_SUPPORTED,
     "Backup the current version virtual machine is not supported", "不支持备份当前版本的虚拟机",
     "不支援備份目前版本的虛擬機"},
    {QV_ERROR_VM_QUERY_HOST_CONNECT_INFO_FAILED, "Error for querying host connection info",
     "查询主机连接信息失败", "查詢主機連線資訊失敗"},
    {QV_ERROR_VM_HOST_NOT_FOUND, "Host not found", "未找到主机", "找不到主機"},
    {QV_ERROR_VM_HOST_IS_OFFLINE, "Host is offline", "主机已离线", "主機已離線"},
    {QV_ERROR_VM_INIT_TASK_INFO_FAILED, "Error for initializing VM task", "初始化虚拟机任务失败",
     "初始化虛擬機任務失敗"},
    {QV_ERROR_VM_INIT_DATABASE_FAILED, "Error for initializing database", "初始化数据库失败",
     "初始化資料庫失敗"},
    {QV_ERROR_VM_DB_CREATE_TASK_FAILED, "Error for create VM task in DB",
     "在数据库中创建虚拟机任务失败", "在資料庫中建立虛擬機任務失敗"},
    {QV_ERROR_VM_DB_DELETE_TASK_FAILED, "Error for delete VM task from DB",
     "从数据库中删除虚拟机任务失败", "從資料庫中刪除虛擬機任務失敗"},
    {QV_ERROR_VM_DB_START_TASK_FAILED, "Error for start VM task", "启动虚拟机任务失败",
     "啟動虛擬機任務失敗"},
    {QV_ERROR_VM_DB_STOP_TASK_FAILED, "Error for stop VM task", "停止虚拟机任务失败",
     "停止虛擬機任務失敗"},
    {QV_ERROR_VM_CREATE_STORAGE_DIR_FAILED, "Error for creating storage directory",
     "创建存储目录失败", "建立儲存目錄失敗"},
    {QV_ERROR_VM_NO_VM_EXIST, "There are no VMs in vCenter", "vCenter中没有虚拟机",
     "vCenter中沒有虛擬機"},
    {QV_ERROR_VM_GET_VM_CONF_INFO_FAILED, "Error for getting VM config info",
     "获取虚拟机配置信息失败", "取得虛擬機設定資訊失敗"},
    {QV_ERROR_VM_FIND_FULL_BACKUP_POINT_FAILED, "Error for find full backup point by timestamp",
     "按时间戳查找全量备份点失败", "依時間戳記尋找完整備份點失敗"},
    {QV_ERROR_VM_GET_INCR_BACKUP_SIZE_FAILED, "Error for getting incremental backup size",
     "获取增量备份大小失败", "取得增量備份大小失敗"},
    {QV_ERROR_VM__GET_FULL_BACKUP_SIZE_FAILED, "Error for getting full backup size",
     "获取全量备份大小失败", "取得完整備份大小失敗"},
    {QV_ERROR_VM_INCR_DISK_NUM_NOT_MATCH_FULL,
     "The disk number for incremental backup does not match full",
     "增量备份的磁盘数量与全量备份不一致", "增量備份的磁碟數量與完整備份不一致"},
    {QV_ERROR_VM_DISK_BACKUP_FAILED, "General error for VM disk backup", "虚拟机磁盘备份失败",
     "虛擬機磁碟備份失敗"},
    {QV_ERROR_VM_DISK_RECOVERY_FAILED, "General error for VM disk recovery",
     "虚拟机磁盘恢复失败", "虛擬機磁碟還原失敗"},
    {QV_ERROR_VM_DISK_INCR_BACKUP_FAILED, "Error for VM disk incremental backup",
     "虚拟机磁盘增量备份失败", "虛擬機磁碟增量備份失敗"},
    {QV_ERROR_VM_DISK_INCR_RECOVERY_FAILED, "Error for VM disk incremental recovery",
     "虚拟机磁盘增量恢复失败", "虛擬機磁碟增量還原失敗"},
    {QV_ERROR_VM_DISK_OPEN_FAILED, "Error for open VM disk", "打开虚拟机磁盘失败",
     "開啟虛擬機磁碟失敗"},
    {QV_ERROR_VM_CREATE_VM_FAILED, "Error for creating VM", "创建虚拟机失败", "建立虛擬機失敗"},
    {QV_ERROR_VM_DELETE_VM_FAILED, "Error for deleting VM", "删除虚拟机失败", "刪除虛擬機失敗"},
    {QV_ERROR_VM_GET_DISK_PROPERTY_FAILED, "Error for getting VM disk property",
     "获取虚拟机磁盘属性失败", "取得虛擬機磁碟屬性失敗"},
    {QV_ERROR_VM_POWER_OPERATION_FAILED, "Error for VM power operation", "虚拟机电源操作失败",
     "虛擬機電源操作失敗"},
    {QV_ERROR_VM_RESTORE_POWER_STATE_FAILED, "Error for restore VM power state",
     "恢复虚拟机电源状态失败", "還原虛擬機電源狀態失敗"},
    {QV_ERROR_VM_GET_CURRENT_RECOVERY_SIZE_FAILED, "Error for getting current size to be recovered",
     "获取当前待恢复数据大小失败", "取得目前待還原資料大小失敗"},
    {QV_ERROR_VM_FIND_MATCHABLE_STORAGE_FAILED, "Error for find storage with enough space",
     "查找空间充足的存储失败", "尋找空間充足的儲存失敗"},
    {QV_ERROR_VM_INTERRUPT_OP, "VM backup/recovery interrupted", "停止操作成功", "停止操作成功"},
    {QV_ERROR_VM_DISK_IO_FAULT, "Disk IO eror", "磁盘操作失败", "磁盤操作失敗"},
    {QV_ERROR_VM_SAVE_CONF_INFO_FAILED, "Save VM config failed", "保存虚拟机配置失败",
     "儲存虛擬機設定失敗"},
    {QV_ERROR_VM_CREATE_INCR_META_FILE_FAILED, "Create or open incremental meta file failed",
     "创建或打开增量元数据文件失败", "建立或開啟增量中繼資料檔案失敗"},
    {QV_ERROR_VM_CREATE_INCR_DATA_FILE_FAILED, "Create or open incremental data file failed",
     "创建或打开增量数据文件失败", "建立或開啟增量資料檔案失敗"},
    {QV_ERROR_VM_RECORD_INCR_META_FAILED, "Record incremental meta info failed",
     "记录增量元数据信息失败", "記錄增量中繼資料資訊失敗"},
    {QV_ERROR_VM_RECORD_INCR_DATA_FAILED, "Record incremental data info failed",
     "记录增量数据信息失败", "記錄增量資料資訊失敗"},
    {QV_ERROR_VM_READ_INCR_META_FILE_FAILED, "Read incremental meta file failed",
     "读取增量元数据文件失败", "讀取增量中繼資料檔案失敗"},
    {QV_ERROR_VM_RECOVER_INCR_DATA_FAILED, "Recover incremental data failed", "恢复增量数据失败",
     "還原增量資料失敗"},
    {QV_ERROR_VM_RECOVER_FULL_DATA_FAILED, "Recover full data failed", "恢复全量数据失败",
     "還原完整資料失敗"},
    {QV_ERROR_VM_DIFF_RECOVERY_NOT_SUPPORTED_BY_DIFF_BACKUP_POINT,
     "Different recovery not supported by differenct backup point", "差异备份点不支持差异恢复",
     "差異備份點不支援差異還原"},
    {QV_ERROR_VM_CREATE_BACKUP_FILE_FAILED, "Error for creating backup file", "创建备份文件失败",
     "建立備份檔案失敗"},
    {QV_ERROR_VM_OPEN_BACKUP_FILE_FAILED, "Error for open backup file", "打开备份文件失败",
     "開啟備份檔案失敗"},
    {QV_ERROR_VM_CONNECT_VM_SERVER_FAILED, "Connect virtual server failed", "连接虚拟化服务器失败",
     "連接虛擬化服務器失敗"},
    {QV_ERROR_VM_MATCHING_STORAGE_FAILURE, "Find matching the capacity of storage failed",
     "查找容量匹配的存储失败", "尋找容量相符的儲存失敗"},
    {QV_ERROR_VM_MOUNT_REMOTE_POINT_FAILED, "Mount the remote virtual disk failed",
     "挂载远程虚拟磁盘失败", "掛載遠端虛擬磁碟失敗"},
    {QV_ERROR_VM_MOUNT_LOCAL_POINT_FAILED, "Failed to mount the local backup image",
     "挂载本地备份镜像失败", "掛載本機備份映像失敗"},
    {QV_ERROR_VM_QUERY_RECOVERY_FILE_LIST_FAILED, "Query list of file recovery failed",
     "查询文件恢复列表失败", "查詢檔案還原清單失敗"},
    {QV_ERROR_VM_QUERY_MOUNT_INFO_TABLE_FAILED, "Query the mount point information failed",
     "查询挂载点信息失败", "查詢掛載點資訊失敗"},
    {QV_ERROR_VM_FILE_FY_NOT_SUPPORT_DIFF_BACKUP_POINT,
     "Differential backup point does not support file recovery", "差异备份点不支持文件恢复",
     "差異備份點不支援檔案還原"},
    {QV_ERROR_VM_MOUNT_FY_NOT_SUPPORT_DIFF_BACKUP_POINT,
     "Differential backup point does not support the mount recovery", "差异备份点不支持挂载恢复",
     "差異備份點不支援掛載還原"},
    {QV_ERROR_VM_NOT_SUPPORT_DIFF_RECOVERY_FOR_DIFF_BACKUP_POINT,
     "Differential backup restore point does not support the differences recovery",
     "差异备份恢复点不支持差异恢复", "差異備份還原點不支援差異還原"},
    {QV_ERROR_VM_ADD_VIRTUAL_DISK_FAILED, "Virtual machine add virtual disk failed",
     "虚拟机添加虚拟磁盘失败", "虛擬機新增虛擬磁碟失敗"},
    {QV_ERROR_VM_FILE_RECOVERY_FAILED, "Virtual machine file recovery failed",
     "虚拟机文件恢复失败", "虛擬機檔案還原失敗"},
    {QV_ERROR_VM_FETCH_LOCAL_IP_FAILED, "Failed to get the local IP address", "获取本机IP地址失败",
     "取得本機IP位址失敗"},
    {QV_ERROR_VM_ADD_NAS_STORE_FAILED, "Add the nas storage failed", "添加NAS存储失败",
     "新增NAS儲存失敗"},
    {QV_ERROR_VM_REMOVE_NAS_STORE_FAILED, "Remove the nas storage failed", "移除NAS存储失败",
     "移除NAS儲存失敗"},
    {QV_ERROR_VM_VMACHINE_IS_OFFLINE, "Vm machine is offline", "虚拟机已离线", "虛擬機已離線"},
    {QV_ERROR_VM_BK_IS_ARCHIVING, "Vm bk is archiving", "虚拟机备份点正在归档",
     "虛擬機備份點正在歸檔"},
    {QV_ERROR_VM_BK_IS_FILE_RECOVERYING, "Vm bk is file recoverying",
     "虚拟机备份点正在进行文件恢复", "虛擬機備份點正在進行檔案還原"},
    {QV_ERROR_VM_BK_IS_HOST_RECOVERYING, "Vm bk is host recoverying",
     "虚拟机备份点正在进行主机恢复", "虛擬機備份點正在進行主機還原"},
    {QV_ERROR_VM_NAS_IS_ALREADY_MOUNTED_ON_VC, "The nas is already mounted on the vCenter",
     "该韦墨服务器的NFS存储已经被挂载到该虚拟化中心的某台宿主机上",
     "該韋墨服務器的NFS存儲已經被掛載到該虛擬化中心的某臺宿主機上"},
    {QV_ERROR_VM_BK_IS_ALREADY_USED_TO_MOUNTRCV, "The backup_point is already used to mount recovery",
     "该备份点已用于挂载恢复", "該備份點已用於掛載還原"},
    {QV_ERROR_VM_CANNOT_CONNECT_TO_VC, "Can not connect to the vCenter", "无法连接到vCenter",
     "無法連線至vCenter"},
    {QV_ERROR_VM_MACHINE_IS_POWERON, "Can not remove the VM which is power-on",
     "无法移除已开机的虚拟机", "無法移除已開機的虛擬機"},
    {QV_ERROR_VM_NO_CHANGE_BLOCK, "There is no change blocks", "没有变更的数据块",
     "沒有變更的資料區塊"},
    {QV_ERROR_VM_VC_HAVE_TASK, "The vCenter is in some task", "vCenter正在执行任务",
     "vCenter正在執行任務"},
    {QV_ERROR_VM_FULL_BP_HAVE_RUNNING_DIFF_TASK, "The full backup point has diff task running",
     "该全量备份点有正在运行的差异任务", "該完整備份點有正在執行的差異任務"},
    {QV_ERROR_VM_TASK_COMPRESS_FLAG_MODIFIED,
     "The compress flag of task has been modified, please run full backup first",
     "任务的压缩选项已修改，请先执行全量备份", "任務的壓縮選項已修改，請先執行完整備份"},
    {QV_ERROR_VM_INVALID_PASSWD, "password error", "密码错误", "密碼錯誤"},
    {QV_ERROR_LUN_TARGET_NOT_EXIST, "lun target is not exist", "LUN目标不存在", "LUN目標不存在"},
    {QV_ERROR_LUN_STORAGE_NOT_ENOUGH, "lun storage not enough", "LUN存储空间不足",
     "LUN儲存空間不足"},
    {QV_ERROR_VM_BKPOINT_DELETING, "backup point is being deleted", "备份点正在删除",
     "備份點正在刪除"},
    {QV_ERROR_VM_DELETE_MOUNT_POINT_HAVING_TASK, "Delete mount point having task failed",
     "挂载点存在任务，删除失败", "掛載點存在任務，刪除失敗"},
    {QV_ERROR_VM_REFERENCED_BY_INC, "The backup point referenced by inc point",
     "该备份点被增量备份点引用", "該備份點被增量備份點參照"},
    {QV_ERROR_VM_REFERENCED_BY_RUNNING_INC_TASK, "The backup point has inc task running",
     "该备份点有正在运行的增量任务", "該備份點有正在執行的增量任務"},
    {QV_ERROR_VM_INIT_HOST_QUEUE_FAILED, "Init host queue failed", "初始化主机队列失败",
     "初始化主機佇列失敗"},
    {QV_ERROR_VM_CREATE_JAVA_VM_FAILED, "Create java vm failed", "创建Java虚拟机失败",
     "建立Java虛擬機失敗"},
    {QV_ERROR_VM_STARTMODE_IS_NOT_MATCHED_WITH_TASKMODE,
     "The start mode is not matched with task mode", "启动模式与任务模式不匹配",
     "啟動模式與任務模式不相符"},
    {QV_ERROR_VM_GET_BACKUP_SIZE_FAILED, "Get backup size failed", "获取备份大小失败",
     "取得備份大小失敗"},
    {QV_ERROR_VM_BACKUP_VM_FAILED, "Backup vm failed", "备份虚拟机失败", "備份虛擬機失敗"},
    {QV_ERROR_VM_GET_SERVER_IP_FAILED, "Get server IP failed", "获取服务器IP失败",
     "取得伺服器IP失敗"},
    {QV_ERROR_VM_MOVE_BACKUP_POINT_FAILED, "Move backup point failed", "移动备份点失败",
     "移動備份點失敗"},
    {QV_ERROR_VM_GET_NFS_DIR_FAILED, "Get NFS dir failed", "获取NFS目录失败", "取得NFS目錄失敗"},
    {QV_ERROR_VM_GET_HOST_POINT_FAILED, "Get host point failed", "获取主机挂载点失败",
     "取得主機掛載點失敗"},
    {QV_ERROR_VM_PARSE_WEB_MESSAGE_FAILED, "Parse web message failed", "解析Web消息失败",
     "解析Web訊息失敗"},
    {QV_ERROR_VM_MOUNT_POINT_BEING_REMOVED, "The mount point being removed", "挂载点正在被移除",
     "掛載點正在被移除"},
    {QV_ERROR_VM_REMOVE_NAS_FAILED, "Remove nas storage failed", "移除NAS存储失败",
     "移除NAS儲存失敗"},
    {QV_ERROR_VM_REMOVE_POINT_COPY_FAILED, "Remove copy failed", "删除副本失败", "刪除副本失敗"},
    {QV_ERROR_VM_CREATE_POINT_COPY_FAILED, "Create copy failed", "创建副本失败", "建立副本失敗"},
    {QV_ERROR_VM_VC_IS_TARGET_OF_CDM, "There is CDM mount vm on this vCenter",
     "该vCenter上存在CDM挂载的虚拟机", "該vCenter上存在CDM掛載的虛擬機"},
    {QV_ERROR_VM_UUID_CONFLICT, "The vm uuid conflict", "虚拟机UUID冲突", "虛擬機UUID衝突"},
    {QV_ERROR_VM_STATUS_ABNORMAL, "The vm status is abnormal", "虚拟机状态异常",
     "虛擬機狀態異常"},
    {QV_ERROR_VM_ALREADY_RUN_BACKUP, "The vm is running backup in other task now",
     "该虚拟机正在其他任务中执行备份", "該虛擬機正在其他任務中執行備份"},
    {QV_ERROR_VM_BACKUP_AGENT_VM_NOT_SUPPORTED, "Backup Agent machine is forbidden",
     "禁止备份代理所在的虚拟机", "禁止備份代理程式所在的虛擬機"},
    {QV_ERROR_VM_ATTACH_VOLUME_FAILED, "Attach volume failed", "挂接卷失败", "掛接磁碟區失敗"},
    {QV_ERROR_VM_DETACH_VOLUME_FAILED, "Detach volume failed", "分离卷失败", "分離磁碟區失敗"},
    {QV_ERROR_VM_CREATE_SNAPSHOT_FAILED, "Create vm snapshot failed", "创建虚拟机快照失败",
     "建立虛擬機快照失敗"},
    {QV_ERROR_VM_DELETE_SNAPSHOT_FAILED, "Delete vm snapshot failed", "删除虚拟机快照失败",
     "刪除虛擬機快照失敗"},
    {QV_ERROR_VM_CREATE_VOLUME_SNAPSHOT_FAILED, "Create volume snapshot failed", "创建卷快照失败",
     "建立磁碟區快照失敗"},
    {QV_ERROR_VM_DELETE_VOLUME_SNAPSHOT_FAILED, "Delete volume snapshot failed", "删除卷快照失败",
     "刪除磁碟區快照失敗"},
    {QV_ERROR_VM_GET_VOLUME_LIST_FAILED, "Query volume list failed", "查询卷列表失败",
     "查詢磁碟區清單失敗"},
    {QV_ERROR_VM_GET_VOLUME_DETAIL_FAILED, "Query volume detail failed", "查询卷详情失败",
     "查詢磁碟區詳細資料失敗"},
    {QV_ERROR_VM_CREATE_VOLUME_FAILED, "Create volume failed", "创建卷失败", "建立磁碟區失敗"},
    {QV_ERROR_VM_DELETE_VOLUME_FAILED, "Delete volume failed", "删除卷失败", "刪除磁碟區失敗"},
    {QV_ERROR_VM_GET_ECS_PRODUCT_INFO_FAILED, "Get ecs product failed", "获取ECS产品信息失败",
     "取得ECS產品資訊失敗"},
    {QV_ERROR_VM_IMPORT_VM_TO_MO_FAILED, "Import vm to ManageOne failed",
     "导入虚拟机到ManageOne失败", "匯入虛擬機至ManageOne失敗"},
    {QV_ERROR_VM_GET_SCAN_LOCK_FAILED, "Get scan lock failed", "获取扫描锁失败",
     "取得掃描鎖失敗"},
    {QV_ERROR_VM_NOT_SUPPORT_FUSIONSTORAGE, "Not support fusionstorage", "不支持FusionStorage",
     "不支援FusionStorage"},
    {QV_ERROR_VM_EXIST_MOUNT_RCV_VM, "Exist mount recovery vm", "存在挂载恢复的虚拟机",
     "存在掛載還原的虛擬機"},
    {QV_ERROR_VM_AUTH_FAILED, "Authentication failed", "认证失败", "驗證失敗"},
    {QV_ERROR_VM_INVOKE_PLATFORM_API_FAILED, "Invoke virtualization platform API failed",
     "调用虚拟化平台API失败", "呼叫虛擬化平台API失敗"},
    {QV_ERROR_VM_IS_RUNNING_BACKUP, "The vm is running backup", "该虚拟机正在备份",
     "該虛擬機正在備份"},
    {QV_ERROR_VM_IS_RUNNING_RECOCERY, "The vm is running recovery", "该虚拟机正在恢复",
     "該虛擬機正在還原"},
    {QV_ERROR_VM_UNMOUNT_REMOTE_POINT_FAILED, "Unmount the remote virtual disk failed",
     "卸载远程虚拟磁盘失败", "卸載遠端虛擬磁碟失敗"},
    {QV_ERROR_VM_DISK_STATUS_ABNORMAL, "vm disk status is abnormal", "虚拟机磁盘状态异常",
     "虛擬機磁碟狀態異常"},
    {QV_ERROR_VM_GET_SNAPSHOT_FAILED, "get vm snapshot info failed", "获取虚拟机快照信息失败",
     "取得虛擬機快照資訊失敗"},
    {QV_ERROR_VM_SNAPSHOT_STATUS_ABNORMAL, "vm snapshot status  abnormal", "虚拟机快照状态异常",
     "虛擬機快照狀態異常"},
    {QV_ERROR_VM_GET_BACKUP_DISK_EMPTY, "get vm backup disk list is empty",
     "获取的虚拟机备份磁盘列表为空", "取得的虛擬機備份磁碟清單為空"},

    // ---- virtual-machine codes: VMware ----
    {QV_ERROR_VM_VMWARE_FAILURE, "General error for VMware", "VMware通用错误", "VMware通用錯誤"},
    {QV_ERROR_VM_VMWARE_CONNECT_LOCAL_LIB, "Error for connecting to local VixDiskLib",
     "连接本地VixDiskLib失败", "連線本機VixDiskLib失敗"},
    {QV_ERROR_VM_VMWARE_CONNECT_REMOTE_LIB, "Error for connecting to remote VixDiskLib",
     "连接远程VixDiskLib失败", "連線遠端VixDiskLib失敗"},
    {QV_ERROR_VM_VMWARE_CBT_NOT_SUPPORT, "CBT(change block tracing) not supported",
     "不支持CBT（变更块跟踪）", "不支援CBT（變更區塊追蹤）"},
    {QV_ERROR_VM_VMWARE_GET_CBT_PROPERTY, "Error for getting CBT property", "获取CBT属性失败",
     "取得CBT屬性失敗"},
    {QV_ERROR_VM_VMWARE_NETWORK_FAULT, "VixDiskLib  network error",
     "VixDiskLib网络故障异常，通常发生在Disk IO的时候", "VixDiskLib網絡故障"},
    {QV_ERROR_VM_VMWARE_FETCH_DISK_CTL_INFO_ERROR, "Fetch disk control info failed",
     "获取磁盘控制器信息失败", "取得磁碟控制器資訊失敗"},
    {QV_ERROR_VM_VMWARE_ERROR_VALUE_FOR_CHANGEID, "Error valued for change_id", "change_id的值错误",
     "change_id的值錯誤"},
    {QV_ERROR_VM_VMWARE_IDE_SLOTS_IS_NOT_ENOUGH, "Ide slots is not enough", "IDE插槽不足",
     "IDE插槽不足"},
    {QV_ERROR_VM_VMWARE_SCSI_SLOTS_IS_NOT_ENOUGH, "Scsi slots is not enough", "SCSI插槽不足",
     "SCSI插槽不足"},
    {QV_ERROR_VM_VMWARE_EXCEED_SINGLE_DISK_SIZE_LIMIT, "Exceed single disk size limit",
     "磁盘大小超过2TB，请勾选挂载恢复后重新创建任务",
     "磁片大小超過2TB，請勾選掛載恢復後重新創建任務"},
    {QV_ERROR_VM_VMWARE_NOT_ALLOW_SYNTHETIC_BACKUP, "The vm not allow synthetic backup",
     "该虚拟机不允许合成备份", "該虛擬機不允許合成備份"},

    // ---- virtual-machine codes: Citrix ----
    {QV_ERROR_VM_CITRIX_OK, "General success for  CITRIX", "CITRIX操作成功", "CITRIX操作成功"},
    {QV_ERROR_VM_CITRIX_ERR, "General error for CITRIX", "CITRIX 一般性错误", "CITRIX通用錯誤"},
    {QV_ERROR_VM_CITRIX_VCENTER_INIT_ERR, "Initializing CITRIX virtual center failed",
     "初始化CITRIX虚拟化中心失败", "初始化CITRIX虛擬化中心失敗"},
    {QV_ERROR_VM_CITRIX_CREATE_SNAPSHOT_ERR, "Create snapshot error", "创建快照出错",
     "建立快照發生錯誤"},
    {QV_ERROR_VM_CITRIX_DELETE_SNAPSHOT_ERR, "Delete snapshot error", "删除快照出错",
     "刪除快照發生錯誤"},
    {QV_ERROR_VM_CITRIX_EXPORT_VM_ERR, "Export VM failed", "导出虚拟机失败", "匯出虛擬機失敗"},
    {QV_ERROR_VM_CITRIX_IMPORT_VM_ERR, "Import VM failed", "导入虚拟机失败", "匯入虛擬機失敗"},
    {QV_ERROR_VM_CITRIX_INVALID_SR, "Invalid storage repository", "无效的存储库",
     "無效的儲存庫"},
    {QV_ERROR_VM_CITRIX_DEFAULT_SR_NOT_FOUND, "Default storage repository not found",
     "未找到默认存储库", "找不到預設儲存庫"},
    {QV_ERROR_VM_CITRIX_NO_ENOGH_SPACE, "Storage space is not enough", "存储空间不足",
     "儲存空間不足"},
    {QV_ERROR_VM_CITRIX_BACKUP_POINT_IS_NOT_EXIST, "Backup point is not exist", "备份点不存在",
     "備份點不存在"},
    {QV_ERROR_VM_CITRIX_HOST_IS_OFFLINE, "Host is off line", "主机已离线", "主機已離線"},
    {QV_ERROR_VM_CITRIX_USERNAME_OR_PASSWD_ERR, "Host username or password error",
     "主机用户名或密码错误", "主機使用者名稱或密碼錯誤"},
    {QV_ERROR_VM_CITRIX_REGISTER_SLAVE, "Slave host can not register", "从属主机无法注册",
     "從屬主機無法註冊"},

    // ---- virtual-machine codes: Hyper-V ----
    {QV_ERROR_VM_HYPERV_OK, "Success", "成功", "成功"},
    {QV_ERROR_VM_HYPERV_ERR, "Unknown err", "未知错误", "未知錯誤"},
    {QV_ERROR_VM_HYPERV_VM_NOT_FOUND, "Can not find vm on host machine", "在宿主机上找不到虚拟机",
     "在宿主機上找不到虛擬機"},
    {QV_ERROR_VM_HYPERV_VM_NOT_RUNNING, "Vm is not running", "虚拟机未运行", "虛擬機未執行"},
    {QV_ERROR_VM_HYPERV_CREATE_VM_FAILED, "Create vm failed", "创建虚拟机失败", "建立虛擬機失敗"},
    {QV_ERROR_VM_HYPERV_DELETE_VM_FAILED, "Delete vm failed", "删除虚拟机失败", "刪除虛擬機失敗"},
    {QV_ERROR_VM_HYPERV_SHUTDOWN_VM_FAILED, "Shutdown vm failed", "关闭虚拟机失败",
     "關閉虛擬機失敗"},
    {QV_ERROR_VM_HYPERV_CREATE_SNAP_FAILED, "Create vm snap failed", "创建虚拟机快照失败",
     "建立虛擬機快照失敗"},
    {QV_ERROR_VM_HYPERV_DELETE_SNAP_FAILED, "Delete vm snap failed", "删除虚拟机快照失败",
     "刪除虛擬機快照失敗"},
    {QV_ERROR_VM_HYPERV_PREPARE_DATA_FAILED, "Prepare data failed", "准备数据失败",
     "準備資料失敗"},
    {QV_ERROR_VM_HYPERV_RECOVER_INCR_FAILED, "Incremental recover failed", "增量恢复失败",
     "增量還原失敗"},
    {QV_ERROR_VM_HYPERV_TRANS_FAILED, "Transfer data failed", "传输数据失败", "傳輸資料失敗"},
    {QV_ERROR_VM_HYPERV_DS_NOT_FOUND, "Store is not exist", "存储区不存在", "儲存區不存在"},
    {QV_ERROR_VM_HYPERV_DS_FULL, "Store is full", "存储区已满", "儲存區已滿"},
    {QV_ERROR_VM_HYPERV_TASK_NOT_FOUND, "Task is not exist", "任务不存在", "任務不存在"},
    {QV_ERROR_VM_HYPERV_TASK_WRONG_STATUS, "Task status wrong", "任务状态错误", "任務狀態錯誤"},
    {QV_ERROR_VM_HYPERV_TASK_START_FAILED, "Start task failed", "启动任务失败", "啟動任務失敗"},
    {QV_ERROR_VM_HYPERV_TASK_NON_CANCEL, "Can not cancle task now", "当前无法取消任务",
     "目前無法取消任務"},
    {QV_ERROR_VM_HYPERV_NO_VIRTUAL_STORE_FOUND, "No virtual store", "未找到虚拟存储区",
     "找不到虛擬儲存區"},
    {QV_ERROR_VM_HYPERV_NO_VM_IN_VIRTUAL_STORE, "No vm in virtual store", "虚拟存储区中没有虚拟机",
     "虛擬儲存區中沒有虛擬機"},
    {QV_ERROR_VM_HYPERV_INVALID_SNAP_CHAIN, "Invalid snap chain", "无效的快照链",
     "無效的快照鏈"},
    {QV_ERROR_VM_HYPERV_DISK_COUNT_NOT_MATCH, "Disk count not match", "磁盘数量不匹配",
     "磁碟數量不相符"},
    {QV_ERROR_VM_HYPERV_MOUNT_RECOVERY_NOT_SUPPORT, "Mount recover not support", "不支持挂载恢复",
     "不支援掛載還原"},
    {QV_ERROR_VM_HYPERV_SELECT_DIR_NOT_EXIST, "the dir that select is not exist",
     "所选目录不存在", "所選目錄不存在"},
    {QV_ERROR_VM_HYPERV_GET_LUN_DISK_INFO_FAILED, "get lun disk info failed",
     "获取LUN磁盘信息失败", "取得LUN磁碟資訊失敗"},
    {QV_ERROR_VM_HYPERV_WRITE_DISK_DATA_FAILED, "write file to lun disk failed",
     "向LUN磁盘写入文件失败", "寫入檔案至LUN磁碟失敗"},
    {QV_ERROR_VM_HYPERV_GET_AGENT_BASIC_INFO_FAILED, "get agent basic info failed",
     "获取代理基本信息失败", "取得代理程式基本資訊失敗"},
    {QV_ERROR_VM_HYPERV_NOT_SUPPORT_SCVMM_VERSION, "host agent not support scvmm",
     "主机代理不支持SCVMM", "主機代理程式不支援SCVMM"},
    {QV_ERROR_VM_HYPERV_OS_VERSION_TOO_LOW_TO_SUPPORT_SCVMM, "host os version is too low",
     "主机操作系统版本过低", "主機作業系統版本過低"},
    {QV_ERROR_VM_HYPERV_OS_VERSION_TOO_LOW_TO_SUPPORT_INC,
     "host os version is too low to support incremental backup",
     "主机操作系统版本过低，不支持增量备份", "主機作業系統版本過低，不支援增量備份"},

    // ---- virtual-machine codes: KVM ----
    {QV_ERROR_VM_KVM_FAILURE, "General error for KVM", "KVM通用错误", "KVM通用錯誤"},
    {QV_ERROR_VM_KVM_EXIST_EXTERNAL_SNAPSHOT, "Exist external snapshot", "存在外部快照",
     "存在外部快照"},
    {QV_ERROR_VM_KVM_NO_FULL_BACKUP_SNAPSHOT, " No full backup snapshot", "没有全量备份快照",
     "沒有完整備份快照"},
    {QV_ERROR_VM_KVM_QCOW2, "Only support qcow2 file", "仅支持qcow2格式文件",
     "僅支援qcow2格式檔案"},
    {QV_ERROR_VM_KVM_NOT_SUPPORT_DIFF_BACKUP, "not support diff backup", "不支持差异备份",
     "不支援差異備份"},

    // ---- virtual-machine codes: H3C ----
    {QV_ERROR_VM_H3C_CALL_API_FAILED, "Call H3C API failed", "调用H3C API失败",
     "呼叫H3C API失敗"},
    {QV_ERROR_VM_H3C_PARSE_XML_FAILED, "Parse XML data failed", "解析XML数据失败",
     "解析XML資料失敗"},
    {QV_ERROR_VM_H3C_NOT_SUPPORT_BACKUP_RAW_DISK, "not support backup disk with raw format",
     "不支持备份raw格式的磁盘", "不支援備份raw格式的磁碟"},
    {QV_ERROR_VM_H3C_RECV_MSG_FAILED, "Receive message failed", "接收消息失败", "接收訊息失敗"},
    {QV_ERROR_VM_H3C_RECOVER_DISK_FAILED, "Recover disk failed", "恢复磁盘失败", "還原磁碟失敗"},
    {QV_ERROR_VM_H3C_BACKUP_DISK_FAILED, "Backup disk failed", "备份磁盘失败", "備份磁碟失敗"},

    // ---- virtual-machine codes: Xen ----
    {QV_ERROR_VM_XEN_FAILURE, "General error for XEN", "XEN通用错误", "XEN通用錯誤"},
    {QV_ERROR_VM_XEN_CREATE_SNAPSHOT_OUT_OF_LVM, "Error for creating snapshot, because out of LVM",
     "创建快照失败，LVM空间不足", "建立快照失敗，LVM空間不足"},

    // ---- virtual-machine codes: CNware ----
    {QV_ERROR_VM_CNWARE_FAILURE, "General error for CNWARE", "CNWARE通用错误", "CNWARE通用錯誤"},
    {QV_ERROR_VM_CNWARE_NOT_ALLOW_BACKUP, "the vm not allow backup", "该虚拟机不允许备份",
     "該虛擬機不允許備份"},
    {QV_ERROR_VM_CNWARE_RESTORE_NOTIFY, "vm restore notify failed", "虚拟机恢复通知失败",
     "虛擬機還原通知失敗"},
    {QV_ERROR_VM_CNWARE_BACKUP_NO_DATA, "No data for incremental backup",
     "没有可供增量备份的数据", "沒有可供增量備份的資料"},
    {QV_ERROR_VM_CNWARE_DP_DELETE_REFERENCED, "Delete backup point which is referenced by others",
     "备份点被其他备份点引用，无法删除", "備份點被其他備份點參照，無法刪除"},
    {QV_ERROR_VM_CNWARE_NETWORK, "Get vm network failed", "获取虚拟机网络失败",
     "取得虛擬機網路失敗"},

    // ---- virtual-machine codes: Fusion and its storage ----
    {QV_ERROR_VM_FUSION_FAILURE, "General error for fusion", "Fusion通用错误", "Fusion通用錯誤"},
    {QV_ERROR_VM_FUSION_CREATE_SNAPSHOT_FAILURE, "Error for creating backup snapshot",
     "创建备份快照失败", "建立備份快照失敗"},
    {QV_ERROR_VM_FUSION_CREATE_BACKUP_RESOURCE_FAILURE, "Error for creating resource",
     "创建资源失败", "建立資源失敗"},
    {QV_ERROR_VM_FUSION_MODIFY_RESOURCE_FAILURE, "Error for modify resource", "修改资源失败",
     "修改資源失敗"},
    {QV_ERROR_VM_FUSION_VERIFY_LUN_ATTACHED, "Error for verify lun attached",
     "校验LUN挂接状态失败", "驗證LUN掛接狀態失敗"},
    {QV_ERROR_VM_VC_AND_HOST_CONFLICT, "vCenter and host conflict", "vCenter与主机冲突",
     "vCenter與主機衝突"},
    {QV_ERROR_VM_FUSION_BACKUP_NO_DATA, "No data for dif backup", "没有可供差异备份的数据",
     "沒有可供差異備份的資料"},
    {QV_ERROR_VM_FUSION_DISK_COUNT_NOT_MATCH, "VM disk count not match", "虚拟机磁盘数量不匹配",
     "虛擬機磁碟數量不相符"},
    {QV_ERROR_VM_FUSION_DISK_STORAGE_TYPE_ERR, "VM disk storage type not match",
     "虚拟机磁盘存储类型不匹配", "虛擬機磁碟儲存類型不相符"},
    {QV_ERROR_VM_FUSION_FSC_CLI_NOT_FOUND, "fsc_cli tool has not installed", "未安装fsc_cli工具",
     "未安裝fsc_cli工具"},
    {QV_ERROR_VM_FUSION_FSC_NOT_CONFIGURED, "fusion storage has not configured in db",
     "韦墨没有配置fusionstorage的信息", "韋墨沒有配置fusionstorage的信息"},
    {QV_ERROR_VM_FUSION_GET_BITMAP_FAILED, "get bitmap string failed", "获取位图字符串失败",
     "取得點陣圖字串失敗"},
    {QV_ERROR_OPEN_HOST_VM_DISK_FAILED, "Open vm disk failed", "打开虚拟机磁盘失败",
     "開啟虛擬機磁碟失敗"},
    {QV_ERROR_CONNECT_TO_HOST_FAILED, "Connect to host failed", "连接主机失败", "連線主機失敗"},
    {QV_ERROR_CONNECT_HOST_IP_UNCONFIG, "Connect to host IP unconfig", "主机连接IP未配置",
     "主機連線IP未設定"},
    {QV_ERROR_VM_TOOLS_UNCONFIG, "Vm tools stopped or uninstall", "虚拟机工具已停止或未安装",
     "虛擬機工具已停止或未安裝"},
    {QV_ERROR_VM_FUSION_HYBRID_BACKUP_NOT_SUPPORTED, "hybrid backup is not supported",
     "不支持混合备份", "不支援混合備份"},
    {QV_ERROR_VM_DISK_SNAPSHOT_CONFLICT, "Vm disk have snapshot task already",
     "虚拟机磁盘已有快照任务", "虛擬機磁碟已有快照任務"},
    {QV_ERROR_VM_DISK_IDE_NOT_SUPPORT, "IDE disk not support create snapshot",
     "IDE磁盘不支持创建快照", "IDE磁碟不支援建立快照"},
    {QV_ERROR_VM_GET_DSWARE_MANAGE_IP_FAILED, "Get fusion storage manage ip failed",
     "获取FusionStorage管理IP失败", "取得FusionStorage管理IP失敗"},
    {QV_ERROR_VM_SERVICE_ABNORMAL, "vm backup service abnormal", "虚拟机备份服务异常",
     "虛擬機備份服務異常"},
    {QV_ERROR_OCEANSTORE_GET_AUTH_FAILED, "Get OceanStore authentication failed",
     "获取OceanStore认证失败", "取得OceanStore驗證失敗"},
    {QV_ERROR_OCEANSTORE_ATTACH_LUNGROUP_FAILED, "Attach OceanStore lun to lungroup failed",
     "将OceanStore LUN添加到LUN组失败", "將OceanStore LUN新增至LUN群組失敗"},
    {QV_ERROR_FUSIONSTORAGE_ATTACH_VOLUME_FAILED, "Attach FusionStorage lun failed",
     "挂接FusionStorage LUN失败", "掛接FusionStorage LUN失敗"},
    {QV_ERROR_OCEANSTORE_GET_SNAPWWN_FAILED, "Get OceanStore snapshot wwn failed",
     "获取OceanStore快照WWN失败", "取得OceanStore快照WWN失敗"},

    // ---- virtual-machine codes: OpenStack, then LAN-free transfer ----
    {QV_ERROR_VM_OPENSTACK_BACKUP_FALLURE, "VM volume backup fallure", "虚拟机卷备份失败",
     "虛擬機磁碟區備份失敗"},
    {QV_ERROR_VM_OPENSTACK_SERVICE_FALLURE, "cinder-backup service fallure",
     "cinder-backup服务故障", "cinder-backup服務故障"},
    {QV_ERROR_VM_OPENSTACK_RECOVERY_TASK_CONFLICT,
     "Recovery task conflict between full backup point and its diff point",
     "全量备份点与其差异备份点之间的恢复任务冲突", "完整備份點與其差異備份點之間的還原任務衝突"},
    {QV_ERROR_VM_OPENSTACK_GET_PROJECT_ID_FAILED, "Failed to get project id by project name",
     "根据项目名称获取项目ID失败", "依專案名稱取得專案ID失敗"},
    {QV_ERROR_VM_OPENSTACK_VERSION_NOT_SUPPORTED, "OpenStack Version not supported",
     "不支持该OpenStack版本", "不支援此OpenStack版本"},
    {QV_ERROR_VM_OPENSTACK_CALL_API_FAILED, "Call OpenStack API failed", "调用OpenStack API失败",
     "呼叫OpenStack API失敗"},
    {QV_ERROR_VM_OPENSTACK_PERFORM_FORBIDDEN_ACTION, "Perform forbidden action by OpenStack policy",
     "OpenStack策略禁止执行该操作", "OpenStack原則禁止執行此操作"},
    {QV_ERROR_VM_OPENSTACK_LOGIN_FAILED, "Login OpenStack control node failed",
     "登录OpenStack控制节点失败", "登入OpenStack控制節點失敗"},
    {QV_ERROR_VM_OPENSTACK_ATTACH_VOLUME_FAILED, "Attach volume to agent failed",
     "将卷挂接到代理失败", "將磁碟區掛接至代理程式失敗"},
    {QV_ERROR_VM_OPENSTACK_DETACH_VOLUME_FAILED, "Detach volume from agent failed",
     "从代理分离卷失败", "從代理程式分離磁碟區失敗"},
    {QV_ERROR_VM_OPENSTACK_INVALID_SNAPSHOT, "Invalid snapshot", "无效的快照", "無效的快照"},
    {QV_ERROR_VM_OPENSTACK_SNAPSHOT_IN_USE, "Snapshot in use", "快照正在使用中",
     "快照正在使用中"},
    {QV_ERROR_VM_OPENSTACK_GET_BACKUP_AGENT_FAILED, "Get backup agent failed", "获取备份代理失败",
     "取得備份代理程式失敗"},
    {QV_ERROR_VM_OPENSTACK_RESTORE_IMAGE_BACKED_VM_NOT_SUPPORTED,
     "Image-backed vm not support native recovery", "镜像启动的虚拟机不支持原生恢复",
     "映像啟動的虛擬機不支援原生還原"},
    {QV_ERROR_VM_HTTPS_CLIENT_CERT_NOT_EXIST, "https client cert not exist",
     "HTTPS客户端证书不存在", "HTTPS用戶端憑證不存在"},
    {QV_ERROR_VM_HTTP_SIGNATURE_CERT_NOT_EXIST, "http signature cert not exist",
     "HTTP签名证书不存在", "HTTP簽章憑證不存在"},
    {QV_ERROR_VM_HTTP_SIGNATURE_FAILED, "http signature failed", "HTTP签名失败",
     "HTTP簽章失敗"},
    {QV_ERROR_VM_LANFREE_GET_AGENT_TARGET_FAILED, "get agent available wwn failed",
     "获取代理可用WWN失败", "取得代理程式可用WWN失敗"},
    {QV_ERROR_VM_LANFREE_MOUNT_AGENT_LUN_FAILED, "mount agnet lun failed", "挂载代理LUN失败",
     "掛載代理程式LUN失敗"},
    {QV_ERROR_VM_LANFREE_DO_SNAP_LUN_FAILED, "create lun snapshot failed", "创建LUN快照失败",
     "建立LUN快照失敗"},
    {QV_ERROR_VM_LANFREE_UMOUNT_AGENT_LUN_FAILED, "umount agnet lun failed", "卸载代理LUN失败",
     "卸載代理程式LUN失敗"},
    {QV_ERROR_VM_LANFREE_INVALID_LUN_TYPE, "the pool lun type is not support",
     "不支持该存储池的LUN类型", "不支援此儲存池的LUN類型"},
    {QV_ERROR_VM_LANFREE_INVALID_LUN_NUMBER, "the select point is in different lun",
     "所选备份点位于不同的LUN", "所選備份點位於不同的LUN"},
    {QV_ERROR_VM_LANFREE_LUN_IS_UMOUNTED, "the select lun is not mounted", "所选LUN未挂载",
     "所選LUN未掛載"},
    {QV_ERROR_VM_LANFREE_LUN_EXPORT_FAILED, "the select lun do export failed", "所选LUN导出失败",
     "所選LUN匯出失敗"},

    // ---- virtual-machine codes: InCloud Sphere, then SmartX (last of the VM rows) ----
    {QV_ERROR_VM_INCLOUD_GET_TOKEN_FAILED, "Get token failed", "获取令牌失败", "取得權杖失敗"},
    {QV_ERROR_VM_INCLOUD_CALL_API_FAILED, "Call InCloud Sphere API failed",
     "调用InCloud Sphere API失败", "呼叫InCloud Sphere API失敗"},
    {QV_ERROR_VM_INCLOUD_PARSE_RESPONSE_FAILED, "Parse http response failed", "解析HTTP响应失败",
     "解析HTTP回應失敗"},
    {QV_ERROR_VM_INCLOUD_ADD_BACKUP_POOL_FAILED, "Add backuppool failed", "添加备份池失败",
     "新增備份池失敗"},
    {QV_ERROR_VM_SMARTX_BACKUP_DATASTORE_NOT_FOUND, "Backup iSCSI datastore not found",
     "未找到备份iSCSI数据存储", "找不到備份iSCSI資料存放區"},

    // The database, operating-system, file, real-time, HA, CDP and de-duplication rows follow
    // here, in the order of their enumerations.
};

// ---------------------------------------------------------------------------------------------
// Compile-time checks.
// ---------------------------------------------------------------------------------------------

// The blocks of the virtual-machine area lie inside it, in platform order.
static_assert(QV_ERROR_VM_GENERAL_BEGIN == QV_ERROR_VM_BEGIN, "VM blocks start the VM area");
// The chain compares values, not declaration order, so declaring the H3C constant late does no
// harm. It fixes 1000 < 1200 < 1400 < 1500 < 1600 < 1650 < 1700 < 1750 < 1800 < 1900 < 2000.
static_assert(QV_ERROR_VM_GENERAL_BEGIN < QV_ERROR_VM_VMWARE_BEGIN &&
                  QV_ERROR_VM_VMWARE_BEGIN < QV_ERROR_VM_CITRIX_BEGIN &&
                  QV_ERROR_VM_CITRIX_BEGIN < QV_ERROR_VM_HYPERV_BEGIN &&
                  QV_ERROR_VM_HYPERV_BEGIN < QV_ERROR_VM_KVM_BEGIN &&
                  QV_ERROR_VM_KVM_BEGIN < QV_ERROR_VM_H3C_BEGIN &&
                  QV_ERROR_VM_H3C_BEGIN < QV_ERROR_VM_XEN_BEGIN &&
                  QV_ERROR_VM_XEN_BEGIN < QV_ERROR_VM_CNWARE_BEGIN &&
                  QV_ERROR_VM_CNWARE_BEGIN < QV_ERROR_VM_FUSION_BEGIN &&
                  QV_ERROR_VM_FUSION_BEGIN < QV_ERROR_VM_OPENSTACK_BEGIN &&
                  QV_ERROR_VM_OPENSTACK_BEGIN < QV_ERROR_DB_BEGIN,
              "VM platform blocks in order inside 1000 to 1999");
// This check fixes the INCLOUD block at 10000, on the second-range constant, and requires SMARTX's
// 10020 to lie above it.
static_assert(QV_ERROR_VM_INCLOUD_BEGIN == QV_ERROR_VM_BEGIN2 &&
                  QV_ERROR_VM_INCLOUD_BEGIN < QV_ERROR_VM_SMARTX_BEGIN,
              "InCloud Sphere and SmartX use the second VM range");
// This check fixes the database general block at 2000 and keeps the last database block, 2800,
// below 3000.
static_assert(QV_ERROR_DB_GENERAL_BEGIN == QV_ERROR_DB_BEGIN &&
                  QV_ERROR_DB_DM_BEGIN < QV_ERROR_OS_BEGIN,
              "database blocks inside the database area");
// This check fixes the operating-system general block at 3000 and keeps the last block, 3300,
// below 4000.
static_assert(QV_ERROR_OS_GENERAL_BEGIN == QV_ERROR_OS_BEGIN &&
                  QV_ERROR_OS_LINUX_BEGIN < QV_ERROR_FILE_BEGIN,
              "operating-system blocks inside the operating-system area");

// Each block's first enumerator sits on its constant, and each area's codes end before the next.
static_assert(QV_ERROR_SUCCESS == QV_ERROR_GENERAL_BEGIN, "general codes start at 0");
// This check compares 501 with 1000. It bounds only the enumerator it names.
static_assert(QV_ERROR_INVALID_REQ < QV_ERROR_VM_BEGIN, "general codes end below the VM area");
// Each block's opening enumerator must equal its constant. That includes the success codes 1400
// and 1500 and the three codes without rows, 1650, 10000 and 10020, which exist to anchor their
// blocks. Moving a constant therefore requires moving its first enumerator with it.
static_assert(QV_ERROR_VM_FAILURE == QV_ERROR_VM_GENERAL_BEGIN &&
                  QV_ERROR_VM_VMWARE_FAILURE == QV_ERROR_VM_VMWARE_BEGIN &&
                  QV_ERROR_VM_CITRIX_OK == QV_ERROR_VM_CITRIX_BEGIN &&
                  QV_ERROR_VM_HYPERV_OK == QV_ERROR_VM_HYPERV_BEGIN &&
                  QV_ERROR_VM_KVM_FAILURE == QV_ERROR_VM_KVM_BEGIN &&
                  QV_ERROR_VM_H3C_BACKUP_FALLURE == QV_ERROR_VM_H3C_BEGIN &&
                  QV_ERROR_VM_XEN_FAILURE == QV_ERROR_VM_XEN_BEGIN &&
                  QV_ERROR_VM_CNWARE_FAILURE == QV_ERROR_VM_CNWARE_BEGIN &&
                  QV_ERROR_VM_FUSION_FAILURE == QV_ERROR_VM_FUSION_BEGIN &&
                  QV_ERROR_VM_OPENSTACK_BACKUP_FALLURE == QV_ERROR_VM_OPENSTACK_BEGIN &&
                  QV_ERROR_VM_INCLOUD_BACKUP_FAILED == QV_ERROR_VM_INCLOUD_BEGIN &&
                  QV_ERROR_VM_SMARTX_BACKUP_FAILED == QV_ERROR_VM_SMARTX_BEGIN,
              "each VM block opens on its constant");
// Each block's last enumerator must lie below the next block's start: 1127 < 1200, 1211 < 1400,
// 1413 < 1500, 1529 < 1600, 1604 < 1650, 1656 < 1700, 1701 < 1750, 1755 < 1800, 1824 < 1900, 1957
// < 2000 and 10004 < 10020.
static_assert(QV_ERROR_VM_GET_BACKUP_DISK_EMPTY < QV_ERROR_VM_VMWARE_BEGIN &&
                  QV_ERROR_VM_VMWARE_NOT_ALLOW_SYNTHETIC_BACKUP < QV_ERROR_VM_CITRIX_BEGIN &&
                  QV_ERROR_VM_CITRIX_REGISTER_SLAVE < QV_ERROR_VM_HYPERV_BEGIN &&
                  QV_ERROR_VM_HYPERV_OS_VERSION_TOO_LOW_TO_SUPPORT_INC < QV_ERROR_VM_KVM_BEGIN &&
                  QV_ERROR_VM_KVM_NOT_SUPPORT_DIFF_BACKUP < QV_ERROR_VM_H3C_BEGIN &&
                  QV_ERROR_VM_H3C_BACKUP_DISK_FAILED < QV_ERROR_VM_XEN_BEGIN &&
                  QV_ERROR_VM_XEN_CREATE_SNAPSHOT_OUT_OF_LVM < QV_ERROR_VM_CNWARE_BEGIN &&
                  QV_ERROR_VM_CNWARE_NETWORK < QV_ERROR_VM_FUSION_BEGIN &&
                  QV_ERROR_OCEANSTORE_GET_SNAPWWN_FAILED < QV_ERROR_VM_OPENSTACK_BEGIN &&
                  QV_ERROR_VM_LANFREE_LUN_EXPORT_FAILED < QV_ERROR_DB_BEGIN &&
                  QV_ERROR_VM_INCLOUD_ADD_BACKUP_POOL_FAILED < QV_ERROR_VM_SMARTX_BEGIN,
              "each VM block ends before the next one begins");

// The codes the proxy service reports leave the process as numbers: they never move.
static_assert(QV_ERROR_FAILURE == 1 && QV_ERROR_VM_SCANNING_VCENTER_FAILED == 1003 &&
                  QV_ERROR_VM_QUERY_HOST_CONNECT_INFO_FAILED == 1010 &&
                  QV_ERROR_VM_GET_VM_CONF_INFO_FAILED == 1021 &&
                  QV_ERROR_VM_DISK_OPEN_FAILED == 1030 && QV_ERROR_VM_CREATE_VM_FAILED == 1031 &&
                  QV_ERROR_VM_DELETE_VM_FAILED == 1032 &&
                  QV_ERROR_VM_GET_DISK_PROPERTY_FAILED == 1033 &&
                  QV_ERROR_VM_POWER_OPERATION_FAILED == 1034 &&
                  QV_ERROR_VM_DISK_IO_FAULT == 1040 &&
                  QV_ERROR_VM_CONNECT_VM_SERVER_FAILED == 1052 &&
                  QV_ERROR_VM_VMACHINE_IS_OFFLINE == 1066 &&
                  QV_ERROR_VM_CREATE_SNAPSHOT_FAILED == 1106 &&
                  QV_ERROR_VM_DELETE_SNAPSHOT_FAILED == 1107 &&
                  QV_ERROR_VM_VMWARE_CONNECT_REMOTE_LIB == 1202,
              "codes of the proxy service keep their numbers");

// Row count: one row per enumerator less the rowless ones. General: 130 codes, 130 rows.
// Virtual machine: 260 codes, 257 rows (1650, 10000 and 10020 have none).
static_assert(sizeof(G_QvErrorMsgs) / sizeof(G_QvErrorMsgs[0]) == 130 + 257,
              "G_QvErrorMsgs has one row per code that has a text");

#endif  // QV_COMMON_ERROR_H
