// The framed message format of the VM modules, and small connection checks and raw socket
// helpers beside it.
//
// A frame is three fixed headers and a JSON text, all integers little-endian:
//   packet header  (56 bytes): uuid[40], sequence_num, magic_num = FW_PACKET_MAGIC_NUM, then one
//                              32-bit word holding body_len (bits 0-27, signed: the bytes after
//                              this header, 24 + 8 + N) and flag (bits 28-31);
//   module header  (24 bytes): module_version, module_type, source, destination, _reserved1,
//                              operation_id, _reserved2, body_len (the bytes after it, 8 + N);
//   message header  (8 bytes): type, len (N);
//   N bytes of JSON text, without a terminating NUL.
// The 28-bit packet length caps N at QV_MSG_MAX_BODY_LEN (134217695 bytes).
//
// Every function here is reentrant and keeps no state. Descriptors are valid when >= 0 (0 is a
// real descriptor). Sockets belong to the caller unless a function says otherwise.
#ifndef QV_NETWORK_H
#define QV_NETWORK_H

#include <json/json.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qv_server_config.h"  // QV_MODULE_TYPE, carried in the module header

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the frame headers are written and read in the host's byte order");

// ---------------------------------------------------------------------------------------------
// Frame records
// ---------------------------------------------------------------------------------------------

// Marks the start of every frame (bytes FC FE FC FE on the wire).
const uint32_t FW_PACKET_MAGIC_NUM = 0xFEFCFEFC;

// The sending and receiving components named in a module header.
enum QV_COMPONENT_TYPE {
  QV_CT_WEB = 1,
  QV_CT_PLAT_CLIENT = 2,
  QV_CT_PLAT_SERVER = 3,
  QV_CT_VM_AGENT = 4,
  QV_CT_VM_SERVER = 5,
  QV_CT_HA_AGENT = 6,
  QV_CT_HA_SERVER = 7,
  QV_CT_CDP_AGENT = 8,
  QV_CT_CDP_CONTROL_SERVER = 9,
  QV_CT_CDP_DATA_SERVER = 10,
  QV_CT_OS_AGENT = 11,
  QV_CT_OS_SERVER = 12,
  QV_CT_CONTROLSERVER = 13,
};

// How a backup-point deletion request picks the points it keeps (the `_reserve_type` of such a
// request); the spelling RESERVER/UNKOWN is the product's.
enum QvReserveType {
  RESERVER_TYPE_UNKOWN = 0,
  RESERVER_TYPE_COUNT = 1,
  RESERVER_TYPE_TIME = 2,
};

// A backup-point deletion request: which points it keeps. Declared with the other message
// records for the components that exchange it; nothing in the proxy builds or reads one.
struct _DeleteBackupPointInfo {
  QvReserveType _reserve_type = RESERVER_TYPE_UNKOWN;
};

namespace fw {

// Packet header: 56 bytes.
struct FwPacketHeader {
  uint8_t uuid[40];       // sent as zeros
  uint64_t sequence_num;  // sent as 0
  uint32_t magic_num;     // FW_PACKET_MAGIC_NUM
  int32_t body_len : 28;  // bytes after this header; a signed 28-bit field
  uint32_t flag : 4;      // sent as 0
};

}  // namespace fw

// Module header: 24 bytes.
struct QvModuleHeader {
  uint32_t module_version;  // sent as 0
  uint8_t module_type;      // a QV_MODULE_TYPE
  uint8_t source;           // a QV_COMPONENT_TYPE
  uint8_t destination;      // a QV_COMPONENT_TYPE
  uint8_t _reserved1;
  uint64_t operation_id;
  int32_t _reserved2;
  int32_t body_len;  // bytes after this header: 8 + the JSON text's length
};

// Message header: 8 bytes.
struct QvMsgHeader {
  int32_t type;  // sent as 0
  int32_t len;   // the JSON text's length in bytes
};

static_assert(sizeof(fw::FwPacketHeader) == 56, "packet header is 56 bytes on the wire");
static_assert(offsetof(fw::FwPacketHeader, sequence_num) == 40 &&
                  offsetof(fw::FwPacketHeader, magic_num) == 48,
              "packet header fields at their wire offsets");
static_assert(sizeof(QvModuleHeader) == 24, "module header is 24 bytes on the wire");
static_assert(offsetof(QvModuleHeader, module_type) == 4 &&
                  offsetof(QvModuleHeader, operation_id) == 8 &&
                  offsetof(QvModuleHeader, _reserved2) == 16 &&
                  offsetof(QvModuleHeader, body_len) == 20,
              "module header fields at their wire offsets");
static_assert(sizeof(QvMsgHeader) == 8, "message header is 8 bytes on the wire");

// Bytes of one frame's three headers.
const int32_t QV_MSG_HEADERS_LEN =
    sizeof(fw::FwPacketHeader) + sizeof(QvModuleHeader) + sizeof(QvMsgHeader);
// The largest packet-header body_len (2^27 - 1) and so the longest JSON text a frame carries.
const int32_t QV_PACKET_MAX_BODY_LEN = (1 << 27) - 1;
const int32_t QV_MSG_MAX_BODY_LEN =
    QV_PACKET_MAX_BODY_LEN - int32_t(sizeof(QvModuleHeader) + sizeof(QvMsgHeader));
