/*
 * Tests bl::BlDisk against fake programs and a fake sysfs tree. The paths to these fakes are
 * carried in a bl::DiskSources value. A shell "lister" prints a JSON device tree or a list of
 * device paths. A fake "udevadm" prints property lines per device. A directory stands in for the
 * block-device tree of the system and holds one partition start file. Tests call the lookup
 * functions with these sources and check the disk types, partition styles, serials, sizes and
 * offsets that come out. A final test calls the host-backed overloads and checks only loose
 * relations between their results.
 */
#include "bl_disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_programs.h"
#include "test_temp_dir.h"

namespace {

// A disk tree as the lister prints it: sda (GPT, one partition mounted on a folder of ours, a
// swap partition, an unmounted XFS one), sdb (MBR, an ext3 partition and a logical volume),
// sdc without partitions, sdd whose only part type (0x7) has no "0x8" in it, and a CD drive and
// a loop device that are not disks.
std::string Listing(const std::string& mountpoint) {
  // Sizes appear both as numbers and as a string ("5000" for sda3), and mountpoints appear as a
  // path, "[SWAP]" or null. Only sda1 names a real directory, so only sda1 can be measured with
  // statfs.
  return R"({"blockdevices": [
    {"name": "sda", "type": "disk", "size": 1000000000000000, "children": [
      {"name": "sda1", "type": "part", "fstype": "ext4", "size": 600000000,
       "parttype": "0fc63daf-8483-4772-8e79-3d69d8477de4", "mountpoint": ")" +
         mountpoint + R"("},
      {"name": "sda2", "type": "part", "fstype": "swap", "size": 1000,
       "parttype": "0657fd6d-a4ab-43c4-84e5-0933c84b4f4f", "mountpoint": "[SWAP]"},
      {"name": "sda3", "type": "part", "fstype": "xfs", "size": "5000",
       "parttype": "0fc63daf-8483-4772-8e79-3d69d8477de4", "mountpoint": null}]},
    {"name": "sdb", "type": "disk", "size": 2000, "children": [
      {"name": "sdb1", "type": "part", "fstype": "ext3", "size": 1500, "parttype": "0x83",
       "mountpoint": null},
      {"name": "vg-lv", "type": "lvm", "fstype": "ext2", "size": 100, "mountpoint": null}]},
    {"name": "sdc", "type": "disk", "size": 3000},
    {"name": "sdd", "type": "disk", "size": 4000, "children": [
      {"name": "sdd1", "type": "part", "fstype": "vfat", "size": 4000, "parttype": "0x7",
       "mountpoint": null}]},
    {"name": "sr0", "type": "rom", "size": 1024},
    {"name": "loop0", "type": "loop", "size": 4096}]})";
}

class BlDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    // The mount directory must exist before the listing names it, because sda1's sizes come from
    // statfs on it.
    ASSERT_EQ(0, mkdir((_dir / "mnt").c_str(), 0755));
    ASSERT_TRUE(WriteScript(_dir / "listing.json", Listing(_dir / "mnt")));
    // With -JOb the lister prints listing.json from its second line onward, and with -p it prints
    // the four disk paths. Any other argument prints nothing.
    ASSERT_TRUE(
        WriteScript(_dir / "lister",
                    "case \"$1\" in -JOb) tail -n +2 '" + _dir / "listing.json" +
                        "';; -p) printf '/dev/sda\\n/dev/sdb\\n/dev/sdc\\n/dev/sdd\\n';; esac\n"));
    // The third argument selects the device. ID_SCSI makes sda DT_SCSI and ID_ATA_SATA makes sdb
    // DT_SATA. Plain ID_ATA makes sdc DT_IDE, and sdd has no properties at all. Only sda and sdb
    // print an ID_SERIAL line.
    ASSERT_TRUE(WriteScript(_dir / "udevadm",
                            "case \"$3\" in\n"
                            "--name=/dev/sda) printf 'E: ID_SCSI=1\\nE: ID_ATA=1\\n"
                            "E: ID_SERIAL=QEMU_HARDDISK_1\\nE: ID_SERIAL_SHORT=1\\n';;\n"
                            "--name=/dev/sdb) printf 'E: ID_ATA=1\\nE: ID_ATA_SATA=1\\n"
                            "E: ID_SERIAL=SATA_2=rest\\n';;\n"
                            "--name=/dev/sdc) printf 'E: ID_ATA=1\\n';;\n"
                            "esac\n"));
    ASSERT_EQ(0, mkdir((_dir / "sys").c_str(), 0755));
    ASSERT_EQ(0, mkdir((_dir / "sys/sda").c_str(), 0755));
    ASSERT_EQ(0, mkdir((_dir / "sys/sda/sda1").c_str(), 0755));
    // Only sda1 has a start file; the other partitions get a start offset of 0.
    std::ofstream(_dir / "sys/sda/sda1/start") << "2048\n";
    _sources.lister = _dir / "lister";
    _sources.udevadm = _dir / "udevadm";
    _sources.sys_block = _dir / "sys/";
  }

  std::vector<bl::DiskInfo> Disks() {
    std::vector<bl::DiskInfo> disks;
    // The return value is ignored; the tests judge only the vector that comes back.
    bl::BlDisk::GetAllDisksInfo(_sources, &disks);
    return disks;
  }

  TestTempDir _dir;
  bl::DiskSources _sources;
};

