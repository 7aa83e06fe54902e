// Install path of the product and the paths derived from it. Internal linkage on purpose:
// every translation unit builds its own copies, so no constant depends on another file's
// static initialisation order.
#pragma once

#include <string>

#ifndef TARVEL_INSTALL_ROOT
#define TARVEL_INSTALL_ROOT "/opt/TARVEL/QVS"
#endif

namespace PackageInfo {
static const std::string g_installPath = TARVEL_INSTALL_ROOT;
}  // namespace PackageInfo

static const std::string QVS_PATH = PackageInfo::g_installPath;
static const std::string QVS_LOG_PATH = QVS_PATH + "/logs/";
static const std::string VEXDATADB_PATH = PackageInfo::g_installPath + "/db/vexdata.sdb";
