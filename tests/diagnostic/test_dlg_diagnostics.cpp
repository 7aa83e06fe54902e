// The dialog's run from start to end on the offscreen platform, over a staged installation at the
// real install path (private mount and pid namespaces), with the boxes and the file dialog
// answered by a script: each row of the table is one path through the dialog's states.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>
#include <deque>
#include <functional>
#include <optional>

#include "agent_support.h"
#include "diag_test_support.h"
#include "diagnostic/agent_processes.h"
#include "diagnostic/dlg_diagnostics.h"
#include "support/log_capture.h"

using namespace diagtest;
using Strings = std::vector<std::string>;

namespace {

const char* const kNoProblems = "The diagnostics utility did not find any problems with your installation.";
const char* const kFix =
    "The diagnostics utility has found some problems with your installation.\nWould you like to fix them?";
const char* const kReport = "Would you like to create a diagnostics report?";
const char* const kFixed = "The diagnostics utility has fixed all the problems.\nYou may need to restart your PC.";
const char* const kNotFixed =
    "The diagnostics utility could not fix some of the problems.\nWould you like to create a diagnostics report?";
// The run of spaces before the line break is part of the text that the box shows.
const char* const kRetry =
    "Failed to save the report to the specified path.                \nWould you like to try a different folder?";
const char* const kFileDialog = "<file dialog>";

// Answers the modal boxes and the file dialog as they come, in order, and records what it saw.
class ModalScript : public QObject {
public:
    // "Yes", "No", "Ok", "Cancel", or a path to save to.
    explicit ModalScript(std::deque<std::string> answers) : m_answers(std::move(answers)) {
        // A modal box blocks its caller in an event loop of its own. Timer events are still
        // delivered there, so polling can answer a box while the dialog's code waits for it.
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(5);
    }
    Strings seen;
    std::vector<QProgressBar*> barsAtBoxes;

private:
    std::string next() {
        // When the script runs out, the test is marked as failed but the box still gets an answer,
        // so that the run can go on to its end.
        if (m_answers.empty()) {
            ADD_FAILURE() << "an unexpected modal window";
            return "No";
        }
        std::string answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void poll() {
        // DlgDiagnostics is modal too, so the active modal widget may be the dialog under test;
        // the casts let it through without an answer.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
            seen.push_back(box->text().toStdString());
            EXPECT_EQ(box->windowTitle(), "TARVEL Guard - Suite");
            const std::string answer = next();
            // Any answer other than Yes or Ok picks the No button. A box without the chosen button
            // is closed by reject below, so that a wrong script fails the test instead of blocking
            // it.
            const auto button = answer == "Yes" ? QMessageBox::Yes : answer == "Ok" ? QMessageBox::Ok : QMessageBox::No;
            if (QAbstractButton* b = box->button(button)) {
                b->click();
            } else {
                ADD_FAILURE() << "no button " << answer << " on \"" << seen.back() << "\"";
                box->reject();
            }
        } else if (auto* files = qobject_cast<QFileDialog*>(modal); files != nullptr && files->isVisible()) {
            seen.push_back(kFileDialog);
            EXPECT_EQ(files->nameFilters(), QStringList({"*.xml"}));
            EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
            const std::string answer = next();
            if (answer == "Cancel") {
                files->reject();
            } else {
                // As a user would: go to the folder, then type the name.
                const QFileInfo target(QString::fromStdString(answer));
                files->setDirectory(target.absolutePath());
                files->selectFile(target.fileName());
                EXPECT_EQ(files->selectedFiles(), QStringList({target.absoluteFilePath()}));
                // QFileDialog declares accept as protected; through QDialog it is public, and the
                // virtual call still reaches the override in QFileDialog.
                static_cast<QDialog*>(files)->accept();
            }
        }
    }
    std::deque<std::string> m_answers;
    QTimer m_timer;
};

class DlgDiagnosticsRun : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ISOLATED();
        m_commands = std::make_unique<ServiceCommands>(Strings{"systemctl"});
        m_commands->startAgentOnStart();
        CDiagnostics tree;
        // This tree only supplies the list of files to stage. Its first child must be the
        // CDiagFiles item, as a failed cast would give a null pointer that is dereferenced here.
        stageInstall(rowsOf(*dynamic_cast<const CDiagFiles*>(tree.root().childItems()[0].get())));
        stageSettings();
        placeAgentBinary();
        m_agent = std::make_unique<RunningAgent>();
    }
    // gtest calls this after a skipped SetUp too, so the steps must cope with members that were
    // not set, and the install folder is cleared only under isolation.
    void TearDown() override {
        if (!m_mounted.empty()) {
            // The mount must go before m_out is destroyed, or its folder could not be removed.
            umount(m_mounted.c_str());
        }
        m_agent.reset();
        // A repair may have had a new agent started, which m_agent does not own.
        killStrayAgents();
        m_commands.reset();
        if (isolateSystemFolders()) {
            clearInstall();
        }
    }
    // Runs the dialog to its end with `answers`; returns the event loop's result. `whileRepairing`
    // acts once on the dialog as soon as it shows that the repair pass has begun.
    int run(std::deque<std::string> answers, bool closeAtOnce = false,
            std::function<void(DlgDiagnostics&)> whileRepairing = nullptr) {
        // Declared outside the block, so that it is polling before the dialog exists and its
        // record can be read once the dialog is gone.
        ModalScript script(std::move(answers));
        int result = -1;
        {
            DlgDiagnostics dialog;
            m_maximum = dialog.progressBar()->maximum();
            m_count = dialog.diagnostics().getCountItems();
            if (closeAtOnce) {
                dialog.close();
            }
            dialog.show();
            QTimer guard;
            guard.setSingleShot(true);
            // A run that hangs ends after 60 seconds with 99, which also fails the caller's
            // comparison with 0.
            QObject::connect(&guard, &QTimer::timeout, [] {
                ADD_FAILURE() << "the run did not end";
                QCoreApplication::exit(99);
            });
            guard.start(60000);
            QTimer repairWatch;
            QObject::connect(&repairWatch, &QTimer::timeout, [&] {
                if (dialog.statusLabel()->text() == "Repairing the files and service...") {
                    // Stopped before the action, so that further timeouts cannot repeat it, even
                    // if the action runs an event loop.
                    repairWatch.stop();
                    whileRepairing(dialog);
                }
            });
            if (whileRepairing) {
                repairWatch.start(5);
            }
            result = QApplication::exec();
            m_finalBar = dialog.progressBar()->value();
            m_visible = dialog.isVisible();
        }
        m_seen = script.seen;
        return result;
    }
    // A report path in a folder on a read-only file system.
    std::string unwritable() {
        const std::string folder = m_out.file("read-only");
        mkdir(folder.c_str(), 0755);
        // Permission bits would not stop a process with root's rights from writing, whereas a
        // read-only mount does.
        EXPECT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, nullptr), 0);
        m_mounted = folder;
        return folder + "/report.xml";
    }
    std::string m_mounted;
    std::unique_ptr<ServiceCommands> m_commands;
    std::unique_ptr<RunningAgent> m_agent;
    Strings m_seen;
    int m_maximum = 0, m_count = 0, m_finalBar = 0;
    bool m_visible = false;
    TempDir m_out;
};