static_assert(QV_MSG_MAX_BODY_LEN == 134217695, "longest JSON text of a frame");

// The holder of a received message. Only `message` is filled by VmRecvMsg; `reader` and
// `value` are there for the caller to parse it. Not shared between threads.
class QvVmMessage {
 public:
  // Replaces `message` with `msg`. True when the new text is not empty.
  bool PushMessage(const std::string& msg);

  std::string message;
  Json::Reader reader;
  Json::Value value;
};

// ---------------------------------------------------------------------------------------------
// Frame transfer. Two threads must not send on, or receive from, one socket at the same time:
// a frame moves as several transfers. After a failure midway the stream is out of step and the
// caller closes the connection.
// ---------------------------------------------------------------------------------------------

// Sends `msg_body` as one frame from module QV_MT_VM, component QV_CT_VM_SERVER, operation 0.
// 0 when every byte went out; -1 without sending anything for a negative descriptor, an empty
// body or a body longer than QV_MSG_MAX_BODY_LEN; -1 when a send fails (traced by the socket
// layer), which may leave part of the frame on the stream.
int VmSendMsg(int socket_fd, std::string msg_body);

// Receives one frame from a peer that is not trusted and hands its JSON text (up to the first
// NUL byte) to `vm_message->PushMessage`. Without a receive time-out on the socket, blocks
// until the frame is in. With one (SO_RCVTIMEO), every wait is bounded by it and the whole
// frame must be in within that time-out counted from its first byte, plus one second per
// 16 KiB received; a peer that trickles bytes fails with -1 ("recv data failed,
// err:timeout"). The text's buffer grows as its bytes arrive, never ahead of them by more
// than what arrived already (64 KiB at first): a claimed length costs no memory by itself.
// Returns 0 on success; -2 when the peer closed the connection during a read; -1 for a null
// `vm_message`, a receive error or time-out, an empty text, and every refused frame: a wrong
// magic number, a length of 0 or less in any header, lengths that disagree (the packet length
// must be the text's length + 32 and the module length the text's length + 8), and a text
// longer than `max_body_len` (at most QV_MSG_MAX_BODY_LEN counts). A refused frame allocates
// nothing for its claimed text. `source` and `operation_id` are set from the module header as
// soon as it is in, also when the call fails later.
int VmRecvMsg(int socket_fd, QvVmMessage* vm_message, uint8_t& source, uint64_t& operation_id,
              int32_t max_body_len = QV_MSG_MAX_BODY_LEN);

// ---------------------------------------------------------------------------------------------
// Connection checks. Failures are logged (module VMWARE_LOG) where they happen.
// ---------------------------------------------------------------------------------------------

// 6 when `ip` is an IPv6 address (IPv4-mapped ones included), 4 when it is a dotted IPv4
// address, -1 otherwise. Host names are not resolved.
int IpTypeCheck(const std::string& ip);

// Makes `sock_fd` non-blocking (it stays so) and starts connecting it to `addr`. 0 when the
// connection is made or under way, -1 otherwise; the socket is never closed here.
int NetCheckConnect(int sock_fd, sockaddr* addr, int addr_size);

// Create a TCP socket for an IPv4 / IPv6 address and start connecting it to `ip`:`port`
// (NetCheckConnect). The descriptor, owned by the caller, or -1 (nothing left open).
// NetCheckInit6 takes no scope id: `if_index` and `if_name` are carried for its callers and not
// used.
int NetCheckInit4(const std::string& ip, int port);
int NetCheckInit6(const std::string& ip, int port, int& if_index, std::string& if_name);
// NetCheckInit4 or NetCheckInit6 by IpTypeCheck; -1 for a text that is neither.
int NetCheckInit(const std::string& ip, int port);

// Tells whether a TCP connection to `ip`:`port` can be made within one second: 0 when it is,
// -1 when it is refused, cannot be started, or has not been made within the second (logged
// "Connect to ... timeout!"). Never blocks longer than that second; the socket is closed
// before returning.
int NetCheck(const std::string& ip, int port);

// ---------------------------------------------------------------------------------------------
// Raw IPv4 socket helpers. They log nothing and report failure only through false.
// ---------------------------------------------------------------------------------------------

// Connects a new TCP socket (blocking) to `host_address`:`port`. False without a socket for a
// null address or port 0, and when no socket can be created. Otherwise the socket's id is in
// `sock_id`, true when connected; after a bad address or a failed connect it stays open there
// for the caller to release with RKDisConnect.
bool RKConnect(const char* host_address, int port, int& sock_id);

// Closes `sock_id` when it is a descriptor (>= 0).
void RKDisConnect(int sock_id);

// Writes all `data_len` bytes of `data` to `sock_id`, retrying short and interrupted writes.
// True when every byte went out; false for a negative id, null `data` or `data_len` <= 0 (no
// system call), and when a write fails (some bytes may have gone out). Never raises SIGPIPE.
bool RKSendData(int sock_id, const char* data, int data_len);

// Reads once, at most `buf_len` bytes, into `buf`; `rcv_len` holds read's result: the count
// (0 at end of stream), or -1 when it failed. False for a negative id, null `buf` or `buf_len` <= 0
// (no system call), and when the read fails. An interrupted read is retried.
bool RKRcvData(int sock_id, char* buf, int buf_len, int& rcv_len);

#endif  // QV_NETWORK_H
