// UUID parsing, formatting, comparison and generation.
#include "uuid.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "thread_ids.h"

// Converts identifiers between text and a 16-byte value and creates random ones. Parsing goes
// through isUUIDString first, so the fixed offsets in fromStr are read only from a checked
// 36-character text; a rejected text leaves the all-zero value that isEmpty reports. The size
// check here also rules out padding, which the bytewise comparisons rely on. Random values come
// from one engine shared by all threads under a mutex.
static_assert(sizeof(_GUUID) == 16, "a UUID is 16 bytes");

UUID::UUID() { makeEmpty(); }

UUID::UUID(const _GUUID& value) : m_guid(value) {}

UUID::UUID(const char* text) { fromStr(text); }

UUID::UUID(const std::string& text) { fromStr(text.c_str()); }

void UUID::makeEmpty() { std::memset(&m_guid, 0, sizeof(m_guid)); }

bool UUID::isEmpty() const {
    static const _GUUID empty{};
    return std::memcmp(&m_guid, &empty, sizeof(m_guid)) == 0;
}

bool UUID::operator==(const UUID& other) const { return std::memcmp(&m_guid, &other.m_guid, sizeof(m_guid)) == 0; }

bool UUID::operator!=(const UUID& other) const { return !(*this == other); }

std::string UUID::isUUIDString(const char* text) {
    static const char kPattern[] = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    constexpr size_t kLength = sizeof(kPattern) - 1;
    if (!text) {
        return std::string();
    }
    std::string value(text);
    // This length test also guarantees that back() below is not called on an empty string.
    if (value.size() < kLength) {
        return std::string();
    }
    // A braced text of 38 characters shrinks to the 36 that the pattern needs.
    if (value.find('{') != std::string::npos && value.back() == '}') {
        value = value.substr(1, value.size() - 2);
    }
    if (value.size() != kLength) {
        return std::string();
    }
    for (size_t i = 0; i < kLength; ++i) {
        // isxdigit is undefined for negative values, which a plain char above 127 can have.
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (kPattern[i] == 'x' ? !std::isxdigit(c) : c != '-') {
            return std::string();
        }
    }
    return value;
}

bool UUID::fromStr(const char* text) {
    const std::string value = isUUIDString(text);
    if (value.empty()) {
        makeEmpty();
        return false;
    }
    // The substring bounds each field, since strtoul would otherwise run on to the next non-hex
    // character: in the last 12 digits it would take all of them instead of one pair.
    auto hex = [&value](size_t pos, size_t len) {
        return std::strtoul(value.substr(pos, len).c_str(), nullptr, 16);
    };
    // Fields start after the dashes at 8, 13, 18 and 23. The first three become host-order
    // numbers, so on a little-endian machine their bytes in memory run opposite to the text.
    m_guid.Data1 = static_cast<std::uint32_t>(hex(0, 8));
    m_guid.Data2 = static_cast<std::uint16_t>(hex(9, 4));
    m_guid.Data3 = static_cast<std::uint16_t>(hex(14, 4));
    m_guid.Data4[0] = static_cast<std::uint8_t>(hex(19, 2));
    m_guid.Data4[1] = static_cast<std::uint8_t>(hex(21, 2));
    for (size_t i = 0; i < 6; ++i) {
        m_guid.Data4[2 + i] = static_cast<std::uint8_t>(hex(24 + 2 * i, 2));
    }
    return true;
}

std::string UUID::toString() const {
    // 36 characters and the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(m_guid.Data1), static_cast<unsigned>(m_guid.Data2),
                  static_cast<unsigned>(m_guid.Data3), m_guid.Data4[0], m_guid.Data4[1], m_guid.Data4[2],
                  m_guid.Data4[3], m_guid.Data4[4], m_guid.Data4[5], m_guid.Data4[6], m_guid.Data4[7]);
    return std::string(text, 36);
}

UUID UUID::generate() {
    // Seeds only std::rand; the value itself is drawn from the separate engine in generate2.
    seedCRandomOnce();
    return generate2();
}

UUID UUID::generate2() {
    struct Generator {
        std::mt19937 engine;
        // The distributions work on 32 bits because the standard does not allow 8-bit types here;
        // their upper bounds make the later narrowing casts lossless.
        std::uniform_int_distribution<std::uint32_t> d32{0, UINT32_MAX};
        std::uniform_int_distribution<std::uint32_t> d16{0, UINT16_MAX};
        std::uniform_int_distribution<std::uint32_t> d8{0, UINT8_MAX};
        std::mutex mutex;
        Generator() : engine(seed()) {}
        static std::uint32_t seed() {
            try {
                // Token names depend on the library, and an unsupported one throws; the default
                // constructor is then used instead.
                std::random_device device("default");
                return device();
            } catch (const std::exception&) {
                std::random_device device;
                return device();
            }
        }
    };
    static Generator s_generator;

    // Drawing a number changes the engine, so concurrent callers must take turns.
    std::lock_guard<std::mutex> lock(s_generator.mutex);
    _GUUID value{};
    value.Data1 = s_generator.d32(s_generator.engine);
    value.Data2 = static_cast<std::uint16_t>(s_generator.d16(s_generator.engine));
    value.Data3 = static_cast<std::uint16_t>(s_generator.d16(s_generator.engine));
    for (auto& byte : value.Data4) {
        byte = static_cast<std::uint8_t>(s_generator.d8(s_generator.engine));
    }
    return UUID(value);
}