const std::string& vex() {
    static const std::string path = install() + "/vexdiagnostic";  // an ordinary, non-critical row
    return path;
}

}  // namespace

TEST_F(DlgDiagnosticsRun, IntactInstallationShowsOnlyTheNoProblemsBox) {
    EXPECT_EQ(run({"Ok"}), 0);
    EXPECT_EQ(m_seen, Strings({kNoProblems}));
    EXPECT_EQ(m_maximum, m_count + 1);
    EXPECT_EQ(m_finalBar, m_maximum);  // more messages than the maximum: the bar stays full
    EXPECT_TRUE(m_commands->calls().empty());
}

TEST_F(DlgDiagnosticsRun, DecliningRepairAndReportEndsWithoutChangingAnything) {
    // Mode 0600 is the fault that the check finds here; seeing the same mode at the end shows that
    // nothing was repaired.
    chmod(vex().c_str(), 0600);
    EXPECT_EQ(run({"No", "No"}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kReport}));
    struct stat info;
    ::stat(vex().c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(DlgDiagnosticsRun, RepairWithoutCriticalFailureLeavesTheAgentAlone) {
    chmod(vex().c_str(), 0600);
    LogCapture log;
    EXPECT_EQ(run({"Yes", "Ok"}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kFixed}));
    EXPECT_TRUE(m_agent->alive());
    EXPECT_TRUE(log.matching("USE KILL").empty());
    EXPECT_TRUE(log.matching("Start tvlavd service").empty());
    EXPECT_TRUE(m_commands->calls().empty());
}

