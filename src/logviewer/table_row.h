// The display row every page, converter and table model uses: a record id and, per model column, the
// values of the Qt item roles the converter chose for that cell, packed into one block per row.
#pragma once

#include <QMetaType>
#include <QVarLengthArray>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// The role values of one cell while its row is built, in the order given; a repeated role keeps its
// first value, as a map would.
using CellValues = QVarLengthArray<std::pair<int, QVariant>, 3>;

// The packed bytes of cells while a row is built.
using PackedCellBytes = QVarLengthArray<uint8_t, 512>;

// The cells of one row, in column order. A million rows stay in memory during a record search, so
// each row keeps all its cells in one heap block: per cell its roles, each with a kind tag and the
// value packed (texts as UTF-8, date texts as their digits, numbers as varints, colours as RGBA64); the rare value of
// any other type is kept aside as a QVariant. Values read back equal what was stored, type and null-ness too. Reading
// is map-like: cells[column].find(role), .at(role), .count(role) and iteration over (role, value) pairs, but values are
// decoded on each read and handed out by value.
class TableCells {
public:
    using Entry = std::pair<int, QVariant>;

    // What the iterators over a row's cells and over a cell's entries share: where they stand in
    // the block and how many items are left from there; the end has none left.
    template <typename Self, typename Value>
    class PackedIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Value;

        Self operator++(int) {
            Self old = static_cast<const Self&>(*this);
            ++static_cast<Self&>(*this);
            return old;
        }
        bool operator==(const Self& other) const { return m_left == other.PackedIterator::m_left; }
        bool operator!=(const Self& other) const { return !(*this == other); }

    protected:
        PackedIterator() = default;
        PackedIterator(const uint8_t* at, size_t left, const std::vector<QVariant>* others)
            : m_at(at), m_left(left), m_others(others) {}
        const uint8_t* m_at = nullptr;
        size_t m_left = 0;
        const std::vector<QVariant>* m_others = nullptr;
    };

    // A read-only view of one cell; valid while its row is alive and unchanged.
    class Cell {
    public:
        class const_iterator : public PackedIterator<const_iterator, Entry> {
        public:
            // Lets `it->second` work on a value decoded on the fly.
            struct Arrow {
                Entry entry;
                const Entry* operator->() const { return &entry; }
            };

            const_iterator() = default;
            Entry operator*() const;
            Arrow operator->() const { return Arrow{**this}; }
            const_iterator& operator++();

        private:
            friend class Cell;
            using PackedIterator::PackedIterator;
        };
        using iterator = const_iterator;

        const_iterator begin() const;
        const_iterator end() const { return const_iterator(); }
        size_t size() const;
        bool empty() const { return size() == 0; }
        const_iterator find(int role) const;
        size_t count(int role) const { return find(role) != end() ? 1 : 0; }
        // The role's value; throws std::out_of_range when the cell has no such role.
        QVariant at(int role) const;
        // The role's value, or an invalid QVariant when the cell has no such role.
        QVariant value(int role) const;
        QVariant operator[](int role) const { return value(role); }

    private:
        friend class TableCells;
        Cell(const uint8_t* at, const std::vector<QVariant>* others) : m_at(at), m_others(others) {}
        const uint8_t* m_at;  // the cell's entry count, then its entries
        const std::vector<QVariant>* m_others;
    };

    class const_iterator : public PackedIterator<const_iterator, Cell> {
    public:
        Cell operator*() const { return Cell(m_at, m_others); }
        const_iterator& operator++();

    private:
        friend class TableCells;
        using PackedIterator::PackedIterator;
    };
    using iterator = const_iterator;

    TableCells() = default;
    // The cells in column order, as a vector of them would be written: {{{Qt::DisplayRole, 1}}, ...}.
    TableCells(std::initializer_list<CellValues> cells);
    TableCells(const TableCells& other);
    TableCells(TableCells&& other) noexcept;
    TableCells& operator=(const TableCells& other);
    TableCells& operator=(TableCells&& other) noexcept;
    ~TableCells();

    // Appends the next column's cell. The block grows by each cell: a converter of many rows packs
    // them with TableCellsBuilder instead.
    void push_back(const CellValues& values);
    // Appends a cell given as any map of role to value (e.g. std::unordered_map<int, QVariant>).
    template <typename Map, typename = decltype(std::declval<const Map&>().begin()->second)>
    void push_back(const Map& values) {
        CellValues cell;
        for (const auto& entry : values) {
            cell.append(Entry(entry.first, entry.second));
        }
        push_back(cell);
    }

    size_t size() const;
    bool empty() const { return size() == 0; }
    // A column past the last reads as a cell without roles.
    Cell operator[](size_t column) const;
    // Throws std::out_of_range for a column past the last.
    Cell at(size_t column) const;
    const_iterator begin() const;
    const_iterator end() const { return const_iterator(nullptr, 0, nullptr); }

    // The value of `role` in `column`, or an invalid QVariant when the column or the role is absent.
    QVariant value(size_t column, int role) const;

private:
    friend class TableCellsBuilder;
    TableCells(const PackedCellBytes& cells, uint32_t count, std::unique_ptr<std::vector<QVariant>> others);
    const uint8_t* cellAt(size_t column) const;
    uint8_t* m_block = nullptr;                       // byte size and cell count, then the cells
    std::unique_ptr<std::vector<QVariant>> m_others;  // values of kinds the block does not pack
};

// Packs a row's cells as they are appended and hands them out in one block of the exact size, so
// that building a row leaves no freed pieces of its growth behind in the heap.
class TableCellsBuilder {
public:
    void push_back(const CellValues& values);
    // The cells appended so far; the builder starts over empty.
    TableCells take();

private:
    PackedCellBytes m_bytes;
    uint32_t m_count = 0;
    std::unique_ptr<std::vector<QVariant>> m_others;
};

struct TableRow {
    uint64_t id = 0;
    TableCells cells;
};

using Page = std::vector<TableRow>;

Q_DECLARE_METATYPE(Page)
