// The product's shared constants, carried by the daemon as by the other deliverables; the daemon
// itself reads none of them.
#include "common/ipc_names.h"
#include "common/log_tags.h"
#include "common/package_info.h"
