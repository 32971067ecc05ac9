/*
 * Our declarations of the part of the VixMntapi 6.7 interface (libvixMntapi.so.1) that
 * vmware_proxy calls: its process-wide set-up and shutdown. Shared by the wrapper and the
 * stand-in like vixDiskLib.h; a build against a real kit uses the kit's header instead.
 */
#ifndef VMWARE_PROXY_VIXMNTAPI_H
#define VMWARE_PROXY_VIXMNTAPI_H

#include "vixDiskLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Process-wide set-up of the mount interface, as VixDiskLib_InitEx; configFile may be null. */
VixError VixMntapi_Init(uint32_t majorVersion, uint32_t minorVersion, VixDiskLibGenericLogFunc* log,
                        VixDiskLibGenericLogFunc* warn, VixDiskLibGenericLogFunc* panic,
                        const char* libDir, const char* configFile);
void VixMntapi_Exit(void);

#ifdef __cplusplus
}
#endif

#endif /* VMWARE_PROXY_VIXMNTAPI_H */
