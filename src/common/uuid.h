// UUID: a 16-byte identifier value written as upper-case 8-4-4-4-12 hex text.
#pragma once

#include <cstdint>
#include <string>

struct _GUUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

class UUID {
public:
    UUID();
    UUID(const _GUUID& value);  // NOLINT(google-explicit-constructor): values convert freely
    UUID(const char* text);     // NOLINT(google-explicit-constructor)
    UUID(const std::string& text);  // NOLINT(google-explicit-constructor)

    void makeEmpty();
    bool isEmpty() const;
    bool operator==(const UUID& other) const;
    bool operator!=(const UUID& other) const;

    // The 36-character text (braces removed) when `text` is a UUID text, otherwise "".
    static std::string isUUIDString(const char* text);
    bool fromStr(const char* text);
    std::string toString() const;

    static UUID generate();
    static UUID generate2();

    const _GUUID& raw() const { return m_guid; }

private:
    _GUUID m_guid;
};
