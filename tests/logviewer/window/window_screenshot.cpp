// Shows the log viewer's window on a real X display (CI runs it under Xvfb) over a generated log
// file, opens the antivirus events tab and the Advanced Filter dock, and saves a screenshot of the
// whole screen for people to look at. Usage: window_screenshot OUTPUT.png
#include <stdio.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "log_db_generator.h"
#include "logviewer/window/main_window.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: window_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    TempDir dir;
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvel"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path()));

    logdbgen::Options options;
    options.path = dir.file("vexlogs.sdb");
    options.rows = 5000;
    // Records up to today, so that the calendars mark days around the current month.
    options.spanSeconds = 120 * 86400;
    options.firstLogDate = QDateTime::currentSecsSinceEpoch() - options.spanSeconds;
    logdbgen::generate(options);

    CMainWindow window;
    if (!window.attachLogFile(QString::fromStdString(options.path))) {
        fprintf(stderr, "window_screenshot: cannot open the generated log file\n");
        return 1;
    }
    window.show();
    window.openDefaultTable(LOG_TABLE_AV_EVENTS);
    window.loadDataEventsToCalendar();
    window.updateStatusBar();
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QLatin1String("&Advanced Filter")) {
            action->trigger();
        }
    }

    int status = 1;
    QTimer::singleShot(1500, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        QDir().mkpath(QFileInfo(output).absolutePath());
        status = !shot.isNull() && shot.save(output, "PNG") ? 0 : 1;
        printf("window_screenshot: %s\n", qPrintable(output));
        window.close();
        app.quit();
    });
    app.exec();
    return status;
}
