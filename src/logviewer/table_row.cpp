// The packed cell block of a display row: how values are written into it and read back.
#include "logviewer/table_row.h"

#include <QColor>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// The kind of a packed value; the payload that follows depends on it.
enum Kind : uint8_t {
    // Each value is this one kind byte followed by its payload. putValue, readValue and skipValue
    // must agree on how long the payload of each kind is, since a wrong length shifts the reading
    // of everything behind it in the row.
    kInvalid,     // QVariant()
    kNullText,    // QVariant(QString())
    kUtf8,        // length, then UTF-8 bytes
    kUtf16,       // length in code units, then UTF-16: a text with a lone surrogate UTF-8 cannot carry
    kDateText,    // a text in the form of "12/31/2024 23:59:59": its 14 digits, two to a byte
    kUnsigned64,  // varint
    kSigned64,    // zigzag varint
    kInt,         // zigzag varint
    kUInt,        // varint
    kFalse,
    kTrue,
    kDouble,  // 8 bytes
    kRgb,     // an RGB colour as its 8-byte RGBA64
    kOther,   // varint index of a QVariant kept aside
};

// Both header fields are read and written through memcpy in the machine's own byte order. The byte
// size includes the header itself, so a block of one 3-byte cell holds 11.
constexpr size_t kHeaderBytes = 8;  // uint32 byte size of the block, uint32 cell count

using Buffer = PackedCellBytes;