TEST_F(DlgDiagnosticsRun, CriticalRepairStopsTheAgentFirstAndStartsItBeforeTheSecondCheck) {
    // Settings that do not parse are a critical failure, which is what makes the repair stop the
    // agent.
    writeFile(install() + "/etc/TARVEL.xml", "<broken");
    LogCapture log;
    EXPECT_EQ(run({"Yes", "Ok"}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kFixed}));
    EXPECT_FALSE(m_agent->alive());  // stopped by the repair pass, then a new one started
    EXPECT_EQ(m_commands->calls(), Strings({"systemctl start tvlavd.service"}));
    const Strings texts = log.texts();
    const auto at = [&](const std::string& text) {
        // Gives the index of the first log text that starts with the given one, or the size of the
        // list if there is none. The last comparison below therefore proves that the start was
        // logged, and the chain before it that the other two were: a missing one would have the
        // largest index and break its comparison.
        return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(text, 0) == 0; }) -
               texts.begin();
    };
    EXPECT_LT(at("USE KILL"), at("Repair main settings"));
    EXPECT_LT(at("Repair main settings"), at("Start tvlavd service: 0"));
    EXPECT_LT(at("Start tvlavd service: 0"), static_cast<long>(texts.size()));
}

TEST_F(DlgDiagnosticsRun, UnfixedProblemsLeadToTheReportWithRetryAfterAFailedSave) {
    chmod(vex().c_str(), 0600);
    unlink((install() + "/repair/vexdiagnostic").c_str());
    unlink(vex().c_str());  // no copy to restore it from
    const std::string saved = m_out.file("report.xml");
    // The answers follow the path: repair, ask for a report, fail to save in the read-only folder,
    // agree to another one, save there. unwritable() mounts its folder while this list is built,
    // before the dialog exists.
    EXPECT_EQ(run({"Yes", "Yes", unwritable(), "Yes", saved}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kNotFixed, kFileDialog, kRetry, kFileDialog}));
    EXPECT_NE(readFile(saved).find("<HrnDiagReport"), std::string::npos);
    EXPECT_NE(readFile(saved).find("Status=\"Failed\""), std::string::npos);
}

TEST_F(DlgDiagnosticsRun, ReportEndsOnCancelOrOnNoToAnotherFolder) {
    chmod(vex().c_str(), 0600);
    EXPECT_EQ(run({"No", "Yes", "Cancel"}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kReport, kFileDialog}));
    // The first run repaired nothing, so the same problem is found again. run replaces m_seen, so
    // the second list starts empty.
    EXPECT_EQ(run({"No", "Yes", unwritable(), "No"}), 0);
    EXPECT_EQ(m_seen, Strings({kFix, kReport, kFileDialog, kRetry}));
}

TEST_F(DlgDiagnosticsRun, ClosingDuringThePassEndsTheRunWithoutAnyBox) {
    writeFile(install() + "/etc/TARVEL.xml", "<broken");
    // The window is closed before it is shown and before the event loop starts. With an empty
    // script any box would fail the test, and since no repair begins, the agent keeps running.
    EXPECT_EQ(run({}, true), 0);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_TRUE(m_agent->alive());
    EXPECT_TRUE(m_commands->calls().empty());
}

