// BlDisk on Linux: the disk lister's JSON, udevadm properties, sysfs and statfs.
#include <fcntl.h>
#include <json/json.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "bl_disk.h"
#include "bl_function.h"
#include "bl_log_manager.h"
#include "bl_nic.h"
#include "bl_util.h"

namespace bl {

namespace {

// Joined to the lister's bare "name" to form the device path, e.g. "sda" becomes "/dev/sda".
const char DEV_DIR[] = "/dev/";
// Any mountpoint containing this text is not given to statfs, so the partition counts whole.
const char SWAP_MOUNT[] = "[SWAP]";
const char MBR_PART_TYPE_MARK[] = "0x8";  // MBR part types 0x82, 0x83, 0x8e ... hold this

// Maps the lister's fstype text to the FST_ values; any other file system leaves the volume's
// fs_type as VolumeInfo sets it by default.
struct FsName {
  const char* name;
  int type;
};
const FsName FS_TYPES[] = {{"ext2", FST_EXT2}, {"ext3", FST_EXT3}, {"ext4", FST_EXT4}};

// The properties udevadm prints for the device at `path`, one per line.
std::string UdevProperties(const DiskSources& sources, const std::string& path) {
  // The exit status is dropped, so a failed udevadm and one that prints nothing both give "", and
  // callers then find no properties.
  std::string output;
  BlFunction::ExeProgram({sources.udevadm, "info", "--query=all", "--name=" + path}, &output,
                         false);
  return output;
}

// False on malformed text and on anything the parser throws; the error text is discarded.
bool ParseJson(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (...) {
    return false;
  }
}

// Finds the first disk whose serial equals `disk_serial` exactly.
const DiskInfo* FindDisk(const std::vector<DiskInfo>& disks, const std::string& disk_serial) {
  for (const DiskInfo& disk : disks) {
    if (disk.disk_serial == disk_serial) return &disk;
  }
  return nullptr;
}

}  // namespace

// Numbers come back as decimal text, so a byte count the lister prints as a number, such as
// 500107862016, reads the same as one printed as a string; unsigned is tried before signed, and
// booleans, nulls, arrays and fractions give "" as a missing key does.
std::string JsonMemberText(const Json::Value& object, const char* key) {
  if (!object.isObject() || !object.isMember(key)) return "";
  const Json::Value& v = object[key];
  if (v.isString()) return v.asString();
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  if (v.isInt64()) return std::to_string(v.asInt64());
  return "";
}

namespace BlDisk {

void GetAllDisksInfo(std::vector<DiskInfo>* disks) {
  GetAllDisksInfo(DiskSources(), disks);
}

// Runs the lister once, then for each entry of type "disk" runs udevadm twice and the lister once
// more (type and serial), so the cost grows with the disk count; results are appended to `disks`,
// which is not cleared, and unreadable output adds nothing.
void GetAllDisksInfo(const DiskSources& sources, std::vector<DiskInfo>* disks) {
  std::string output;
  BlFunction::ExeProgram({sources.lister, "-JOb"}, &output, false);
  Json::Value root;
  if (!ParseJson(output, &root) || !root.isObject() || !root["blockdevices"].isArray()) return;
  for (Json::Value& device : root["blockdevices"]) {
    if (JsonMemberText(device, "type") != "disk") continue;
    DiskInfo disk;
    disk.name = JsonMemberText(device, "name");
    std::string path = DEV_DIR + disk.name;
    GetDiskType(sources, path, &disk.disk_type);
    GetHardDiskIDByName(sources, path, &disk.disk_serial);
    // Every disk starts as GPT; GetAllPartionsOfDisk may change it to MBR, never back.
    disk.partition_type = PT_GPT;
    disk.total_size = BlUtil::BlStringToNum<uint64_t>(JsonMemberText(device, "size"));
    uint64_t used = 0;
    // Without "children" a null value goes on, which is not an array, so the disk gets no volumes
    // and 0 used bytes.
    Json::Value children = device.isMember("children") ? device["children"] : Json::Value();
    GetAllPartionsOfDisk(sources, children, disk.name, &disk.volumes_info, &disk.partition_type,
                         &used);
    // Unmounted partitions count as free. With total 1000 and 300 used on mounted partitions, free
    // is 700; used above total gives 0 rather than wrapping.
    disk.free_size = used < disk.total_size ? disk.total_size - used : 0;
    disks->push_back(disk);
  }
}

void GetAllPartionsOfDisk(Json::Value& partions, std::string& disk_name,
                          std::vector<VolumeInfo>* volumes_info, int* part_type,
                          uint64_t* total_used_space) {
  GetAllPartionsOfDisk(DiskSources(), partions, disk_name, volumes_info, part_type,
                       total_used_space);
}

// Only direct children of type "part" are read, nested ones are not; volumes are appended, while
// `total_used_space` is overwritten with the sum from mounted partitions alone.
void GetAllPartionsOfDisk(const DiskSources& sources, Json::Value& partions, std::string& disk_name,
                          std::vector<VolumeInfo>* volumes_info, int* part_type,
                          uint64_t* total_used_space) {
  uint64_t used = 0;
  if (partions.isArray()) {
    for (const Json::Value& part : partions) {
      if (JsonMemberText(part, "type") != "part") continue;
      VolumeInfo volume;
      volume.volume_name = JsonMemberText(part, "name");
      std::string fstype = JsonMemberText(part, "fstype");
      for (const FsName& fs : FS_TYPES) {
        if (fstype == fs.name) volume.fs_type = fs.type;
      }
      // One partition whose parttype holds the mark is enough to mark the whole disk MBR.
      if (JsonMemberText(part, "parttype").find(MBR_PART_TYPE_MARK) != std::string::npos) {
        *part_type = PT_MBR;
      }
      uint64_t size = BlUtil::BlStringToNum<uint64_t>(JsonMemberText(part, "size"));
      std::string mountpoint = JsonMemberText(part, "mountpoint");
      struct statfs fs;
      if (!mountpoint.empty() && mountpoint.find(SWAP_MOUNT) == std::string::npos &&
          statfs(mountpoint.c_str(), &fs) == 0) {
        // Block size times block count, e.g. 4096 × 1000 = 4096000 bytes; used space adds total
        // minus f_bfree.
        volume.total_size = static_cast<uint64_t>(fs.f_bsize) * fs.f_blocks;
        volume.free_size = static_cast<uint64_t>(fs.f_bsize) * fs.f_bfree;
        used += volume.total_size - volume.free_size;
      } else {
        // Not mounted, swap, or a mount point statfs cannot reach: the whole partition.
        volume.total_size = size;
        volume.free_size = size;
      }
      // The offset is read from the partition's "start" file under the disk's sysfs directory;
      // when it cannot be read the volume keeps its default offset.
      std::string start;
      if (ReadTextFile(sources.sys_block + disk_name + "/" + volume.volume_name + "/start",
                       &start)) {
        volume.disk_start_offset = BlUtil::BlStringToNum<uint64_t>(start);
      }
      volumes_info->push_back(volume);
    }
  }
  *total_used_space = used;
}

void GetDiskType(std::string& path, int* type) {
  GetDiskType(DiskSources(), path, type);
}

void GetDiskType(const DiskSources& sources, std::string& path, int* type) {
  std::string props = UdevProperties(sources, path);
  // An empty property text gives DT_UNKOWN. SATA is tested before the plain ATA property, so a
  // disk printing both counts as SATA.
  if (props.find("ID_SCSI=1") != std::string::npos) {
    *type = DT_SCSI;
  } else if (props.find("ID_ATA_SATA=1") != std::string::npos) {
    *type = DT_SATA;
  } else if (props.find("ID_ATA=1") != std::string::npos) {
    *type = DT_IDE;
  } else {
    *type = DT_UNKOWN;
  }
}

bool GetHardDiskIDByName(std::string path, std::string* disk_id) {
  return GetHardDiskIDByName(DiskSources(), path, disk_id);
}

// First checks that the path appears in the lister's "-p" output as a substring, then collects the
// value of every line containing "ID_SERIAL=", cut at any second '='; "E: ID_SERIAL=ABC_1" adds
// "ABC_1\n". A serial therefore ends in a newline, and when no such line exists the result is ""
// yet true is returned.
bool GetHardDiskIDByName(const DiskSources& sources, std::string path, std::string* disk_id) {
  std::string listing;
  BlFunction::ExeProgram({sources.lister, "-p"}, &listing, false);
  bool listed = false;
  std::istringstream lines(listing);
  std::string line;
  while (!listed && std::getline(lines, line)) listed = line.find(path) != std::string::npos;
  // Tested after the loop because an empty path is a substring of every line and would always be
  // listed.
  if (path.empty() || !listed) return false;
  std::string serials;
  std::istringstream props(UdevProperties(sources, path));
  while (std::getline(props, line)) {
    if (line.find("ID_SERIAL=") == std::string::npos) continue;
    std::string::size_type first = line.find('=');
    std::string::size_type second = line.find('=', first + 1);
    serials += line.substr(first + 1,
                           second == std::string::npos ? std::string::npos : second - first - 1);
    serials += "\n";
  }
  *disk_id = serials;
  return true;
}

bool DiskGetInfo(const std::string& disk_serial, DiskInfo* disk_info) {
  return DiskGetInfo(DiskSources(), disk_serial, disk_info);
}

// Builds the whole disk list on every call and compares serials exactly, trailing newline
// included; volumes are appended to those `disk_info` already holds.
bool DiskGetInfo(const DiskSources& sources, const std::string& disk_serial, DiskInfo* disk_info) {
  std::vector<DiskInfo> disks;
  GetAllDisksInfo(sources, &disks);
  const DiskInfo* disk = FindDisk(disks, disk_serial);
  if (!disk) return false;
  disk_info->disk_serial = disk->disk_serial;
  disk_info->name = disk->name;
  disk_info->free_size = disk->free_size;
  disk_info->total_size = disk->total_size;
  disk_info->disk_type = disk->disk_type;
  disk_info->partition_type = disk->partition_type;
  disk_info->volumes_info.insert(disk_info->volumes_info.end(), disk->volumes_info.begin(),
                                 disk->volumes_info.end());
  return true;
}

bool DiskGetVolumesInfo(const std::string& disk_serial, std::vector<VolumeInfo>* volumes_info) {
  return DiskGetVolumesInfo(DiskSources(), disk_serial, volumes_info);
}

bool DiskGetVolumesInfo(const DiskSources& sources, const std::string& disk_serial,
                        std::vector<VolumeInfo>* volumes_info) {
  std::vector<DiskInfo> disks;
  GetAllDisksInfo(sources, &disks);
  const DiskInfo* disk = FindDisk(disks, disk_serial);
  if (!disk) return false;
  volumes_info->insert(volumes_info->end(), disk->volumes_info.begin(), disk->volumes_info.end());
  return true;
}

bool VolumeGetInfo(const std::string& volume_name, VolumeInfo* volume_info) {
  return VolumeGetInfo(DiskSources(), volume_name, volume_info);
}

// Names are compared as the lister prints them, "sda1" rather than "/dev/sda1"; the first match
// over all disks wins.
bool VolumeGetInfo(const DiskSources& sources, const std::string& volume_name,
                   VolumeInfo* volume_info) {
  std::vector<DiskInfo> disks;
  GetAllDisksInfo(sources, &disks);
  for (const DiskInfo& disk : disks) {
    for (const VolumeInfo& volume : disk.volumes_info) {
      if (volume.volume_name != volume_name) continue;
      volume_info->fs_type = volume.fs_type;
      volume_info->free_size = volume.free_size;
      volume_info->total_size = volume.total_size;
      volume_info->volume_name = volume.volume_name;
      volume_info->disk_start_offset = volume.disk_start_offset;
      return true;
    }
  }
  return false;
}

// Unlike the other queries this opens `volume_name` as a path and asks the kernel for its byte
// size, so it wants "/dev/sda1"; 0 means it could not be opened or queried, or is empty.
uint64_t VolumeGetTotalSize(const std::string& volume_name) {
  int fd = open(volume_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t size = 0;
  if (ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  close(fd);
  return size;
}

std::string VolumeGetDiskSerial(const std::string& volume_name) {
  return VolumeGetDiskSerial(DiskSources(), volume_name);
}

// Returns "" when no volume matches, tracing each name compared on the way.
std::string VolumeGetDiskSerial(const DiskSources& sources, const std::string& volume_name) {
  std::vector<DiskInfo> disks;
  GetAllDisksInfo(sources, &disks);
  BL_TRACE("Disk count: %d", static_cast<int>(disks.size()));
  for (const DiskInfo& disk : disks) {
    BL_TRACE("Volume count: %d", static_cast<int>(disk.volumes_info.size()));
    for (const VolumeInfo& volume : disk.volumes_info) {
      if (volume.volume_name == volume_name) {
        BL_TRACE("VolumeGetDiskSerial success");
        return disk.disk_serial;
      }
      BL_TRACE("VolumeGetDiskSerial: %s", volume.volume_name.c_str());
    }
  }
  BL_TRACE("VolumeGetDiskSerial failed");
  return "";
}

}  // namespace BlDisk
}  // namespace bl