TEST_F(BlDiskTest, DisksPartitionsAndSizes) {
  std::vector<bl::DiskInfo> disks = Disks();
  // The rom and loop devices are left out because their type is not "disk".
  ASSERT_EQ(4u, disks.size());

  const bl::DiskInfo& sda = disks[0];
  EXPECT_EQ("sda", sda.name);
  EXPECT_EQ(bl::DT_SCSI, sda.disk_type);
  EXPECT_EQ(bl::PT_GPT, sda.partition_type);
  EXPECT_EQ("QEMU_HARDDISK_1\n", sda.disk_serial);
  EXPECT_EQ(1000000000000000u, sda.total_size);
  // The swap partition and the unmounted partition count as volumes too.
  ASSERT_EQ(3u, sda.volumes_info.size());
  const bl::VolumeInfo& root = sda.volumes_info[0];
  struct statfs fs;
  ASSERT_EQ(0, statfs((_dir / "mnt").c_str(), &fs));
  EXPECT_EQ("sda1", root.volume_name);
  EXPECT_EQ(bl::FST_EXT4, root.fs_type);
  EXPECT_EQ(static_cast<uint64_t>(fs.f_bsize) * fs.f_blocks, root.total_size);  // statfs, not lsblk
  EXPECT_LE(root.free_size, root.total_size);
  EXPECT_EQ(2048u, root.disk_start_offset);
  // Only the mounted partition's used space counts against the disk.
  EXPECT_EQ(sda.total_size - (root.total_size - root.free_size), sda.free_size);
  EXPECT_EQ(bl::FST_UNKNOWN, sda.volumes_info[1].fs_type);  // swap
  EXPECT_EQ(1000u, sda.volumes_info[1].total_size);
  // A partition that is not mounted to a directory reports its whole size as free.
  EXPECT_EQ(1000u, sda.volumes_info[1].free_size);
  EXPECT_EQ(bl::FST_UNKNOWN, sda.volumes_info[2].fs_type);  // xfs
  // The size given as the string "5000" is read as a number.
  EXPECT_EQ(5000u, sda.volumes_info[2].free_size);
  EXPECT_EQ(0u, sda.volumes_info[2].disk_start_offset);

  const bl::DiskInfo& sdb = disks[1];
  EXPECT_EQ(bl::DT_SATA, sdb.disk_type);
  EXPECT_EQ(bl::PT_MBR, sdb.partition_type);
  EXPECT_EQ("SATA_2\n", sdb.disk_serial);  // up to the second "="
  EXPECT_EQ(2000u, sdb.free_size);         // nothing mounted
  ASSERT_EQ(1u, sdb.volumes_info.size());  // the logical volume is not a partition
  EXPECT_EQ(bl::FST_EXT3, sdb.volumes_info[0].fs_type);

  EXPECT_EQ(bl::DT_IDE, disks[2].disk_type);
  EXPECT_EQ("", disks[2].disk_serial);  // listed, but without a serial
  EXPECT_TRUE(disks[2].volumes_info.empty());
  EXPECT_EQ(3000u, disks[2].free_size);
  // DT_UNKOWN is the enum's spelling as declared.
  EXPECT_EQ(bl::DT_UNKOWN, disks[3].disk_type);
  EXPECT_EQ(bl::PT_GPT, disks[3].partition_type);  // 0x7 holds no "0x8"
}

