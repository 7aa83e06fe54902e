// Log database file and table names, as Qt strings (the log database and the log viewer).
#pragma once

#include <QString>

#include "package_info.h"

static const QString HRNLOGS_PATH = QString::fromUtf8((PackageInfo::g_installPath + "/db/vexlogs.sdb").c_str());

namespace LogDB {
static const QString g_sAlertsTable = QStringLiteral("Alerts");
static const QString g_sAvEventsTable = QStringLiteral("AvEvents");
static const QString g_sConfigChangesTable = QStringLiteral("ConfigChanges");
static const QString g_sEventsTable = QStringLiteral("Events");
static const QString g_sJobsTable = QStringLiteral("Jobs");
}  // namespace LogDB
