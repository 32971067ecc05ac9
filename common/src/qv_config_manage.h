// Settings of the VM server read from its XML files.
#ifndef QV_CONFIG_MANAGE_H
#define QV_CONFIG_MANAGE_H

#include <string>

// The output level of the module logs, read from "/etc/vmware_proxy/vmserverd.xml" (element
// `log_level` under the root `info`, matched exactly, case included): "trace" 0, "debug" 1,
// "info" 2, "warning" 3, "error" 4, "hhhqqq" -1987528 (every line written); any other text,
// a missing element and a missing or ill-formed file give 2. Logs the file's path at level 1
// first. Reads the file anew on every call and keeps nothing; any thread may call.
int GetLogLevel();

// The same, reading `file_path` instead of the fixed file. Production code calls
// GetLogLevel(); this form lets tests name a file of their own.
int GetLogLevel(const std::string& file_path);

#endif  // QV_CONFIG_MANAGE_H