// The volume vector is resized to one entry first, to show that DiskGetInfo appends rather than
// replaces.
TEST_F(BlDiskTest, LookupsBySerialAndVolumeName) {
  bl::DiskInfo disk;
  disk.volumes_info.resize(1);
  // Serial matching is exact, so the trailing newline is part of the key.
  EXPECT_FALSE(bl::BlDisk::DiskGetInfo(_sources, "SATA_2", &disk));  // without its "\n"
  ASSERT_TRUE(bl::BlDisk::DiskGetInfo(_sources, "SATA_2\n", &disk));
  EXPECT_EQ("sdb", disk.name);
  EXPECT_EQ(bl::PT_MBR, disk.partition_type);
  ASSERT_EQ(2u, disk.volumes_info.size());  // appended after what it held
  EXPECT_EQ("sdb1", disk.volumes_info[1].volume_name);

  std::vector<bl::VolumeInfo> volumes;
  EXPECT_TRUE(bl::BlDisk::DiskGetVolumesInfo(_sources, "QEMU_HARDDISK_1\n", &volumes));
  EXPECT_EQ(3u, volumes.size());
  EXPECT_FALSE(bl::BlDisk::DiskGetVolumesInfo(_sources, "nope\n", &volumes));

  bl::VolumeInfo volume;
  volume.number = 7;
  ASSERT_TRUE(bl::BlDisk::VolumeGetInfo(_sources, "sda3", &volume));
  EXPECT_EQ("sda3", volume.volume_name);
  EXPECT_EQ(5000u, volume.total_size);
  // VolumeGetInfo leaves number untouched.
  EXPECT_EQ(7, volume.number);  // not copied
  // vg-lv has type "lvm", not "part", so it is not found.
  EXPECT_FALSE(bl::BlDisk::VolumeGetInfo(_sources, "vg-lv", &volume));

  EXPECT_EQ("SATA_2\n", bl::BlDisk::VolumeGetDiskSerial(_sources, "sdb1"));
  // An unknown volume name gives an empty serial.
  EXPECT_EQ("", bl::BlDisk::VolumeGetDiskSerial(_sources, "sdz9"));
}

TEST_F(BlDiskTest, SerialNeedsTheDeviceListed) {
  std::string id = "unchanged";
  // /dev/sde is missing from the lister's -p output, so the call fails and leaves id unchanged.
  // /dev/sdc is listed but has no serial, so the call succeeds and sets id to "".
  EXPECT_FALSE(bl::BlDisk::GetHardDiskIDByName(_sources, "/dev/sde", &id));
  EXPECT_EQ("unchanged", id);
  EXPECT_TRUE(bl::BlDisk::GetHardDiskIDByName(_sources, "/dev/sdc", &id));
  EXPECT_EQ("", id);
}

TEST_F(BlDiskTest, UnusableListerOutputGivesNoDisks) {
  // The four outputs are text that is not JSON, a top-level array, a blockdevices value that is
  // not an array, and a disk whose children value is not an array.
  for (const char* output : {"not json", "[1, 2]", "{\"blockdevices\": 5}",
                             "{\"blockdevices\": [{\"type\": \"disk\", \"children\": 3}]}"}) {
    ASSERT_TRUE(WriteScript(_dir / "listing.json", output));
    std::vector<bl::DiskInfo> disks = Disks();
    // Only the last output contains "children", and it keeps its disk.
    if (std::string(output).find("children") != std::string::npos) {
      ASSERT_EQ(1u, disks.size()) << output;  // a disk with unusable children has no volumes
      EXPECT_TRUE(disks[0].volumes_info.empty());
    } else {
      EXPECT_TRUE(disks.empty()) << output;
    }
  }
  // A lister path that does not exist also yields no disks.
  _sources.lister = _dir / "missing";
  EXPECT_TRUE(Disks().empty());
}

// Uses the overload without sources, so results depend on the machine. Only relations between
// values are checked.
TEST(BlDiskHostTest, HostValuesLoosely) {
  TestTempDir dir;
  std::ofstream(dir / "plain") << "data";
  // A regular file reports size 0, as does a missing path.
  EXPECT_EQ(0u, bl::BlDisk::VolumeGetTotalSize(dir / "plain"));  // not a block device
  EXPECT_EQ(0u, bl::BlDisk::VolumeGetTotalSize(dir / "missing"));
  std::vector<bl::DiskInfo> disks;
  bl::BlDisk::GetAllDisksInfo(&disks);
  for (const bl::DiskInfo& disk : disks) {
    EXPECT_FALSE(disk.name.empty());
    EXPECT_LE(disk.free_size, disk.total_size) << disk.name;
    // Containers may list disks whose device nodes they lack.
    uint64_t size = bl::BlDisk::VolumeGetTotalSize("/dev/" + disk.name);
    if (size != 0) {
      EXPECT_EQ(disk.total_size, size) << disk.name;
    }
  }
}

}  // namespace
