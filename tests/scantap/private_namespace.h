// Tests that let libScanTap mark mounts run only in a mount namespace of their own (ctest runs
// them through tools/run-isolated): in the machine's namespace the library would mark its real
// root file system.
#pragma once

#include "scantap-host/mount_namespace.h"

using scantap_host::inPrivateMountNamespace;

#define SKIP_UNLESS_PRIVATE_MOUNT_NAMESPACE()                                                           \
    do {                                                                                                \
        if (!inPrivateMountNamespace()) {                                                               \
            GTEST_SKIP() << "runs only in a private mount namespace (ctest, or tools/run-isolated --)"; \
        }                                                                                               \
    } while (0)