// The repair pass stopped the agent (a critical failure): neither Escape nor closing the window
// while it runs may end the program with the machine left unprotected.
TEST_F(DlgDiagnosticsRun, EscapeDuringARepairThatStoppedTheAgentIsIgnored) {
    writeFile(install() + "/etc/TARVEL.xml", "<broken");
    bool pressed = false;
    EXPECT_EQ(run({"Yes", "Ok"}, false,
                  [&pressed](DlgDiagnostics& dialog) {
                      // sendEvent delivers the key at once to the dialog itself, so it does not
                      // depend on which window has the focus.
                      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                      QCoreApplication::sendEvent(&dialog, &escape);
                      pressed = true;
                  }),
              0);
    // If the watch missed the repair text, the other checks would pass without a key press; this
    // flag rules that out.
    EXPECT_TRUE(pressed) << "Escape was pressed while the repair ran";
    EXPECT_EQ(m_seen, Strings({kFix, kFixed}));
    EXPECT_FALSE(m_agent->alive());
    EXPECT_EQ(m_commands->calls(), Strings({"systemctl start tvlavd.service"}));
    // m_agent is the process that the repair stopped; this looks for the one that was started in
    // its place.
    EXPECT_TRUE(diag::isAgentRunning(diag::agentBinaryPath("tvlagent")));
}

TEST_F(DlgDiagnosticsRun, ClosingDuringARepairThatStoppedTheAgentStartsItBeforeTheEnd) {
    writeFile(install() + "/etc/TARVEL.xml", "<broken");
    bool closed = false;
    EXPECT_EQ(run({"Yes"}, false,
                  [&closed](DlgDiagnostics& dialog) {
                      dialog.close();
                      closed = true;
                  }),
              0);
    EXPECT_TRUE(closed) << "the window was closed while the repair ran";
    // Unlike Escape, closing does end the run: no box follows the repair, yet the service is
    // started before the loop returns.
    EXPECT_EQ(m_seen, Strings({kFix}));
    EXPECT_FALSE(m_agent->alive());
    EXPECT_EQ(m_commands->calls(), Strings({"systemctl start tvlavd.service"}));
    EXPECT_TRUE(diag::isAgentRunning(diag::agentBinaryPath("tvlagent")));
}

TEST(DlgDiagnosticsLayout, WindowHasTheFixedWidthFlagsAndTexts) {
    DlgDiagnostics* dialog = nullptr;
    {
        // The window is laid out before its first pass; the pass itself does not matter here.
        dialog = new DlgDiagnostics();
    }
    // Set to close and minimise only; Qt adds the window type, title and system menu itself.
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog->width(), 500);
    EXPECT_EQ(dialog->windowTitle(), "Diagnostics");
    EXPECT_EQ(dialog->styleSheet(), "background-color: white");
    EXPECT_TRUE(dialog->isModal());
    bool found = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        found = found || label->text() ==
                             "Please wait while TARVEL Guard - Suite is verifying the integrity of the installation.";
    }
    EXPECT_TRUE(found);
    dialog->close();  // the pass still ends the loop, without a box
    EXPECT_EQ(QApplication::exec(), 0);
    // Deleted after the loop has ended, since the pass still works on the dialog inside it.
    delete dialog;
}

// Marks every text with the context it is looked up in.
class ContextMarkingTranslator : public QTranslator {
public:
    // With this a title comes out as "[QDialog] Diagnostics", so the context used for the lookup
    // can be read from the text.
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QStringLiteral("[%1] %2").arg(QLatin1String(context), QString::fromUtf8(source));
    }
};

TEST(DlgDiagnosticsLayout, TextsAreTranslatedInTheQDialogContextNotTheClasses) {
    ContextMarkingTranslator translator;
    // Installed before the dialog is built, because the texts are looked up during construction.
    QCoreApplication::installTranslator(&translator);
    auto* dialog = new DlgDiagnostics();
    EXPECT_EQ(dialog->windowTitle(), "[QDialog] Diagnostics");
    bool found = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        found = found || label->text().startsWith("[QDialog] Please wait while TARVEL Guard - Suite");
    }
    EXPECT_TRUE(found);
    QCoreApplication::removeTranslator(&translator);
    dialog->close();
    EXPECT_EQ(QApplication::exec(), 0);
    delete dialog;
}

int main(int argc, char** argv) {
    if (!enterPrivatePidNamespace(argc, argv)) {
        return 77;
    }
    // Built after the namespace is entered and before the first test, since the tests create
    // widgets; it lives until the last has run.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
