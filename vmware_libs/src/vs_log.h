// Log lines of the vSphere library: the server-common log macros (qv_log.h: module "vmware",
// file, line and function filled in) under the names the library's code uses.
#ifndef VS_LOG_H
#define VS_LOG_H

#include "qv_log.h"

// Entry traces ("... enter!") and other progress lines.
#define VS_DEBUG QV_DEBUG
// One line per failure per function.
#define VS_ERROR QV_ERROR
// A failure line logged under the operation that called a shared step (`caller`, at its `line`),
// so that one fault reads the same whichever helper the operation went through.
#define VS_ERROR_AS(caller, line, ...) \
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, line, caller, __VA_ARGS__)

#endif  // VS_LOG_H
