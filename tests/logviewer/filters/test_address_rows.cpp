// The address and port rows: the IPv4 validator's states, the address as an integer, what yields no
// condition, and the port comparisons; every condition runs on an integer column of a log table.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "filter_test_db.h"
#include "logviewer/filters/firewall_ip_setting_widget.h"
#include "logviewer/filters/ip4_validator.h"
#include "logviewer/filters/port_setting_widget.h"
#include "row_access.h"

namespace {

// Runs validate over a table of texts and expected states, covering complete addresses, prefixes
// that typing can still complete, and texts that no further typing can turn into an address.
TEST(IP4Validator, AcceptsAddressesLetsPartialOnesStandAndRefusesTheRest) {
    struct Case {
        const char* input;
        QValidator::State state;
    };
    const Case cases[] = {
        {"", QValidator::Acceptable},
        {"10.0.0.1", QValidator::Acceptable},
        {"255.255.255.255", QValidator::Acceptable},
        {"01.2.3.4", QValidator::Acceptable},
        {"10.0.0", QValidator::Intermediate},
        {"10..0.1", QValidator::Intermediate},
        {"10.0.0.", QValidator::Intermediate},
        {"192.168.", QValidator::Intermediate},
        {".", QValidator::Intermediate},
        {"10.0.0.256", QValidator::Invalid},
        {"10.0.0.1.5", QValidator::Invalid},
        {"a.b.c.d", QValidator::Invalid},
        {"1.2.3.-1", QValidator::Invalid},
        {"1.2.3.4.", QValidator::Invalid},
    };
    CIP4Validator validator;
    // validate takes the text and the cursor by reference and could rewrite both, so each case
    // also checks that they come back unchanged.
    for (const Case& c : cases) {
        QString input = c.input;
        int pos = input.size();
        EXPECT_EQ(validator.validate(input, pos), c.state) << c.input;
        EXPECT_EQ(input, QString(c.input));
        EXPECT_EQ(pos, input.size());
    }
}

// Stores one row for each address value, then checks both operators by their exact SQL text and by
// the row ids the condition selects.
TEST(AddressRow, ComparesTheColumnWithTheAddressAsAnInteger) {
    struct Case {
        const char* address;
        int64_t value;
    };
    const Case cases[] = {{"1.0.0.0", 1}, {"0.1.0.0", 256},       {"255.255.255.255", -1},
                          {"0.0.0.0", 0}, {"10.0.0.1", 16777226}, {"192.168.1.200", -939415360}};
    FilterTestDb db;
    // Keyed by value, so the addresses above must differ; a repeated one would overwrite the id of
    // the earlier row.
    std::map<int64_t, int64_t> idOf;
    for (const Case& c : cases) {
        idOf[c.value] = db.insert("Alerts", {{"Flags", c.value}});
    }
    // In SQL a comparison with NULL is neither true nor false, so this row must stay out of the
    // NOT form too. Its id is not kept because no expected set holds it.
    db.insert("Alerts", {{"Flags", nullptr}});

    CFirewallIPSettingWidget row;
    EXPECT_EQ(titleOf(row), "IP");
    auto* action = part<QComboBox>(row, "m_cbbAction");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        part<QLineEdit>(row, "m_leIP")->setText(c.address);
        action->setCurrentIndex(0);
        EXPECT_EQ(row.getFiltStr("Flags"), QString(" ( Flags = %1 ) ").arg(c.value));
        EXPECT_EQ(db.select("Alerts", row.getFiltStr("Flags")), std::set<int64_t>{idOf[c.value]});
        action->setCurrentIndex(1);
        EXPECT_EQ(row.getFiltStr("Flags"), QString(" NOT ( Flags = %1 ) ").arg(c.value));
        // The negated form must select every stored address but the chosen one.
        std::set<int64_t> others;
        for (const auto& [value, id] : idOf) {
            if (value != c.value) {
                others.insert(id);
            }
        }
        EXPECT_EQ(db.select("Alerts", row.getFiltStr("Flags")), others);
    }
}

