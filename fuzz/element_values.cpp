// Fuzz target: the typed value readers of the settings file. The bytes are an element's text;
// every reader that accepts it must give a value that its writer stores and it reads back the
// same, also after the document is printed and parsed again as a saved file is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/dom_node.h"

namespace {

const char* const kName = "V";
constexpr std::size_t kByteCapacity = 20;  // the password hashes' field

// The element `kName` with `text`, inside a document of its own.
void setText(VEXConfig::DomDocument& doc, const std::string& text) {
    VEXConfig::DomNode root = doc.append_child("R");
    root.append_child(kName).append_child(pugi::node_pcdata).set_value(text.c_str());
}

VEXConfig::DomNode reparsed(const VEXConfig::DomDocument& doc, VEXConfig::DomDocument& copy) {
    VEXConfig::XMLStringWriter writer;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    if (!copy.load_buffer(writer.str().data(), writer.str().size(), pugi::parse_default, pugi::encoding_auto)) {
        std::abort();
    }
    return copy.getNode("");
}

// A value the reader took must come back unchanged from its writer, in memory and from a file.
template <typename T, typename Get, typename Set>
void checkRoundTrip(const VEXConfig::DomNode& node, Get get, Set set) {
    T value{};
    if (!get(node, value)) {
        return;
    }
    VEXConfig::DomDocument doc;
    setText(doc, "");
    VEXConfig::DomNode written = doc.getNode("");
    set(written, value);
    T again{};
    if (!get(written, again) || !(again == value)) {
        std::abort();
    }
    if (std::strlen(written.child(kName).child_value()) == 0) {
        return;  // an empty byte list: a file cannot hold an empty text, and no record writes one
    }
    VEXConfig::DomDocument copy;
    T loaded{};
    if (!get(reparsed(doc, copy), loaded) || !(loaded == value)) {
        std::abort();
    }
}

struct Bytes {
    unsigned char data[kByteCapacity] = {};
    std::size_t count = 0;
    bool operator==(const Bytes& other) const {
        return count == other.count && std::memcmp(data, other.data, count) == 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = bytes.substr(0, bytes.find('\0'));  // an element's text holds no NUL
    VEXConfig::DomDocument doc;
    setText(doc, text);
    const VEXConfig::DomNode node = doc.getNode("");

    std::string stored;
    if (!node.getAttribute(kName, stored) || stored != text) {
        std::abort();
    }
    std::uint32_t wide = 0;
    std::uint16_t narrow = 0;
    if (node.getAttribute(kName, narrow) != node.getAttribute(kName, wide) ||
        narrow != static_cast<std::uint16_t>(wide)) {
        std::abort();
    }
    UUID uuid;
    if (node.getAttribute(kName, uuid) == UUID::isUUIDString(text.c_str()).empty()) {
        std::abort();
    }

    auto plain = [](const VEXConfig::DomNode& n, auto& v) { return n.getAttribute(kName, v); };
    auto setPlain = [](VEXConfig::DomNode& n, const auto& v) { n.setAttribute(kName, v); };
    checkRoundTrip<std::uint16_t>(node, plain, setPlain);
    checkRoundTrip<std::uint32_t>(node, plain, setPlain);
    checkRoundTrip<std::uint64_t>(node, plain, setPlain);
    checkRoundTrip<bool>(node, plain, setPlain);
    checkRoundTrip<UUID>(node, plain, setPlain);
    checkRoundTrip<bool>(
        node, [](const VEXConfig::DomNode& n, bool& v) { return n.getAttributeBoolStr(kName, v); },
        [](VEXConfig::DomNode& n, bool v) { n.setAttributeBoolStr(kName, v); });
    checkRoundTrip<Bytes>(
        node,
        [](const VEXConfig::DomNode& n, Bytes& v) {
            return n.getAttributeBytes(kName, v.data, v.count, kByteCapacity);
        },
        [](VEXConfig::DomNode& n, const Bytes& v) { n.setAttributeBytes(kName, v.data, v.count); });
    return 0;
}
