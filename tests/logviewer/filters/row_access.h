// Reaching the editors of a condition row by their form names, as a user reaches them on screen.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

template <class Child>
Child* part(const QWidget& row, const char* name) {
    Child* child = row.findChild<Child*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no " << name;
    return child;
}

// The title label: "m_lTitle" on the value rows and the object checklist, "label" on the form checklists.
inline QString titleOf(const QWidget& row) {
    QLabel* title = row.findChild<QLabel*>(QStringLiteral("m_lTitle"));
    return (title != nullptr ? title : part<QLabel>(row, "label"))->text();
}