// " (  ) " would be a syntax error, and comparing with an unset value a wrong filter.
TEST(AddressRow, TextThatIsNotAnAddressGivesNoCondition) {
    CFirewallIPSettingWidget row;
    auto* edit = part<QLineEdit>(row, "m_leIP");
    // For a blank field the row also reports that removing it needs no refresh, since it filtered
    // nothing.
    for (const char* text : {"", "   "}) {
        edit->setText(text);
        EXPECT_EQ(row.getFiltStr("Flags"), QString());
        EXPECT_FALSE(row.needRefreshWhenDeleted());
    }
    // Both operators are tried, because a NOT around a missing term would be as wrong as an empty
    // bracket.
    for (int action : {0, 1}) {
        part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(action);
        // Partial addresses, a leading zero and surrounding spaces all count as no address. The
        // last text begins with a full address but carries SQL after it, which must not reach the
        // condition.
        for (const char* text : {"192.168.", "10.0.0", "01.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4) OR (1=1"}) {
            edit->setText(text);
            EXPECT_EQ(row.getFiltStr("Flags"), QString()) << text;
        }
    }
}

TEST(AddressRow, TheIPv6ChoiceStillReadsIPv4AndEveryChangeSignals) {
    CFirewallIPSettingWidget row;
    QSignalSpy changed(&row, &CFirewallIPSettingWidget::sig_filtChanged);
    part<QLineEdit>(row, "m_leIP")->setText("0.1.0.0");
    part<QComboBox>(row, "m_cbbIPType")->setCurrentIndex(1);
    part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(1);
    // One signal each for the text, the type and the operator.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(part<QComboBox>(row, "m_cbbIPType")->currentText(), "IPv6");
    EXPECT_EQ(row.getFiltStr("Flags"), QString(" NOT ( Flags = 256 ) "));
    EXPECT_TRUE(row.needRefreshWhenDeleted());
    QSignalSpy removed(&row, &CFirewallIPSettingWidget::sig_remove);
    part<QPushButton>(row, "m_pbRemove")->click();
    ASSERT_EQ(removed.count(), 1);
    // The signal carries the row itself, which tells the receiver which row to remove.
    EXPECT_EQ(removed.at(0).at(0).value<QWidget*>(), &row);
}

TEST(PortRow, EachOperatorComparesWithTheNumberAndNothingElseGivesACondition) {
    FilterTestDb db;
    const int64_t p22 = db.insert("Alerts", {{"Answer", int64_t{22}}});
    const int64_t p80 = db.insert("Alerts", {{"Answer", int64_t{80}}});
    const int64_t p443 = db.insert("Alerts", {{"Answer", int64_t{443}}});
    // Belongs to no expected set, not even that of !=, because NULL compares as unknown.
    db.insert("Alerts", {{"Answer", nullptr}});
    struct Case {
        const char* op;
        std::set<int64_t> expected;
    };
    // Listed in the order of the operator box, since the loop below uses one index for both.
    const Case cases[] = {{"=", {p80}}, {">", {p443}},      {">=", {p80, p443}},
                          {"<", {p22}}, {"<=", {p22, p80}}, {"!=", {p22, p443}}};
    CPortSettingWidget row;
    EXPECT_EQ(titleOf(row), "Port");
    // Spaces around a port are ignored, so the condition holds a bare 80.
    part<QLineEdit>(row, "m_lePort")->setText(" 80 ");
    for (int index = 0; index < 6; ++index) {
        part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(index);
        const QString condition = row.getFiltStr("Answer");
        EXPECT_EQ(condition, QString(" ( Answer %1 80 ) ").arg(cases[index].op));
        EXPECT_EQ(db.select("Alerts", condition), cases[index].expected) << cases[index].op;
    }
    // Text that is not wholly a number gives nothing, even when it starts with digits, and neither
    // does 99999999999, which exceeds a 32-bit integer.
    for (const char* text : {"", "  ", "http", "8o", "80 OR 1=1", "99999999999"}) {
        part<QLineEdit>(row, "m_lePort")->setText(text);
        EXPECT_EQ(row.getFiltStr("Answer"), QString()) << text;
    }
}

TEST(PortRow, EveryEditAndOperatorChangeSignals) {
    CPortSettingWidget row;
    QSignalSpy changed(&row, &CPortSettingWidget::sig_filtChanged);
    part<QLineEdit>(row, "m_lePort")->setText("8");
    part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(3);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(row.needRefreshWhenDeleted());
    // A blank port filters nothing, so the row stops asking for a refresh.
    part<QLineEdit>(row, "m_lePort")->setText(" ");
    EXPECT_FALSE(row.needRefreshWhenDeleted());
}

}  // namespace
