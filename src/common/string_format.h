// printf-style formatting into a std::string of exactly the needed length.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace detail {
template <typename T>
constexpr bool isFormatArg =
    std::is_arithmetic_v<T> || std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;
}

// Only numbers and C strings may be passed: a std::string or QString given to %s is undefined
// behaviour in the C formatter. Callers building SQL pass trusted names only, never user text.
template <typename... Args>
std::string string_format(const std::string& format, Args... args) {
    static_assert((detail::isFormatArg<Args> && ...), "string_format takes numbers and C strings only");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n <= 0) {
        return std::string();  // nothing to write, or an encoding error
    }
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
#pragma GCC diagnostic pop
    return std::string(buffer.data(), static_cast<size_t>(n));
}
