// DeviceLogRecordConverer: the device control events tab.
#include <QCoreApplication>

#include "logviewer/converter_support.h"
#include "logviewer/record_converters.h"

namespace {
// Turns a device event record into a table row: beginRow starts it from the shared column map,
// then the name, the identifier and the decoded state bits are appended as text.
const char* const kContext = "CDeviceEventModel";
}  // namespace

ColumnMap* DeviceLogRecordConverer::getColumnMap() {
    static const CDbTableDef* dbColumns = CLogDeviceEvent::GetTableDef();
    // Built on the first call only; dbColumns must come before it, as this initializer reads it.
    static ColumnMap result =
        logviewer::makeColumnMap(dbColumns, kContext, {"Id", "Date", "Name", "Identifier", "State"});
    return &result;
}

TableRow DeviceLogRecordConverer::convertRecord(const CLogDeviceEvent& record) {
    using namespace logviewer;
    TableRow row = beginRow(record, *getColumnMap());
    // Cells follow the order of the last three titles: Name, Identifier, State.
    row.cells.push_back(displayCell(recordText(record.m_name)));
    row.cells.push_back(displayCell(recordText(record.m_identifier)));
    row.cells.push_back(displayCell(stateToString(record.m_state)));
    return row;
}

QString DeviceLogRecordConverer::stateToString(int state) {
    // The allowed test comes first: a state with both bits shows as allowed.
    if ((state & 0x0A) == 0x0A) {
        return QCoreApplication::translate(kContext, "Connected/Allowed", nullptr, -1);
    }
    // Both tests need bit 0x08: 0x0C gives blocked, 0x0E has already returned as allowed, and 0x08
    // alone falls through to the empty string.
    if ((state & 0x0C) == 0x0C) {
        return QCoreApplication::translate(kContext, "Connected/Blocked", nullptr, -1);
    }
    if (state & 0x10) {
        return QCoreApplication::translate(kContext, "Disconnected", nullptr, -1);
    }
    return QString();
}
