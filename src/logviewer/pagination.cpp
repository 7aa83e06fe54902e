// IPagination: names, the removal report entry and its debug line.
#include "logviewer/pagination.h"

#include <QDebug>

IPagination::IPagination(const QString& dbName, const QString& tableName, QObject* parent)
    : QObject(parent), m_dbName(dbName), m_tableName(tableName) {}

IPagination::~IPagination() = default;

void IPagination::onRowsRemoved(QString dbName, QString tableName, uint64_t firstId, uint64_t lastId, uint64_t count) {
    // Both names must match, so a report for another table of the same database is dropped. The
    // three-argument overload is the virtual one, where CPagination turns the id range into row
    // positions for the model.
    if (dbName == m_dbName && tableName == m_tableName) {
        onRowsRemoved(firstId, lastId, count);
    }
}

void IPagination::traceRowsRemoved(uint64_t firstId, uint64_t lastId, uint64_t count) {
    qDebug().noquote() << QStringLiteral("onRowsRemoved %1 %2 %3").arg(firstId).arg(lastId).arg(count);
}
