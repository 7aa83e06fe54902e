// The configuration object checklist row and the table of its boxes.
#include "config_object_setting_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "checklist.h"

namespace {

// Builds a wide checklist from one table, kObjectBoxes, instead of a Designer form. setupLayout
// makes a checkbox for each entry and stores it in m_boxes at the entry's index; retranslate then
// sets the texts, and setupConnections hands the widgets to connectChecklist. The shared index is
// what later lets terms() pair a box with its code, so table and vector must keep the same length
// and order. The constructor runs the three steps once, in that order, since the later ones use
// what the first creates.
constexpr int kNoCode = -1;
// Pixels reserved for one grid column. The table fills 65 columns, so the grid needs at least 65 *
// 650 = 42250 pixels before spacing and margins, against an initial row width of 893; that is why
// the boxes sit in a scroll area.
constexpr int kBoxWidth = 650;

// One checkbox as plain data. The position in the table fixes the term order, while row and column
// fix only where the box appears. The two agree because entry i sits at row i % 2, column i / 2:
// entry 49, m_cbAntivirusManualScanRootkit, is at row 1, column 24. An entry appended at index 129
// would go to row 1, column 64.
struct ObjectBox {
    const char* objectName;
    // Holds the source text: QT_TRANSLATE_NOOP only marks the literal for extraction, and
    // retranslate looks it up at run time. The context named in the macro has to stay the one tr()
    // uses in this class, or the lookup finds nothing and the source text is shown.
    const char* label;  // translated in the row's context
    // Independent of the table index: entry 19 has code 20 and entry 20 has code 19. Since 0 is a
    // real code, that of m_cbFirewallMode, a missing code needs a negative marker. The number is
    // cast to enLogObjectType unchecked, so it must be the value meant in that enum.
    int code;           // kNoCode: the box adds no term
    // Must be 0 or 1. setupLayout makes just those two passes, so an entry with another row would
    // get no checkbox and leave a null pointer in m_boxes, which retranslate dereferences.
    int row;
    // Counts from 0. Give each box its own cell: QGridLayout accepts a second widget in an
    // occupied cell and the two then overlap.
    int column;
};

// In term order. Five boxes stand for objects that have no code of their own, so they add no term.
const ObjectBox kObjectBoxes[] = {
    {"m_cbFirewallMode", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Mode"), 0, 0, 0},
    {"m_cbFirewallAutoRules",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Auto Rules For Safe Applications"), 1, 1, 0},
    {"m_cbFirewallAlertTimeout", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Alert Timeout"), 2, 0, 1},
    {"m_cbFirewallICSComputer", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: ICS Computer"), 3, 1, 1},
    {"m_cbFirewallTcpRequestAlert", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: TCP Request Alerts"), 4,
     0, 2},
    {"m_cbFirewallUDPRequestAlerts", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: UDP Request Alerts"), 5,
     1, 2},
    {"m_cbFirewallICMPRequestAlert", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: ICMP Request Alerts"),
     6, 0, 3},
    {"m_cbFirewallLoopbackAlerts", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Loopback Alerts"), 7, 1,
     3},
    {"m_cbFirewallProtectARP", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Protect ARP"), 8, 0, 4},
    {"m_cbFirewallBlockARP", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Block ARP"), 9, 1, 4},
    {"m_cbFirewallBlockFragmentedPackets",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Block Fragmented Packets"), 10, 0, 5},
    {"m_cbFirewallAnalyzeProtocol", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Analyze Protocol"), 11,
     1, 5},
    {"m_cbFirewallMonitorNonTCPIPProtocols",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Monitor Non TCP/IP protocols"), 12, 0, 6},
    {"m_cbVorpaneMode", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Mode"), 13, 1, 6},
    {"m_cbVorpaneUseTrustedVendors", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Use Trusted Vendors"),
     14, 0, 7},
    {"m_cbVorpaneAutoRules",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Auto Rules For Safe Applications"), 15, 1, 7},
    {"m_cbVorpaneAlertTimeout", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Alert Timeout"), 16, 0, 8},
    {"m_cbVorpaneImageExecutionControlMode",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Image Execution Control Mode"), 17, 1, 8},
    {"m_cbVorpaneCheckBufferOverflow",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Check Buffer Overflow"), 18, 0, 9},
    {"m_cbBlockAllRequests",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Block all unknown requests if the application is closed"), 20, 1,
     9},
    {"m_cbVorpaneHeuristic",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget",
                       "Vorpane+: Do heuristic command-line analysis for certain applications"),
     19, 0, 10},
    {"m_cbVorpaneMonitorMemoryAccess",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Memory Access"), 23, 1, 10},
    {"m_cbVorpaneMonitorWinHooks", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Win Hooks"), 24,
     0, 11},
    {"m_cbVorpaneMonitorDriverInstall",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Driver Install"), 25, 1, 11},
    {"m_cbVorpaneMonitorProcessTerminations",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Process Terminations"), 26, 0, 12},
    {"m_cbVorpaneMonitorWindowMessages",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Window Messages"), 27, 1, 12},
    {"m_cbVorpaneMonitorDNSRPC", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor DNS RPC"), 28, 0,
     13},
    {"m_cbVorpaneMonitorProtectedCOMInterfaces",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Protected COM Interfaces"), 29, 1, 13},
    {"m_cbVorpaneMonitorProtectedRegistryKeys",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Protected Registry Keys"), 30, 0, 14},
    {"m_cbVorpaneMonitorProtectedFiles",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Protected Files"), 31, 1, 14},
    {"m_cbVorpaneMonitorDirectMemoryAccess",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Direct Memory Access"), 32, 0, 15},
    {"m_cbVorpaneMonitorDirectMonitorAccess",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Direct Monitor Access"), 33, 1, 15},
    {"m_cbVorpaneMonitorDirectDiskAccess",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Direct Disk Access"), 34, 0, 16},
    {"m_cbVorpaneMonitorDirectKeyboardAccess",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Monitor Direct Keyboard Access"), 35, 1, 16},
    {"m_cbAntivirusMode", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Mode"), 36, 0, 17},
    {"m_cbAntivirusAlertTimeout", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Alert Timeout"), 37, 1,
     17},
    {"m_cbAntivirusRealtimeShowAlerts",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Show Alerts"), 38, 0, 18},
    {"m_cbAntivirusRealtimeScanMemory",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Scan Memory"), 39, 1, 18},
    {"m_cbAntivirusRealtimeAutoUpdate",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Auto Update"), 40, 0, 19},
    {"m_cbAntivirusRealtimeAutoQuarantine",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Auto Quarantine"), 41, 1, 19},
    {"m_cbAntivirusRealtimeHeuristicsLevel",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Heuristics Level"), 42, 0, 20},
    {"m_cbAntivirusRealtimeSizeLimit",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Size Limit"), 43, 1, 20},
    {"m_cbAntivirusRealtimeTimeLimit",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Real-Time Time Limit"), 44, 0, 21},
    {"m_cbAntivirusManualScanArchives",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Scan Archives"), 45, 1, 21},
    {"m_cbAntivirusManualScanMemory", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Scan Memory"),
     46, 0, 22},
    {"m_cbAntivirusManualAutoUpdate", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Auto Update"),
     47, 1, 22},
    {"m_cbAntivirusManualHeuristicsLevel",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Heuristics Level"), 48, 0, 23},
    {"m_cbAntivirusManualSizeLimit", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Size Limit"),
     49, 1, 23},
    {"m_cbAntivirusManualScanCloud", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Scan Cloud"),
     50, 0, 24},
    {"m_cbAntivirusManualScanRootkit",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Scan Rootkit"), kNoCode, 1, 24},
    {"m_cbAntivirusScheduledScanArchives",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Scan Archives"), 54, 0, 25},
    {"m_cbAntivirusScheduledScanMemory",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Scan Memory"), 55, 1, 25},
    {"m_cbAntivirusScheduledAutoUpdate",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Auto Update"), 56, 0, 26},
    {"m_cbAntivirusScheduledAutoQuarantine",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Auto Quarantine"), 58, 1, 26},
    {"m_cbAntivirusScheduledHeuristicsLevel",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Heuristics Level"), 60, 0, 27},
    {"m_cbAntivirusScheduledSizeLimit",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Size Limit"), 61, 1, 27},
    {"m_cbAntivirusScheduledScanCloud",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Scan Cloud"), 59, 0, 28},
    {"m_cbAntivirusScheduledScanRootkit",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Scan Rootkit"), kNoCode, 1, 28},
    {"m_cbSandboxMode", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Mode"), 67, 0, 29},
    {"m_cbSandboxFilesVirtualization", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Files Virtualization"),
     68, 1, 29},
    {"m_cbSandboxRegistryVirtualization",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Registry Virtualization"), 69, 0, 30},
    {"m_cbSandboxAutomatically", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Sandbox Automatically"), 70,
     1, 30},
    {"m_cbSandboxDetectInstallersAutomatically",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Detect Installers Automatically"), 71, 0, 31},
    {"m_cbSandboxSubmitAutomatically", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Submit Automatically"),
     73, 1, 31},
    {"m_cbSandboxTrustAutomatically", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Trust Automatically"),
     74, 0, 32},
    {"m_cbSandboxIndicator", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Indicator"), 75, 1, 32},
    {"m_cbSandboxShowAlerts", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Show Alerts"), 197, 0, 33},
    {"m_cbSandboxEnableAlertsAnimation",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Enable alerts animation"), 198, 1, 33},
    {"m_cbSandboxAlertTimeout", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Alert Timeout"), 199, 0, 34},
    {"m_cbSandboxAutomaticallyScanInCloud",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Automatically Scan in cloud"), 76, 1, 34},
    {"m_cbFilesGroup", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Files Group"), 135, 0, 35},
    {"m_cbRegistryKeysGroup", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Registry Keys Group"), 136, 1, 35},
    {"m_cbCOMInterfacesGroup", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "COM Interfaces Group"), 137, 0, 36},
    {"m_cbFirewallPredefinedPolicy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Predefined Policy"), 138,
     1, 36},
    {"m_cbFirewallApplicationPolicy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Application Policy"),
     139, 0, 37},
    {"m_cbFirewallGlobalPolicy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Global Policy"), 140, 1, 37},
    {"m_cbFirewallNetworkZone", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Network Zone"), 141, 0, 38},
    {"m_cbFirewallPortSet", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Port Set"), 142, 1, 38},
    {"m_cbFirewallBlockedZone", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall Blocked Zone"), 143, 0, 39},
    {"m_cbVorpanePredefinedPolicy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Predefined Policy"), 147,
     1, 39},
    {"m_cbVorpaneApplicationPolicy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Application Policy"),
     148, 0, 40},
    {"m_cbVorpaneProtectedFile", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Protected File"), 149, 1,
     40},
    {"m_cbVorpaneProtectedRegistryKey",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Protected Registry Key"), 150, 0, 41},
    {"m_cbVorpaneProtectedCOMInterface",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Protected COM Interface"), 151, 1, 41},
    {"m_cbVorpaneBlockedFile", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Blocked File"), 152, 0, 42},
    {"m_cbVorpaneImageExecutionControlObject",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Image Execution Control Object"), 154, 1, 42},
    {"m_cbBOExclusion", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "BO Exclusion"), 155, 0, 43},
    {"m_cbAntivirusProfile", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus Profile"), 156, 1, 43},
    {"m_cbAntivirusSchedule", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus Schedule"), 157, 0, 44},
    {"m_cbAntivirusExclusion", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus Exclusion"), 158, 1, 44},
    {"m_cbVorpaneTrustedVendor", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Trusted Vendor"), 159, 0,
     45},
    {"m_cbVorpaneTrustedFile", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Trusted File"), 160, 1, 45},
    {"m_cbSandboxedApplication", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandboxed Application"), 161, 0, 46},
    {"m_cbFirewallDisableLogging", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Disable Logging"), 168, 1,
     46},
    {"m_cbVorpaneDisableLogging", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Disable Logging"), 170, 0,
     47},
    {"m_cbAntivirusDisableLogging", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Disable Logging"), 169,
     1, 47},
    {"m_cbFirewallAlertFrequency", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Alert frequency"), 171, 0,
     48},
    {"m_cbActiveConfigurationIndex", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Active configuration index"), 172,
     1, 48},
    {"m_cbFirewallAutoDetectNetworks",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Auto detect networks"), 174, 0, 49},
    {"m_cbPasswordProtection", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Password protection"), 175, 1, 49},
    {"m_cbFirewallSuppressAlert",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Suppress Alert when password protected"), 176, 0, 50},
    {"m_cbAntivirusSuppress",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Suppress Alert when password protected"), 177, 1, 50},
    {"m_cbVorpaneSuppressAlert",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Suppress Alert when password protected"), 178, 0, 51},
    {"m_cbShowBalloonMessages", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Show balloon messages"), 179, 1, 51},
    {"m_cbAutoCheckUpdates", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Auto check updates"), 180, 0, 52},
    {"m_cbEnableTarvelMessageCenter", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Enable Tarvel Message Center"),
     181, 1, 52},
    {"m_cbShowTekkumoOffer", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Show Tekkumo Offer Dialog"), kNoCode, 0,
     53},
    {"m_cbUseProxy", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Use proxy"), 182, 1, 53},
    {"m_cbProxyAuthentication", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Proxy authentication"), 183, 0, 54},
    {"m_cbProxyServer", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Proxy server"), 184, 1, 54},
    {"m_cbProxyPort", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Proxy port"), 185, 0, 55},
    {"m_cbProxyLogin", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Proxy login"), 186, 1, 55},
    {"m_cbProxyPassword", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Proxy password"), 187, 0, 56},
    {"m_cbTrafficAnimation", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Traffic animation"), 188, 1, 56},
    {"m_cbGuiLanguage", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "GUI Language"), 189, 0, 57},
    {"m_cbGuiTheme", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "GUI theme"), 190, 1, 57},
    {"m_cbPassword", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Password"), 191, 0, 58},
    {"m_cbMurivel", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Murivel"), 192, 1, 58},
    {"m_cbUpdatesHost", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Updates host"), 193, 0, 59},
    {"m_cbLogFileSizeLimit", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Log file size limit"), 194, 1, 59},
    {"m_cbLogOverflowHandling", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Log overflow handling"), 195, 0, 60},
    {"m_cbLogBackupFolder", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Log backup folder"), 196, 1, 60},
    {"m_cbVorpaneUnrecognizedFile", QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+ Unrecognized File"), 200,
     0, 61},
    {"m_cbVorpaneImageExecutionBlockAllApp",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Image Execution Block All Applications"), 201, 1, 61},
    {"m_cbSandboxTreatUnrecognizedFiles",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Sandbox: Treat as unrecognized files"), 202, 0, 62},
    {"m_cbAntivirusManualSubmitFiles",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Manual Submit Files"), 53, 1, 62},
    {"m_cbAntivirusSchedulesSubmitFiles",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Antivirus: Scheduled Submit Files"), 63, 0, 63},
    {"m_cbVorpaneEnableAdaptiveMode",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Vorpane+: Enable adaptive mode under low system resources"),
     kNoCode, 1, 63},
    {"m_cbFirewallEnableIPV6Filtering",
     QT_TRANSLATE_NOOP("CConfigObjectSettingWidget", "Firewall: Enable IPv6 filtering"), kNoCode, 0, 64},
};

}  // namespace

CConfigObjectSettingWidget::CConfigObjectSettingWidget(QWidget* parent) : QWidget(parent) {
    // Before this call the widget pointers are null and m_boxes is empty.
    setupLayout();
    retranslate();
    // Comes last, so signals sent while the row is being filled, such as the index change caused
    // by the first addItem, happen before the row's connections exist.
    setupConnections();
}

// Nothing is deleted by hand: the widgets and layouts hang below this widget in Qt's parent tree
// and go with it. m_boxes holds plain pointers and owns none of the boxes.
CConfigObjectSettingWidget::~CConfigObjectSettingWidget() = default;

// Lays the row out in four parts, placed left to right in the order they are added to
// horizontalLayout_4: title, operator, boxes, remove button. Each part ends in a vertically
// expanding spacer, which takes the spare height and keeps the part's control at the top. Title,
// box and button texts are left to retranslate; the operator's items get theirs here.
void CConfigObjectSettingWidget::setupLayout() {
    // A name that is already set is kept. The constructor calls this on a new widget whose name is
    // still empty, so there the class name is applied; a caller can replace it afterwards.
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("CConfigObjectSettingWidget"));
    }
    // Only a starting size: once the row is placed in a parent's layout, that layout decides its
    // geometry.
    resize(893, 124);

    // Passing this installs the layout on the row. The part layouts below are created without a
    // parent and become its children through addLayout.
    horizontalLayout_4 = new QHBoxLayout(this);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_lTitle = new QLabel(this);
    m_lTitle->setObjectName(QStringLiteral("m_lTitle"));
    verticalLayout->addWidget(m_lTitle);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4->addLayout(verticalLayout);
    // Separates the title from the operator. It expands sideways, as does the group box of
    // checkboxes, so both can take up extra width when the row grows.
    horizontalLayout_4->addItem(new QSpacerItem(280, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    m_cbbAction = new QComboBox(this);
    m_cbbAction->setObjectName(QStringLiteral("m_cbbAction"));
    // The first item added to an empty combo box becomes the current one, so a new row starts as
    // "Equal". operatorIsEqual compares against this same translated string, so the two texts must
    // be changed together.
    m_cbbAction->addItem(tr("Equal"));
    m_cbbAction->addItem(tr("Not Equal"));
    verticalLayout_2->addWidget(m_cbbAction);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4->addLayout(verticalLayout_2);

    // Shared by the group box, the scroll area and its contents: they take extra width but claim
    // no extra height, which leaves the spare height to the spacer below them.
    const QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
    verticalLayout_5 = new QVBoxLayout();
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setSizePolicy(wide);
    groupBox->setAutoFillBackground(false);
    // A style sheet without a selector also applies to child widgets, so the scroll area and the
    // checkboxes inside get the white background too.
    groupBox->setStyleSheet(QStringLiteral("background-color: white"));
    groupBox->setTitle(QString());
    groupBox->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    horizontalLayout_3 = new QHBoxLayout(groupBox);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(3, 1, 6, 1);
    scrollArea = new QScrollArea(groupBox);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setSizePolicy(wide);
    // Lets the contents grow with the view but not shrink below their minimum size. The column
    // minimums set in setLayoutCheckBox therefore keep the contents wider than the view and
    // produce the horizontal scroll bar, instead of squeezing the boxes.
    scrollArea->setWidgetResizable(true);
    // Has no parent yet; the scroll area takes ownership in setWidget below.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setSizePolicy(wide);
    horizontalLayout = new QGridLayout(scrollAreaWidgetContents);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    // Created in grid order (row 0, then row 1), kept in term order.
    m_boxes.assign(std::size(kObjectBoxes), nullptr);
    // Creation order is also the default tab order, so the keyboard moves along the whole of row 0
    // before it enters row 1. With one pass over the table, focus would jump between the rows at
    // each step. Here entry 0 is followed by entry 2, and entry 1 is made only in the second pass.
    for (int row : {0, 1}) {
        // Scans the full table in both passes, because i has to be the table index and not a count
        // of the boxes made so far.
        for (size_t i = 0; i < std::size(kObjectBoxes); ++i) {
            if (kObjectBoxes[i].row != row) {
                continue;
            }
            auto* box = new QCheckBox(scrollAreaWidgetContents);
            box->setObjectName(QLatin1String(kObjectBoxes[i].objectName));
            setLayoutCheckBox(box, horizontalLayout, kObjectBoxes[i].row, kObjectBoxes[i].column);
            // Stored by index, not appended: appending would leave m_boxes in creation order, with
            // entry 2 in slot 1, and labels and codes would be matched to the wrong boxes.
            m_boxes[i] = box;
        }
    }

    // Done after the contents have their layout and boxes, because a layout added to the contents
    // after setWidget would leave them unseen.
    scrollArea->setWidget(scrollAreaWidgetContents);
    horizontalLayout_3->addWidget(scrollArea);
    verticalLayout_5->addWidget(groupBox);
    // The group box prefers its own height, so this expanding spacer takes what is left and holds
    // the boxes at the top of the row.
    verticalLayout_5->addItem(new QSpacerItem(0, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4->addLayout(verticalLayout_5);

    verticalLayout_4 = new QVBoxLayout();
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    m_tbRemove = new QToolButton(this);
    m_tbRemove->setObjectName(QStringLiteral("m_tbRemove"));
    m_tbRemove->setAutoFillBackground(false);
    m_tbRemove->setToolButtonStyle(Qt::ToolButtonTextOnly);
    verticalLayout_4->addWidget(m_tbRemove);
    verticalLayout_4->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4->addLayout(verticalLayout_4);
}

// Places one box in the grid and reserves its column's width. The grid takes over the box's
// position, and the box becomes or stays a child of the widget the grid is installed on.
void CConfigObjectSettingWidget::setLayoutCheckBox(QCheckBox* box, QGridLayout* layout, int row, int column) {
    // Changes only the width and keeps the rest of the rectangle. It is provisional: when the grid
    // is activated it sets the geometry again from the size hint and policy.
    QRect geometry = box->geometry();
    geometry.setWidth(kBoxWidth);
    box->setGeometry(geometry);
    // Fixed in both directions holds the box at its size hint, so a short label does not stretch
    // its box over the reserved column width.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(box, row, column);
    // Makes the columns equally spaced whatever the label lengths. A column with two boxes gets
    // the same value twice, which changes nothing; column 64 has one box and gets it once.
    layout->setColumnMinimumWidth(column, kBoxWidth);
}

// Fills in the texts that setupLayout left out. It can be called again without adding widgets, but
// it doesn't touch the operator's items, which were translated when they were added.
void CConfigObjectSettingWidget::retranslate() {
    m_lTitle->setText(tr("Object"));
    // Runs over m_boxes and reads the table at the same index, which works because setupLayout
    // sized the vector from the table. Each pointer must be non-null by now.
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // The argument is a variable, which the extraction tool can't read; the QT_TRANSLATE_NOOP
        // marks in the table are what put these texts into the translation files.
        m_boxes[i]->setText(tr(kObjectBoxes[i].label));
    }
    m_tbRemove->setText(tr("Remove"));
}

void CConfigObjectSettingWidget::setupConnections() {
    // Passes the whole of m_boxes rather than terms(), so the boxes without a code are handed over
    // as well. With terms() they would be left out: 124 of the 129 boxes would be passed.
    connectChecklist(this, m_cbbAction, QList<QCheckBox*>(m_boxes.begin(), m_boxes.end()), m_tbRemove);
}

// Builds a new list on each call, in table order, and leaves the check state to the caller. The
// pairs borrow the checkbox pointers and are valid only while this row exists. Before setupLayout
// has run the result is empty.
std::vector<ChecklistTerm<oldLogRecord::enLogObjectType>> CConfigObjectSettingWidget::terms() const {
    std::vector<ChecklistTerm<oldLogRecord::enLogObjectType>> terms;
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // Skipping an entry shifts the later terms, so a term's position is not its table index.
        // Entry 49 has no code, so entry 50, m_cbAntivirusScheduledScanArchives with code 54,
        // becomes the term at position 49. Read the code from the pair, never from the position.
        if (kObjectBoxes[i].code != kNoCode) {
            terms.push_back({m_boxes[i], static_cast<oldLogRecord::enLogObjectType>(kObjectBoxes[i].code)});
        }
    }
    return terms;
}

bool CConfigObjectSettingWidget::operatorIsEqual() const {
    // Depends on the text added in setupLayout, not on the item's position, so reordering the two
    // items would not change the result. Any text other than the translated "Equal" gives false.
    return m_cbbAction->currentText() == tr("Equal");
}