// Seven bits a byte, lowest first, with the top bit set on each byte but the last. 300 becomes AC
// 02: its low seven bits 2C with the top bit set, then 300 >> 7 = 2. A value below 128 takes one
// byte, a full 64-bit one ten.
void putVarint(Buffer& out, uint64_t value) {
    while (value >= 0x80) {
        out.append(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.append(static_cast<uint8_t>(value));
}

// Leaves `at` on the first byte after the number. There is no end pointer to stop at: the loop
// ends on the byte without the top bit, so `at` must stand on something putVarint wrote.
uint64_t readVarint(const uint8_t*& at) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

// Interleaves the signs so that small negative numbers stay short as varints: 0, -1, 1, -2 become
// 0, 1, 2, 3. Without it -1 would have all 64 bits set and take ten bytes. The signed shift must
// copy the sign bit, giving all ones for a negative value.
uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

// The low bit is the sign: 5 gives 2 ^ -1 = -3, and 4 gives 2 ^ 0 = 2.
int64_t unzigzag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

void putBytes(Buffer& out, const void* bytes, size_t size) {
    out.append(static_cast<const uint8_t*>(bytes), static_cast<int>(size));
}

// Where the digits and the separators stand in a date text as the converters write it.
constexpr char kDateForm[] = "00/00/0000 00:00:00";
constexpr int kDateLength = sizeof(kDateForm) - 1;
constexpr int kDateDigits = 14;

// Checks the shape only, not the calendar: 99/99/9999 99:99:99 passes too, and still reads back
// unchanged because just its digits are kept. Only ASCII digits count, as other scripts' digits
// would not survive the packing.
bool isDateText(const QString& text) {
    if (text.size() != kDateLength) {
        return false;
    }
    for (int i = 0; i < kDateLength; ++i) {
        const ushort c = text.at(i).unicode();
        const bool digit = c >= '0' && c <= '9';
        if (kDateForm[i] == '0' ? !digit : c != static_cast<ushort>(kDateForm[i])) {
            return false;
        }
    }
    return true;
}

// Requires a text that isDateText accepted. The first digit of a pair goes to the low half of the
// byte, the second to the high half: 12/31/2024 23:59:59 starts 21 13 02 42. With the kind byte
// that makes 8 bytes instead of 21 as kUtf8.
void putDateText(Buffer& out, const QString& text) {
    out.append(kDateText);
    uint8_t pending = 0;
    int digits = 0;
    for (int i = 0; i < kDateLength; ++i) {
        if (kDateForm[i] == '0') {
            const auto digit = static_cast<uint8_t>(text.at(i).unicode() - '0');
            pending = digits % 2 == 0 ? digit : static_cast<uint8_t>(pending | (digit << 4));
            if (++digits % 2 == 0) {
                out.append(pending);
            }
        }
    }
}

// Puts the separators back from kDateForm, so changing that form changes both directions together.
// `at` is moved only after the loop, since the loop indexes the bytes from it.
QString readDateText(const uint8_t*& at) {
    char text[kDateLength];
    int digits = 0;
    for (int i = 0; i < kDateLength; ++i) {
        if (kDateForm[i] == '0') {
            const uint8_t pair = at[digits / 2];
            text[i] = static_cast<char>('0' + (digits % 2 == 0 ? pair & 0x0F : pair >> 4));
            ++digits;
        } else {
            text[i] = kDateForm[i];
        }
    }
    at += kDateDigits / 2;
    return QString::fromLatin1(text, kDateLength);
}

// Appends the text as UTF-8; false (and nothing written) when it holds a lone surrogate.
bool putUtf8(Buffer& out, const QString& text) {
    const QChar* chars = text.constData();
    const int n = text.size();
    // Encoded aside first, because a lone surrogate may turn up only at the end of the text and
    // `out` must then be untouched for the kUtf16 fallback.
    Buffer bytes;
    // Three bytes a code unit is the upper bound: a surrogate pair takes four bytes, but for two
    // units.
    bytes.reserve(3 * n);
    for (int i = 0; i < n; ++i) {
        uint32_t c = chars[i].unicode();
        if (c < 0x80) {
            bytes.append(static_cast<uint8_t>(c));
            continue;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(chars[i + 1].unicode())) {
                return false;
            }
            // The pre-increment consumes the low surrogate as well, so the loop does not meet it
            // again and take it for a lone one.
            c = QChar::surrogateToUcs4(static_cast<ushort>(c), chars[++i].unicode());
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        if (c < 0x800) {
            bytes.append(static_cast<uint8_t>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            bytes.append(static_cast<uint8_t>(0xE0 | (c >> 12)));
            bytes.append(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            bytes.append(static_cast<uint8_t>(0xF0 | (c >> 18)));
            bytes.append(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            bytes.append(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        }
        // The last continuation byte is common to the two, three and four byte forms. U+20AC gives
        // E2 82 from the branch above and AC here.
        bytes.append(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
    out.append(kUtf8);
    putVarint(out, static_cast<uint64_t>(bytes.size()));
    out.append(bytes.constData(), bytes.size());
    return true;
}

// Packs a value by its exact type, so that readValue returns a QVariant of the same type. `others`
// belongs to the whole row and is created only when a value has no packed form.
void putValue(Buffer& out, const QVariant& value, std::unique_ptr<std::vector<QVariant>>& others) {
    switch (value.userType()) {
        case QMetaType::UnknownType:
            out.append(kInvalid);
            return;
        case QMetaType::QString: {
            const QString text = value.toString();
            // Tested before the other text forms: as an empty kUtf8 a null text would come back
            // empty but no longer null.
            if (text.isNull()) {
                out.append(kNullText);
            } else if (isDateText(text)) {
                putDateText(out, text);
            } else if (!putUtf8(out, text)) {
                out.append(kUtf16);
                putVarint(out, static_cast<uint64_t>(text.size()));
                putBytes(out, text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
            }
            return;
        }
        case QMetaType::ULongLong:
            out.append(kUnsigned64);
            putVarint(out, value.toULongLong());
            return;
        case QMetaType::LongLong:
            out.append(kSigned64);
            putVarint(out, zigzag(value.toLongLong()));
            return;
        case QMetaType::Int:
            out.append(kInt);
            putVarint(out, zigzag(value.toInt()));
            return;
        case QMetaType::UInt:
            out.append(kUInt);
            putVarint(out, value.toUInt());
            return;
        case QMetaType::Bool:
            out.append(value.toBool() ? kTrue : kFalse);
            return;
        case QMetaType::Double: {
            out.append(kDouble);
            const double number = value.toDouble();
            putBytes(out, &number, sizeof(number));
            return;
        }
        case QMetaType::QColor: {
            const QColor colour = value.value<QColor>();
            // Only a colour held as RGB fits the 8 bytes. One in another spec, or an invalid one,
            // would lose that on the way, so it is kept whole in `others`.
            if (colour.spec() == QColor::Rgb) {
                out.append(kRgb);
                const quint64 rgba = colour.rgba64();
                putBytes(out, &rgba, sizeof(rgba));
                return;
            }
            break;
        }
        default:
            break;
    }
    if (!others) {
        others = std::make_unique<std::vector<QVariant>>();
    }
    out.append(kOther);
    // The size before the push is the index the value is about to get. Values in `others` must
    // therefore never be removed or reordered while a block refers to them.
    putVarint(out, others->size());
    others->push_back(value);
}

// Reads the value at `at` and moves past it.
QVariant readValue(const uint8_t*& at, const std::vector<QVariant>* others) {
    const uint8_t kind = *at++;
    switch (kind) {
        case kInvalid:
            return QVariant();
        case kNullText:
            return QVariant(QString());
        case kUtf8: {
            const auto size = static_cast<int>(readVarint(at));
            const char* bytes = reinterpret_cast<const char*>(at);
            at += size;
            // A size of 0 gives an explicitly empty, non-null text, keeping it distinct from
            // kNullText.
            return QVariant(size == 0 ? QString(QLatin1String("")) : QString::fromUtf8(bytes, size));
        }
        case kUtf16: {
            const auto size = static_cast<int>(readVarint(at));
            QString text(size, Qt::Uninitialized);
            // Copied rather than read in place: payloads follow each other without padding, so
            // `at` may be unaligned for QChar, and likewise for the double and the colour below.
            std::memcpy(text.data(), at, static_cast<size_t>(size) * sizeof(QChar));
            at += static_cast<size_t>(size) * sizeof(QChar);
            return QVariant(text);
        }
        case kDateText:
            return QVariant(readDateText(at));
        case kUnsigned64:
            return QVariant(static_cast<qulonglong>(readVarint(at)));
        case kSigned64:
            return QVariant(static_cast<qlonglong>(unzigzag(readVarint(at))));
        case kInt:
            return QVariant(static_cast<int>(unzigzag(readVarint(at))));
        case kUInt:
            return QVariant(static_cast<uint>(readVarint(at)));
        case kFalse:
            return QVariant(false);
        case kTrue:
            return QVariant(true);
        case kDouble: {
            double number;
            std::memcpy(&number, at, sizeof(number));
            at += sizeof(number);
            return QVariant(number);
        }
        case kRgb: {
            quint64 rgba;
            std::memcpy(&rgba, at, sizeof(rgba));
            at += sizeof(rgba);
            return QVariant(QColor::fromRgba64(QRgba64::fromRgba64(rgba)));
        }
        default:  // kOther
            // `others` may be null for a row without such values, but then no kOther was written
            // either.
            return others->at(static_cast<size_t>(readVarint(at)));
    }
}

// Moves past the value at `at` without decoding it.
void skipValue(const uint8_t*& at) {
    const uint8_t kind = *at++;
    switch (kind) {
        case kUtf8:
            // The length must be read, moving `at` past it, before the size is added to `at`.
            // C++17 guarantees that order for a compound assignment.
            at += readVarint(at);
            return;
        case kUtf16:
            at += readVarint(at) * sizeof(QChar);
            return;
        case kUnsigned64:
        case kSigned64:
        case kInt:
        case kUInt:
        case kOther:
            readVarint(at);
            return;
        case kDateText:
            at += kDateDigits / 2;
            return;
        case kDouble:
        case kRgb:
            at += 8;
            return;
        // The invalid value, the null text and the two booleans are the kind byte alone.
        default:
            return;
    }
}

// Undoes the uint32 cast of putCell, which keeps a negative role at five varint bytes instead of
// ten.
int readRole(const uint8_t*& at) {
    return static_cast<int>(static_cast<uint32_t>(readVarint(at)));
}

// Moves past the cell at `at`.
void skipCell(const uint8_t*& at) {
    // A cell is its entry count, then a role and a value for each entry. A cell without entries is
    // a single zero byte.
    for (uint64_t left = readVarint(at); left > 0; --left) {
        readVarint(at);
        skipValue(at);
    }
}

// Appends the entry count and the entries of a cell.
void putCell(Buffer& cell, const CellValues& values, std::unique_ptr<std::vector<QVariant>>& others) {
    // When a role is repeated the first entry wins: roles 0, 6, 0 store two entries and drop the
    // last value. The count has to be known before any entry is written, hence the two passes.
    QVarLengthArray<int, 3> firsts;  // the entries whose role was not given before
    for (int i = 0; i < values.size(); ++i) {
        bool repeated = false;
        for (int j : firsts) {
            repeated = repeated || values[j].first == values[i].first;
        }
        if (!repeated) {
            firsts.append(i);
        }
    }
    putVarint(cell, static_cast<uint64_t>(firsts.size()));
    for (int i : firsts) {
        putVarint(cell, static_cast<uint32_t>(values[i].first));
        putValue(cell, values[i].second, others);
    }
}

uint32_t readUint32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void writeUint32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

}  // namespace

// Works on a copy of m_at, so the cell can be iterated again. The iterator starts on the role of
// the first entry, behind the count.
TableCells::Cell::const_iterator TableCells::Cell::begin() const {
    const uint8_t* at = m_at;
    const auto left = static_cast<size_t>(readVarint(at));
    return const_iterator(at, left, m_others);
}

size_t TableCells::Cell::size() const {
    const uint8_t* at = m_at;
    return static_cast<size_t>(readVarint(at));
}

// A linear search that decodes only the roles; values are skipped over until the role matches.
TableCells::Cell::const_iterator TableCells::Cell::find(int role) const {
    for (const_iterator it = begin(); it != end(); ++it) {
        const uint8_t* at = it.m_at;
        if (readRole(at) == role) {
            return it;
        }
    }
    return end();
}

QVariant TableCells::Cell::at(int role) const {
    const const_iterator it = find(role);
    if (it == end()) {
        throw std::out_of_range("TableCells::Cell::at: no such role");
    }
    return it->second;
}

// An absent role and a stored invalid QVariant look the same here; find or at tells them apart.
QVariant TableCells::Cell::value(int role) const {
    const const_iterator it = find(role);
    return it != end() ? it->second : QVariant();
}

// Reads through a copy of the position, so dereferencing does not advance. The value is decoded
// anew and returned by value each time.
TableCells::Entry TableCells::Cell::const_iterator::operator*() const {
    const uint8_t* at = m_at;
    const int role = readRole(at);
    return Entry(role, readValue(at, m_others));
}

TableCells::Cell::const_iterator& TableCells::Cell::const_iterator::operator++() {
    readRole(m_at);
    skipValue(m_at);
    --m_left;
    return *this;
}

TableCells::const_iterator& TableCells::const_iterator::operator++() {
    skipCell(m_at);
    --m_left;
    return *this;
}

// Goes through the builder to allocate the block once, where push_back would reallocate it for
// each cell.
TableCells::TableCells(std::initializer_list<CellValues> cells) {
    TableCellsBuilder builder;
    for (const CellValues& cell : cells) {
        builder.push_back(cell);
    }
    *this = builder.take();
}

// Relies on m_block starting out null, because the assignment frees the block it replaces.
TableCells::TableCells(const TableCells& other) {
    *this = other;
}

// The source is left without a block, which reads as a row of no columns and can be filled again.
TableCells::TableCells(TableCells&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)), m_others(std::move(other.m_others)) {}

TableCells& TableCells::operator=(const TableCells& other) {
    if (this == &other) {
        return *this;
    }
    // The new block is obtained before the old one is freed, so a failed malloc leaves this row as
    // it was.
    uint8_t* block = nullptr;
    if (other.m_block) {
        const uint32_t size = readUint32(other.m_block);
        block = static_cast<uint8_t*>(std::malloc(size));
        if (!block) {
            throw std::bad_alloc();
        }
        std::memcpy(block, other.m_block, size);
    }
    std::free(m_block);
    m_block = block;
    // A deep copy in the same order, as the kOther indexes in the copied block point into it.
    m_others = other.m_others ? std::make_unique<std::vector<QVariant>>(*other.m_others) : nullptr;
    return *this;
}

TableCells& TableCells::operator=(TableCells&& other) noexcept {
    if (this != &other) {
        std::free(m_block);
        m_block = std::exchange(other.m_block, nullptr);
        m_others = std::move(other.m_others);
    }
    return *this;
}

TableCells::~TableCells() {
    std::free(m_block);
}

// Reallocates the block, so cells and iterators taken from this row earlier must not be used
// afterwards. For a row without a block, a cell holding role 0 = true packs to 3 bytes: it is
// copied to offset 8, the size becomes 11 and the count 1.
void TableCells::push_back(const CellValues& values) {
    Buffer cell;
    putCell(cell, values, m_others);
    const uint32_t oldSize = m_block ? readUint32(m_block) : kHeaderBytes;
    const uint32_t oldCount = m_block ? readUint32(m_block + 4) : 0;
    // Summed in 64 bits so that the limit check sees the true size instead of a wrapped one.
    const uint64_t newSize = uint64_t{oldSize} + static_cast<uint64_t>(cell.size());
    if (newSize > UINT32_MAX) {
        throw std::length_error("TableCells: row too large");
    }
    // Grown to the exact size each time: a row appended to cell by cell is a small row.
    auto* block = static_cast<uint8_t*>(std::realloc(m_block, static_cast<size_t>(newSize)));
    // On failure realloc leaves the old block allocated, so m_block is overwritten only after this
    // check.
    if (!block) {
        throw std::bad_alloc();
    }
    m_block = block;
    std::memcpy(m_block + oldSize, cell.constData(), static_cast<size_t>(cell.size()));
    writeUint32(m_block, static_cast<uint32_t>(newSize));
    writeUint32(m_block + 4, oldCount + 1);
}

size_t TableCells::size() const {
    return m_block ? readUint32(m_block + 4) : 0;
}

// Needs a block and a column not past the count. There is no table of offsets: every earlier cell
// is walked, so going through a whole row is cheaper with the iterator than by index.
const uint8_t* TableCells::cellAt(size_t column) const {
    const uint8_t* at = m_block + kHeaderBytes;
    for (size_t i = 0; i < column; ++i) {
        skipCell(at);
    }
    return at;
}

TableCells::Cell TableCells::operator[](size_t column) const {
    static const uint8_t kNoEntries = 0;  // a column past the last reads as a cell without roles
    // The returned cell points into this row's block and others, and is valid only while the row
    // lives unchanged. The static zero byte reads as an entry count of 0.
    return column < size() ? Cell(cellAt(column), m_others.get()) : Cell(&kNoEntries, nullptr);
}

TableCells::Cell TableCells::at(size_t column) const {
    if (column >= size()) {
        throw std::out_of_range("TableCells::at: no such column");
    }
    return (*this)[column];
}

TableCells::const_iterator TableCells::begin() const {
    return m_block ? const_iterator(m_block + kHeaderBytes, size(), m_others.get()) : end();
}

QVariant TableCells::value(size_t column, int role) const {
    return column < size() ? (*this)[column].value(role) : QVariant();
}

// Adds the header to cells already packed by putCell. `count` must match the cells in the bytes,
// and `others` must be the vector their kOther indexes were made with.
TableCells::TableCells(const PackedCellBytes& cells, uint32_t count, std::unique_ptr<std::vector<QVariant>> others)
    : m_others(std::move(others)) {
    const size_t size = kHeaderBytes + static_cast<size_t>(cells.size());
    if (size > UINT32_MAX) {
        throw std::length_error("TableCells: row too large");
    }
    m_block = static_cast<uint8_t*>(std::malloc(size));
    if (!m_block) {
        throw std::bad_alloc();
    }
    writeUint32(m_block, static_cast<uint32_t>(size));
    writeUint32(m_block + 4, count);
    std::memcpy(m_block + kHeaderBytes, cells.constData(), static_cast<size_t>(cells.size()));
}

// All cells of a row share m_others, so the indexes run on from one cell to the next.
void TableCellsBuilder::push_back(const CellValues& values) {
    putCell(m_bytes, values, m_others);
    ++m_count;
}

TableCells TableCellsBuilder::take() {
    // Without cells no block is allocated, and the row reads as having no columns.
    TableCells cells = m_count == 0 ? TableCells() : TableCells(m_bytes, m_count, std::move(m_others));
    m_bytes.clear();
    m_count = 0;
    // Cleared together with the bytes: the next row starts its kOther indexes at 0 again, so the
    // builder can be reused.
    m_others.reset();
    return cells;
}
