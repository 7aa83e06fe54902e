// FilterRowKind: what a filter panel does with one condition row class. The row classes share no
// base, so a panel reaches each row through a Qt object cast to the class its field kind names.
#pragma once

#include <QString>
#include <QWidget>
#include <type_traits>
#include <utility>

struct FilterRowKind {
    QWidget* (*create)(QWidget* parent);
    void (*setTitle)(QWidget* row, const QString& title);  // null: the row always shows its form's title
    QString (*condition)(const QWidget* row, const QString& column);
    bool (*needRefreshWhenDeleted)(const QWidget* row);
};

namespace filter_rows {

template <class Row, class = void>
struct HasTitle : std::false_type {};
template <class Row>
struct HasTitle<Row, std::void_t<decltype(std::declval<Row&>().setTitle(QString()))>> : std::true_type {};

template <class Row>
constexpr auto titleSetter() {
    using Setter = void (*)(QWidget*, const QString&);
    if constexpr (HasTitle<Row>::value) {
        return Setter([](QWidget* row, const QString& title) { qobject_cast<Row*>(row)->setTitle(title); });
    } else {
        return Setter(nullptr);
    }
}

}  // namespace filter_rows

// The one FilterRowKind of the row class `Row`.
template <class Row>
const FilterRowKind* filterRowKind() {
    static const FilterRowKind kind = {
        [](QWidget* parent) -> QWidget* { return new Row(parent); },
        filter_rows::titleSetter<Row>(),
        [](const QWidget* row, const QString& column) {
            const Row* typed = qobject_cast<const Row*>(row);
            return typed != nullptr ? typed->getFiltStr(column) : QString();
        },
        [](const QWidget* row) {
            const Row* typed = qobject_cast<const Row*>(row);
            return typed != nullptr && typed->needRefreshWhenDeleted();
        },
    };
    return &kind;
}
