// Log lines of the vSphere library: the server-common log macros (qv_log.h: module "vmware",
// file, line and function filled in) under the names the library's code uses.
#ifndef VS_LOG_H
#define VS_LOG_H

#include "qv_log.h"

// Entry traces ("... enter!") and other progress lines.
#define VS_DEBUG QV_DEBUG
// One line per failure per function.
#define VS_ERROR QV_ERROR

#endif  // VS_LOG_H
