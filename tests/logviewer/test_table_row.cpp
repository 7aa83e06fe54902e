// The packed cells of a display row: every kind of value the converters write (and any other) reads
// back with its type, null-ness and value; map-like lookup, repeated roles, copies and moves.
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "logviewer/table_row.h"

namespace {

// Packs variants into the cells of a display row and checks that they read back unchanged. One
// table of named values goes through direct appending and through the builder, and a shared
// comparison looks at type, null-ness and value separately. The other tests cover the bits of a
// NaN, the map-like access to cells and roles, including what an absent column or role gives, and
// the independence of copied and moved rows.
struct ValueCase {
    const char* name;
    QVariant value;
};

std::vector<ValueCase> valueCases() {
    QString loneHigh = QStringLiteral("a");
    // A high surrogate without its low half is not valid UTF-16, so a trip through UTF-8 would
    // replace it; the text has to come back unit for unit.
    loneHigh.append(QChar(0xD800));
    QString loneLow = QString(QChar(0xDC00)) + QStringLiteral("b");
    // The date rows set a 19-character date beside near misses: other separators, a letter, a 20th
    // character and a digit outside ASCII. A packing that takes one of these for a plain date
    // would change the text. The numbers sit at the limits of their types, and null, empty and
    // invalid values are separate cases.
    return {
        {"invalid", QVariant()},
        {"null text", QVariant(QString())},
        {"empty text", QVariant(QStringLiteral(""))},
        {"ascii text", QVariant(QStringLiteral("Delete"))},
        {"date text", QVariant(QStringLiteral("01/01/2024 00:00:00"))},
        {"date text, every digit", QVariant(QStringLiteral("12/31/1999 23:59:58"))},
        {"date text, other separators", QVariant(QStringLiteral("12-31-1999 23:59:58"))},
        {"date text, a letter for a digit", QVariant(QStringLiteral("12/31/1999 23:59:5x"))},
        {"date text, one character longer", QVariant(QStringLiteral("12/31/1999 23:59:581"))},
        {"date text, arabic-indic digits", QVariant(QString::fromUtf8("12/31/1999 23:59:5\xd9\xa8"))},
        {"latin-1 text", QVariant(QString::fromUtf8("caf\xc3\xa9"))},
        {"cyrillic, cjk and a surrogate pair", QVariant(QString::fromUtf8("\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb "
                                                                          "\xe6\x96\x87 \xf0\x9f\x98\x80"))},
        {"a zero character inside", QVariant(QString::fromUtf8("a\0b", 3))},
        {"lone high surrogate", QVariant(loneHigh)},
        {"lone low surrogate", QVariant(loneLow)},
        {"long text", QVariant(QString(5000, QChar('x')))},
        {"unsigned 0", QVariant(qulonglong{0})},
        {"unsigned id", QVariant(qulonglong{77})},
        {"unsigned max", QVariant(std::numeric_limits<qulonglong>::max())},
        {"signed min", QVariant(std::numeric_limits<qlonglong>::min())},
        {"signed -5", QVariant(qlonglong{-5})},
        {"int min", QVariant(INT_MIN)},
        {"int -1", QVariant(-1)},
        {"uint max", QVariant(UINT_MAX)},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"double", QVariant(-1.5e300)},
        {"blue", QVariant(QColor(Qt::blue))},
        {"translucent rgb", QVariant(QColor(1, 2, 3, 4))},
        {"hsv colour", QVariant(QColor::fromHsv(120, 10, 20))},
        {"invalid colour", QVariant(QColor())},
        {"date time", QVariant(QDateTime::fromMSecsSinceEpoch(1704067200000LL, Qt::UTC))},
        {"string list", QVariant(QStringList{QStringLiteral("a"), QString()})},
    };
}

// Compares the type before the value, because variants of different numeric types can compare
// equal: an int 5 returned for an unsigned 5 would pass on equality alone.
void expectSame(const QVariant& got, const QVariant& want, const char* name) {
    EXPECT_EQ(got.isValid(), want.isValid()) << name;
    EXPECT_EQ(got.userType(), want.userType()) << name;
    EXPECT_EQ(got.isNull(), want.isNull()) << name;
    EXPECT_EQ(got, want) << name;
    // A null and an empty QString compare equal, so null-ness is checked on the string itself; the
    // size shows whether text after a zero character was cut off.
    if (want.userType() == QMetaType::QString) {
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << name;
        EXPECT_EQ(got.toString().size(), want.toString().size()) << name;
    }
    // A colour given as HSV must stay HSV and not return as the matching RGB colour.
    if (want.userType() == QMetaType::QColor) {
        EXPECT_EQ(got.value<QColor>().spec(), want.value<QColor>().spec()) << name;
    }
}

