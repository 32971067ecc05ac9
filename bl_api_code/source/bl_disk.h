// The local machine's disks and their partitions, gathered afresh on every call from the disk
// lister "/usr/bin/bl_lsblk" (the JSON form of util-linux lsblk), udevadm's device properties,
// sysfs and statfs.
#ifndef BL_DISK_H
#define BL_DISK_H

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace bl {

enum DiskType { DT_UNKOWN = 0, DT_IDE = 1, DT_SCSI = 2, DT_SATA = 3 };
enum BlPartitionType { PT_UNKOWN = 0, PT_GPT = 1, PT_MBR = 2 };
enum FileSystemType {
  FST_UNKNOWN = 0,
  FST_EXT2 = 1,
  FST_EXT3 = 2,
  FST_EXT4 = 3,
  FST_FAT32 = 4,  // never produced here
  FST_NTFS = 5    // never produced here
};

// One partition.
struct VolumeInfo {
  int fs_type = FST_UNKNOWN;       // FileSystemType
  std::string volume_name;         // kernel name as the lister shows it, without "/dev/"
  uint64_t total_size = 0;         // bytes
  uint64_t free_size = 0;          // bytes free in the file system (the lister's size unmounted)
  uint64_t disk_start_offset = 0;  // sysfs "start": in 512-byte sectors, not bytes
  bool is_system = false;          // not filled here
  bool is_boot = false;            // not filled here
  int number = 0;                  // not filled here
};

// One whole disk.
struct DiskInfo {
  int disk_type = DT_UNKOWN;             // DiskType, from udev's properties
  int partition_type = PT_UNKOWN;        // BlPartitionType
  std::string name;                      // kernel name, without "/dev/"
  std::string disk_serial;               // udev's ID_SERIAL followed by "\n"; empty when none
  uint64_t total_size = 0;               // bytes
  uint64_t free_size = 0;                // total less the space in use on mounted partitions
  std::vector<VolumeInfo> volumes_info;  // partitions in the lister's order
};

// Where the disk functions look. Production code uses the defaults; tests point them at fakes.
struct DiskSources {
  std::string lister = "/usr/bin/bl_lsblk";  // lsblk-compatible program
  std::string udevadm = "udevadm";           // looked up in PATH
  std::string sys_block = "/sys/block/";     // sysfs directory of block devices
};

// Free functions; no state, nothing cached: every call lists all disks again. Any thread may
// call. Programs run from argument vectors, never through a shell. Failures (a missing
// program, output that does not parse, a device without the property asked for) give an empty
// list, false, 0 or empty text; nothing throws.
namespace BlDisk {

// Appends one record per lister entry of type "disk" (partition type PT_GPT unless one of its
// partitions has a part type holding "0x8", then PT_MBR). Nothing when the output does not parse.
void GetAllDisksInfo(std::vector<DiskInfo>* disks);
void GetAllDisksInfo(const DiskSources& sources, std::vector<DiskInfo>* disks);
// Reads one disk's "children" array: appends a volume per child of type "part", may set
// `*part_type` to PT_MBR, and stores in `*total_used_space` the bytes in use on its mounted,
// non-swap partitions.
void GetAllPartionsOfDisk(Json::Value& partions, std::string& disk_name,
                          std::vector<VolumeInfo>* volumes_info, int* part_type,
                          uint64_t* total_used_space);
void GetAllPartionsOfDisk(const DiskSources& sources, Json::Value& partions, std::string& disk_name,
                          std::vector<VolumeInfo>* volumes_info, int* part_type,
                          uint64_t* total_used_space);
// DiskType of the device at `path` from udev's properties (ID_SCSI=1, then ID_ATA_SATA=1, then
// ID_ATA=1; else DT_UNKOWN).
void GetDiskType(std::string& path, int* type);
void GetDiskType(const DiskSources& sources, std::string& path, int* type);
// udev's ID_SERIAL of the device at `path` followed by "\n" (empty text when it has none). False,
// `*disk_id` unchanged, when no line of "bl_lsblk -p" holds `path`.
bool GetHardDiskIDByName(std::string path, std::string* disk_id);
bool GetHardDiskIDByName(const DiskSources& sources, std::string path, std::string* disk_id);
// The disk whose serial equals `disk_serial` exactly ("\n" included): its fields are copied and
// its volumes appended to `disk_info->volumes_info`. False, nothing changed, when none.
bool DiskGetInfo(const std::string& disk_serial, DiskInfo* disk_info);
bool DiskGetInfo(const DiskSources& sources, const std::string& disk_serial, DiskInfo* disk_info);
// The same search; appends the disk's volumes to `*volumes_info`.
bool DiskGetVolumesInfo(const std::string& disk_serial, std::vector<VolumeInfo>* volumes_info);
bool DiskGetVolumesInfo(const DiskSources& sources, const std::string& disk_serial,
                        std::vector<VolumeInfo>* volumes_info);
// The first partition named `volume_name`: copies fs_type, free_size, total_size, volume_name and
// disk_start_offset (other fields left as they were). False when none.
bool VolumeGetInfo(const std::string& volume_name, VolumeInfo* volume_info);
bool VolumeGetInfo(const DiskSources& sources, const std::string& volume_name,
                   VolumeInfo* volume_info);
// Size in bytes of the block device at the path `volume_name` (BLKGETSIZE64); 0 on failure.
uint64_t VolumeGetTotalSize(const std::string& volume_name);
// Serial of the disk holding the partition `volume_name`; empty when none. Traces its search.
std::string VolumeGetDiskSerial(const std::string& volume_name);
std::string VolumeGetDiskSerial(const DiskSources& sources, const std::string& volume_name);

}  // namespace BlDisk

// Member `key` of a JSON object as text: strings as they stand, integers in decimal; empty for
// anything else (missing, null, arrays, objects, or `object` not an object).
std::string JsonMemberText(const Json::Value& object, const char* key);

}  // namespace bl

#endif  // BL_DISK_H
