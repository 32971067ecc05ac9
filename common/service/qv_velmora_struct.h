// The records in which the backup daemon's client (QvBackupdProxy) hands storage pools,
// storages and storage daemons to its callers. Plain structures, copied member by member.
#ifndef QV_VELMORA_STRUCT_H
#define QV_VELMORA_STRUCT_H

#include <cstdint>
#include <string>
#include <vector>

// Extended attributes of a storage.
struct QvStorageExtAttr {
  std::string server_ip;  // IP address of the host in the storage's URL
  std::string lun_id;     // fourth "/"-separated piece of the storage's URL
  int port = 0;
  bool ssl = false;
  int64_t size = 0;  // bytes
};

// One storage of the backup server.
struct QvStorageInfo {
  std::string uuid;
  std::string pool_uuid;
  std::string host_uuid;  // the host that holds it
  std::string url;        // scheme "//" address ":" port "/" pool UUID "/" storage UUID
  QvStorageExtAttr ext_attr;
};

// One storage pool.
struct QvPoolInfo {
  std::string uuid;
  std::string pool_name;
  std::string type;
  std::vector<std::string> storage_uuids;  // in the daemon's order
};

// Role bits of a storage daemon's address (QvExternalAddresses::network_flags).
enum QvNetworkFlag {
  QV_NETWORK_CONTROL = 1,
  QV_NETWORK_REPLICATE = 2,
  QV_NETWORK_DATA = 4,
};

// One network address of a storage daemon.
struct QvExternalAddresses {
  std::string host;  // host name or IP text
  int port = 0;
  bool ssl = false;
  int network_id = 0;
  std::string network_name;
  int network_flags = 0;  // QvNetworkFlag bits
  int plat_port = 0;      // service ports; plat_port comes from the reply's "vm_port"
  int ha_port = 0;
  int cdp_port = 0;
  int wos_port = 0;
};

// One storage daemon of the backup server.
struct QvStoragedInfo {
  std::string uuid;
  std::string address;
  bool online = false;  // the backup daemon sees it online
  std::string state;
  bool ssl = false;  // reached over TLS
  std::string nodename;
  std::vector<QvExternalAddresses> external_addresses;  // in the reply's order
};

// The storage behind a LAN-free LUN: copies the `uuid` of the first record of `storage_list`
// whose `ext_attr.lun_id` is `lun_id` into `storage_uuid` and gives true; false, with
// `storage_uuid` unchanged, when no record has that LUN id. Both daemon clients answer with it.
inline bool QvFindStorageByLunId(const std::vector<QvStorageInfo>& storage_list,
                                 const std::string& lun_id, std::string& storage_uuid) {
  for (const QvStorageInfo& storage : storage_list) {
    if (storage.ext_attr.lun_id == lun_id) {
      storage_uuid = storage.uuid;
      return true;
    }
  }
  return false;
}

#endif  // QV_VELMORA_STRUCT_H