TEST(TableRowCells, EveryValueKindReadsBackTheSameInEveryRole) {
    const std::vector<ValueCase> cases = valueCases();
    // Qt::UserRole is 256, so the last role is 556; a role number cut to one byte would come back
    // as another role.
    const int roles[] = {Qt::DisplayRole, Qt::DecorationRole, Qt::ForegroundRole, Qt::UserRole, Qt::UserRole + 300};
    TableRow row;
    row.id = 5;
    for (const ValueCase& c : cases) {
        // A fresh cell for each case, so column n holds case n and nothing from the one before.
        CellValues cell;
        for (int role : roles) {
            cell.append({role, c.value});
        }
        row.cells.push_back(cell);
    }
    ASSERT_EQ(row.cells.size(), cases.size());
    for (size_t column = 0; column < cases.size(); ++column) {
        const ValueCase& c = cases[column];
        // Even the invalid variant counts as a stored entry in each of the five roles, which keeps
        // it apart from a role that was never set.
        ASSERT_EQ(row.cells[column].size(), std::size(roles)) << c.name;
        for (int role : roles) {
            expectSame(row.cells.value(column, role), c.value, c.name);
            // Reads the same entry by a second route, through the cell instead of straight from
            // the row.
            expectSame(row.cells[column].at(role), c.value, c.name);
        }
        // value() answers an absent role with an invalid variant and does not throw.
        EXPECT_FALSE(row.cells.value(column, Qt::ToolTipRole).isValid()) << c.name;
    }
}

// Feeds the same cells to a builder and to plain appending; both must read back alike, and take()
// must leave the builder ready for a new row.
TEST(TableRowCells, ABuilderPacksTheSameCellsAndStartsOverEmpty) {
    const std::vector<ValueCase> cases = valueCases();
    TableCellsBuilder builder;
    TableCells appended;
    for (const ValueCase& c : cases) {
        builder.push_back({{Qt::DisplayRole, c.value}, {Qt::UserRole, c.value}});
        appended.push_back({{Qt::DisplayRole, c.value}, {Qt::UserRole, c.value}});
    }
    const TableCells built = builder.take();
    ASSERT_EQ(built.size(), cases.size());
    for (size_t column = 0; column < cases.size(); ++column) {
        for (int role : {Qt::DisplayRole, Qt::UserRole}) {
            expectSame(built.value(column, role), cases[column].value, cases[column].name);
            expectSame(appended.value(column, role), cases[column].value, cases[column].name);
        }
    }
    // Nothing was added since the last take(), so a cell here would be left over from the row
    // already handed out.
    EXPECT_TRUE(builder.take().empty());
    builder.push_back({{Qt::DisplayRole, QVariant(QStringList{QStringLiteral("next")})}});
    const TableCells next = builder.take();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.value(0, Qt::DisplayRole), QVariant(QStringList{QStringLiteral("next")}));
    // The last case is a string list too, so this shows that refilling the builder with another
    // list did not disturb the row it gave away earlier.
    EXPECT_EQ(built.value(cases.size() - 1, Qt::DisplayRole), cases.back().value);
}

TEST(TableRowCells, NotANumberKeepsItsBits) {
    // The argument asks for a payload in the NaN's low bits. A NaN is unequal even to itself, so
    // the bytes are compared instead of the values.
    const double nan = std::nan("7");
    TableRow row;
    row.cells.push_back({{Qt::DisplayRole, QVariant(nan)}});
    const double got = row.cells.value(0, Qt::DisplayRole).toDouble();
    EXPECT_EQ(std::memcmp(&got, &nan, sizeof(got)), 0);
}

