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

inline QString titleOf(const QWidget& row) {
    return part<QLabel>(row, "m_lTitle")->text();
}
