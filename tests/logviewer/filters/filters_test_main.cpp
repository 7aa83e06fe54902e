// GoogleTest entry point of the filter tests: fixes the time zone (America/New_York, which has
// daylight saving) before anything reads the time, then runs under a QApplication.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>

int main(int argc, char** argv) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