TEST(TableRowCells, MapLikeLookupAndIteration) {
    TableRow row;
    row.cells.push_back({{Qt::DisplayRole, QStringLiteral("Related alert")},
                         {Qt::ForegroundRole, QColor(Qt::blue)},
                         {Qt::UserRole, qulonglong{42}},
                         {Qt::DisplayRole, QStringLiteral("repeated")}});  // the first value stays
    // A cell without roles still takes up column 1; dropping it would shift the map below into the
    // wrong column.
    row.cells.push_back(CellValues{});
    // A cell can also be filled from a map, whose order is unspecified, so the checks on it go by
    // role.
    std::unordered_map<int, QVariant> map{{Qt::DisplayRole, QVariant()}, {Qt::UserRole, qulonglong{0}}};
    row.cells.push_back(map);

    ASSERT_EQ(row.cells.size(), 3u);
    const TableCells::Cell link = row.cells[0];
    // Four entries went in, but the repeated display role adds none.
    EXPECT_EQ(link.size(), 3u);
    EXPECT_EQ(link.at(Qt::DisplayRole).toString(), QStringLiteral("Related alert"));
    EXPECT_EQ(link.find(Qt::UserRole)->second.toULongLong(), 42u);
    EXPECT_EQ(link.find(Qt::UserRole)->first, static_cast<int>(Qt::UserRole));
    EXPECT_EQ(link.count(Qt::ForegroundRole), 1u);
    EXPECT_EQ(link.count(Qt::ToolTipRole), 0u);
    EXPECT_TRUE(link.find(Qt::ToolTipRole) == link.end());
    // The three lookups differ for an absent role: find() gives end(), at() throws, and the index
    // operator gives an invalid variant without adding an entry.
    EXPECT_THROW(link.at(Qt::ToolTipRole), std::out_of_range);
    EXPECT_FALSE(link[Qt::ToolTipRole].isValid());
    // Collected in a set, so the check does not depend on the order in which the roles come.
    std::set<int> roles;
    for (const auto& entry : link) {
        roles.insert(entry.first);
    }
    EXPECT_EQ(roles, (std::set<int>{Qt::DisplayRole, Qt::ForegroundRole, Qt::UserRole}));

    EXPECT_TRUE(row.cells.at(1).empty());
    EXPECT_TRUE(row.cells[1].begin() == row.cells[1].end());
    EXPECT_EQ(row.cells[2].size(), 2u);
    // This role is present with an invalid value, so at() returns it instead of throwing.
    EXPECT_FALSE(row.cells[2].at(Qt::DisplayRole).isValid());
    EXPECT_EQ(row.cells[2].at(Qt::UserRole).userType(), QMetaType::ULongLong);

    size_t seen = 0;
    for (const auto& cell : row.cells) {
        // The walk includes the empty cell, giving the sizes 3, 0 and 2.
        EXPECT_EQ(cell.size(), seen == 0 ? 3u : seen == 1 ? 0u : 2u);
        ++seen;
    }
    EXPECT_EQ(seen, 3u);
    EXPECT_THROW(row.cells.at(3), std::out_of_range);
    // One column past the end, at() throws as above, while the index operator gives an empty cell
    // and value() an invalid variant.
    EXPECT_TRUE(row.cells[3].empty());
    EXPECT_FALSE(row.cells.value(3, Qt::DisplayRole).isValid());

    // The middle pair of braces is a cell without roles, so the user role lands in column 2.
    const TableRow listed{7, {{{Qt::DisplayRole, QStringLiteral("a")}}, {}, {{Qt::UserRole, 3}}}};
    ASSERT_EQ(listed.cells.size(), 3u);
    EXPECT_EQ(listed.cells.value(0, Qt::DisplayRole).toString(), QStringLiteral("a"));
    EXPECT_TRUE(listed.cells[1].empty());
    EXPECT_EQ(listed.cells.value(2, Qt::UserRole), QVariant(3));

    const TableRow empty;
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_TRUE(empty.cells.begin() == empty.cells.end());
    EXPECT_FALSE(empty.cells.value(0, Qt::DisplayRole).isValid());
    // Works on a row without any column: the two empty cells come from separate calls, and the
    // result of find() must still equal end().
    EXPECT_TRUE(empty.cells[0].find(Qt::DisplayRole) == empty.cells[0].end());
}

TEST(TableRowCells, CopiesAreIndependentAndMovesLeaveAnEmptyRow) {
    TableRow row;
    row.id = 9;
    row.cells.push_back({{Qt::DisplayRole, QStringLiteral("first")}});
    row.cells.push_back({{Qt::DisplayRole, QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))}});

    TableRow copy = row;
    // Added after the copy was taken; if the two shared storage, the copy would grow to three
    // cells as well.
    row.cells.push_back({{Qt::DisplayRole, QStringLiteral("only in the original")}});
    ASSERT_EQ(copy.cells.size(), 2u);
    EXPECT_EQ(copy.id, 9u);
    EXPECT_EQ(copy.cells.value(0, Qt::DisplayRole).toString(), QStringLiteral("first"));
    EXPECT_EQ(copy.cells.value(1, Qt::DisplayRole), QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));

    // Assigns over a row that already has two cells; they are replaced, not added to, which gives
    // 3 and not 5.
    copy = row;
    EXPECT_EQ(copy.cells.size(), 3u);
    copy = copy;  // a self-assignment keeps the row
    EXPECT_EQ(copy.cells.value(2, Qt::DisplayRole).toString(), QStringLiteral("only in the original"));

    const TableRow moved = std::move(row);
    EXPECT_EQ(moved.cells.size(), 3u);
    EXPECT_EQ(moved.cells.value(1, Qt::DisplayRole), QVariant(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)));
    EXPECT_TRUE(row.cells.empty());  // NOLINT: the moved-from row is empty, not broken
    // A row that was moved from can be filled again, and its columns start at 0.
    row.cells.push_back({{Qt::DisplayRole, 1}});
    EXPECT_EQ(row.cells.value(0, Qt::DisplayRole), QVariant(1));

    Page page{moved, copy};
    // Wrapping needs Page to be usable as a Qt metatype; the rows must come out of the variant
    // with their cells intact.
    const QVariant asVariant = QVariant::fromValue(page);
    const Page back = asVariant.value<Page>();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].cells.value(2, Qt::DisplayRole).toString(), QStringLiteral("only in the original"));
}

}  // namespace
