// Shared conversion steps of the record converters.
#include "logviewer/converter_support.h"

#include <time.h>

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace logviewer {
namespace {
thread_local int t_zoneKept = 0;  // ZoneKept scopes open on this thread
}  // namespace

ZoneKept::ZoneKept() {
    ++t_zoneKept;
}

ZoneKept::~ZoneKept() {
    --t_zoneKept;
}

// tzset reads the zone file on every call while TZ is unset, behind a process-wide lock: per row
// that costs more than the rest of the row. A changed TZ still takes effect at once, a changed
// zone file within a second.
void refreshTimeZone() {
    thread_local bool known = false;
    thread_local bool hadTz = false;
    thread_local std::string lastTz;
    thread_local std::chrono::steady_clock::time_point lastRefresh;
    if (t_zoneKept > 0) {
        return;
    }
    const char* tz = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    if (known && hadTz == (tz != nullptr) && (tz == nullptr || lastTz == tz) &&
        now - lastRefresh < std::chrono::seconds(1)) {
        return;
    }
    tzset();
    known = true;
    hadTz = tz != nullptr;
    lastTz = tz ? tz : "";
    lastRefresh = now;
}

ColumnMap makeColumnMap(const CDbTableDef* table, const char* context, std::initializer_list<const char*> headers) {
    std::vector<ColumnMap::ColumnEntry> entries;
    entries.reserve(headers.size());
    unsigned long field = 0;
    for (const char* header : headers) {
        const CDbFieldDef* def = table->GetFieldDef(field++);
        entries.push_back({def ? QString::fromLatin1(def->m_name) : QString(),
                           QCoreApplication::translate(context, header, nullptr, -1)});
    }
    return ColumnMap(entries);
}

int64_t secondsOf(const CDbRecord::time_point& time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 1000000000;
}

QString displayDate(const CDbRecord::time_point& time) {
    const auto seconds = static_cast<uint32_t>(static_cast<uint64_t>(secondsOf(time)) & 0xFFFFFFFFu);
    // The text QDateTime::setTime_t and toString("MM/dd/yyyy hh:mm:ss") give, at a tenth of their
    // cost: the date is on the path of every row. A changed TZ is picked up as Qt does.
    refreshTimeZone();
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) {
        QDateTime date;
        date.setTime_t(seconds);
        return date.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
    }
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text, n);
}

QString displayDateOrNone(const CDbRecord::time_point& time) {
    return static_cast<uint32_t>(secondsOf(time)) == 0 ? QStringLiteral("") : displayDate(time);
}

QString recordText(const std::string& bytes) {
    const size_t end = std::strlen(bytes.c_str());  // stops at the first zero byte
    return QString::fromUtf8(bytes.data(), static_cast<int>(end));
}

RowBuilder beginRow(const CDbRecordTimed& record) {
    RowBuilder row;
    row.id = record.m_id;
    row.cells.push_back(displayCell(QVariant(static_cast<qulonglong>(record.m_id))));
    row.cells.push_back(displayCell(displayDate(record.GetDateTime())));
    return row;
}

Cell relatedRecordCell(uint64_t relatedId, const char* context, const char* text) {
    if (relatedId != 0) {
        return Cell{{Qt::DisplayRole, QCoreApplication::translate(context, text, nullptr, -1)},
                    {Qt::ForegroundRole, QVariant(QColor(Qt::blue))},
                    {Qt::UserRole, QVariant(static_cast<qulonglong>(relatedId))}};
    }
    return Cell{{Qt::DisplayRole, QVariant()},
                {Qt::ForegroundRole, QVariant()},
                {Qt::UserRole, QVariant(static_cast<qulonglong>(0))}};
}

}  // namespace logviewer
