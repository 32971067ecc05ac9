// The two-way mapping between the vim25 configuration objects and the VM model. Pure
// conversions: nothing here talks to the server and none of it fails (a disk on a backing the
// model does not know is logged and left out). Any thread, one object at a time.
#ifndef VS_VM_CONFIG_MAP_H
#define VS_VM_CONFIG_MAP_H

#include "vs_ws_driver.h"

VM_CONNECTION_STATUS VmConnectionStatusSwitch(ns1__VirtualMachineConnectionState state);
VM_POWER_STATUS VmPowerStatusSwitch(ns1__VirtualMachinePowerState state);
// True when the machine is not connected or is a template.
bool IsVmStatusAbnormal(ns1__VirtualMachineConnectionState state, bool is_template);

// Copies a vim25 configuration into the model: the devices the system knows, told by their
// exact vim25 class, in server order; every object created belongs to `config`.
void ParseVmDetailInfo(ns1__VirtualMachineConfigInfo* vm_config, VirtualMachineConfigInfo& config);
// Key, slot, controller key, unit number and label of any device.
void ParseVmCommonDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice* device);
// Each sets `device` to a new object of its kind, or leaves it null (a disk on a backing other
// than flat version 2, anything but a CD-ROM drive).
void ParseVmDiskInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmNicInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmControllerInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);
void ParseVmOtherDevInfo(ns1__VirtualDevice* vs_device, VirtualDevice*& device);

// ---- The configuration spec of a machine, built from the model and released again. Every
// value the spec points to is newly made and belongs to the spec; unset model values (-1, "",
// null) leave the spec's field unset. None of these fails or logs.

// Fills an empty `config_spec` from `local_config`; a non-empty `datastore_name` places a new
// machine's files on that datastore. Controllers come first in `deviceChange`.
void FormatVmConfigInfo(std::string datastore_name, const VirtualMachineConfigInfo& local_config,
                        ns1__VirtualMachineConfigSpec* config_spec);
// Releases the spec and all that FormatVmConfigInfo attached; sets `config_spec` to null.
void FreeVirtualMachineConfigSpec(ns1__VirtualMachineConfigSpec*& config_spec);
void FormatVmControllerInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev);
void FormatVmNicInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev);
void FormatVmDiskInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev);
void FormatVmOtherDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice*& remote_dev);
void FormatVmCommonDevInfo(VirtualDevice* local_dev, ns1__VirtualDevice* remote_dev);
void FreeVmControllerInfo(ns1__VirtualDevice* dev);
void FreeVmNicInfo(ns1__VirtualDevice* dev);
void FreeVmDiskInfo(ns1__VirtualDevice* dev);
void FreeVmOtherDevInfo(ns1__VirtualDevice* dev);
void FreeVmCommonDevInfo(ns1__VirtualDevice* dev);

#endif  // VS_VM_CONFIG_MAP_H
