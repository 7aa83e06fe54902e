// Path resolution and the value encodings of the configuration file.
#include "config/dom_node.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/logger.h"
#include "common/string_format.h"
#include "config/text_utils.h"

namespace VEXConfig {

namespace {

// The u16/u32 rule: base 16 when the text holds "0x" anywhere, base 10 otherwise.
bool parseSmallUnsigned(const std::string& text, unsigned long long& out) {
    // The search is case-sensitive: "0x10" is parsed in base 16, while "10" and "0X10" go to base
    // 10.
    return parseUnsigned(text, text.find("0x") != std::string::npos ? 16 : 10, out);
}

}  // namespace

DomNode DomNode::getNode(const std::string& path) const {
    if (path.empty()) {
        return *this;
    }
    return first_element_by_path(path.c_str(), PATH_DELIMITER);
}

bool DomNode::valueText(const std::string& name, std::string& text) const {
    const pugi::xml_node element = child(name.c_str());
    if (!element) {
        return false;
    }
    // Only the first child node counts, so text after it is ignored. An element with no child has
    // no value and fails, but one whose text node is empty succeeds with an empty string.
    const pugi::xml_node first = element.first_child();
    if (!first) {
        return false;
    }
    text = first.value();  // an element child has the empty text
    return true;
}

void DomNode::setValueText(const std::string& name, const std::string& text) {
    if (!*this) {
        return;
    }
    pugi::xml_node element = child(name.c_str());
    if (!element) {
        element = append_child(name.c_str());
    }
    // Reusing the first child keeps the element's place among its siblings and stops repeated
    // writes from piling up text nodes, of which valueText would see only the first.
    pugi::xml_node first = element.first_child();
    if (!first) {
        first = element.append_child(pugi::node_pcdata);
    }
    first.set_value(text.c_str());  // refused when the first child is an element
}

bool DomNode::getAttribute(const std::string& name, std::uint16_t& value) const {
    std::uint32_t wide = 0;  // the low 16 bits of the parsed number are the low 16 of its low 32
    if (!getAttribute(name, wide)) {
        return false;
    }
    // The narrowing wraps instead of failing: 65537 is stored as 1.
    value = static_cast<std::uint16_t>(wide);
    return true;
}

bool DomNode::getAttribute(const std::string& name, std::uint32_t& value) const {
    std::string text;
    unsigned long long number = 0;
    if (!valueText(name, text) || !parseSmallUnsigned(text, number)) {
        return false;
    }
    // Only the low 32 bits are kept, so a parsed 4294967297 becomes 1.
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool DomNode::getAttribute(const std::string& name, std::uint64_t& value) const {
    std::string text;
    unsigned long long number = 0;
    // Base 16 applies here with or without a prefix, unlike the narrower getters: the text "10" is
    // parsed as sixteen. It matches the hexadecimal form the 64-bit setter writes.
    if (!valueText(name, text) || !parseUnsigned(text, 16, number)) {
        return false;
    }
    value = number;
    return true;
}

bool DomNode::getAttribute(const std::string& name, bool& value) const {
    std::string text;
    unsigned long long number = 0;
    if (!valueText(name, text) || !parseUnsigned(text, 10, number)) {
        return false;
    }
    // A number other than 0 counts as true, so "2" reads as true although the setter writes just 1
    // or 0.
    value = number != 0;
    return true;
}

bool DomNode::getAttribute(const std::string& name, std::string& value) const {
    return valueText(name, value);
}

bool DomNode::getAttribute(const std::string& name, UUID& value) const {
    std::string text;
    // An empty result from isUUIDString is taken as "not a UUID". The test comes before the
    // assignment so that a bad text leaves the caller's value alone.
    if (!valueText(name, text) || UUID::isUUIDString(text.c_str()).empty()) {
        return false;
    }
    value = UUID(text);
    return true;
}

bool DomNode::getAttributeBoolStr(const std::string& name, bool& value) const {
    std::string text;
    if (!valueText(name, text)) {
        return false;
    }
    // The comparison is exact. Other texts, such as "Yes" or "1", store false and still return
    // true; the call fails only when there is no text.
    value = text == "true" || text == "yes";
    return true;
}

bool DomNode::getAttributeBytes(const std::string& name, unsigned char* data, std::size_t& count,
                                std::size_t capacity) const {
    std::string text;
    if (!valueText(name, text)) {
        return false;
    }
    // Pieces between single spaces; runs of spaces give no empty pieces.
    const std::vector<std::string> pieces = splitDroppingEmpty(text, ' ');
    // Checked before anything is stored: the file must never write past the caller's field.
    if (pieces.size() > capacity) {
        return false;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const char* begin = pieces[i].c_str();
        char* end = nullptr;
        // strtol sets errno on a range error but does not clear it on success, so a stale ERANGE
        // would reject a good piece.
        errno = 0;
        const long number = std::strtol(begin, &end, 16);
        if (end == begin || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
            return false;
        }
        // Only the low byte is kept: "1ff" is 511 and is stored as 255, and "-1" gives 255 too.
        data[i] = static_cast<unsigned char>(number & 0xFF);
    }
    // The count is set only on full success. A text without pieces succeeds with a count of 0.
    count = pieces.size();
    return true;
}

void DomNode::setAttribute(const std::string& name, const std::uint16_t& value) {
    setValueText(name, string_format("%u", static_cast<unsigned int>(value)));
}

void DomNode::setAttribute(const std::string& name, const std::uint32_t& value) {
    // Decimal without a prefix, which parseSmallUnsigned takes as base 10: 0xFFFFFFFF is written
    // as 4294967295.
    setValueText(name, string_format("%u", value));
}

void DomNode::setAttribute(const std::string& name, const std::uint64_t& value) {
    // Padded to sixteen digits, so 255 becomes 0x00000000000000ff. The cast keeps the whole value
    // only where unsigned long has 64 bits.
    setValueText(name, string_format("0x%016lx", static_cast<unsigned long>(value)));
}

void DomNode::setAttribute(const std::string& name, const bool& value) {
    setValueText(name, string_format("%u", value ? 1u : 0u));
}

void DomNode::setAttribute(const std::string& name, const std::string& value) {
    setValueText(name, value);
}

// This overload must stay: without it a string literal would pick the bool setter, because pointer
// to bool is a standard conversion and beats the one to std::string. Null is stored as empty text.
void DomNode::setAttribute(const std::string& name, const char* value) {
    setValueText(name, value ? value : "");
}

void DomNode::setAttribute(const std::string& name, const UUID& value) {
    setValueText(name, value.toString());
}

void DomNode::setAttributeBoolStr(const std::string& name, bool value) {
    setValueText(name, value ? "yes" : "no");
}

void DomNode::setAttributeBytes(const std::string& name, const unsigned char* data, std::size_t count) {
    std::string text;
    // Each byte takes two digits and a space: 0x0a and 0xff give "0a ff".
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += string_format("%02x", static_cast<unsigned int>(data[i]));
    }
    setValueText(name, text);
}

template <typename T>
void DomNode::getOptionalAttribute(const std::string& name, T& value) const {
    // Tested separately because getAttribute returns false both for a missing element and for an
    // unusable value, and the two are logged at different levels.
    if (!isSubNodeExist(name)) {
        TVL_LOG_WARNING("Failed to find optional attribute '" << name << "'");
        return;
    }
    if (!getAttribute(name, value)) {
        TVL_LOG_DEBUG("Optional field '" << name << " doesn't contain value. Using default");
    }
}

// The template body is visible only in this source, so another value type needs its own
// instantiation here and an extern declaration in the header, or its callers will not link.
template void DomNode::getOptionalAttribute<unsigned int>(const std::string&, unsigned int&) const;
template void DomNode::getOptionalAttribute<std::string>(const std::string&, std::string&) const;

void DomNode::getOptionalAttributeBoolStr(const std::string& name, bool& value) const {
    if (!isSubNodeExist(name)) {
        TVL_LOG_WARNING("Failed to find optional boolean string attribute '" << name << "'");
        return;
    }
    // An unknown text such as "maybe" does not reach this log line: it replaces the default with
    // false. Only an element without text keeps the default.
    if (!getAttributeBoolStr(name, value)) {
        TVL_LOG_DEBUG("Optional boolean string field '" << name << " doesn't contain value. Using default");
    }
}

DomNode DomNode::getSubNode(const std::string& name) {
    if (!*this) {
        return DomNode();
    }
    pugi::xml_node element = child(name.c_str());
    if (!element) {
        element = append_child(name.c_str());
    }
    return element;
}

bool DomNode::isSubNodeExist(const std::string& name) const {
    return static_cast<bool>(child(name.c_str()));
}

void DomNode::removeChildren() {
    remove_children();
}

void DomNode::setVersion(unsigned char version) {
    if (!*this) {
        return;
    }
    // The explicit this-> is needed because the new variable already hides the method of the same
    // name in its own initializer.
    pugi::xml_attribute attribute = this->attribute("version");
    if (!attribute) {
        attribute = append_attribute("version");
    }
    attribute.set_value(static_cast<unsigned int>(version));
}

DomNode DomDocument::getNode(const std::string& path) const {
    // The path lookup would answer an empty path with the document node itself, so the root
    // element is fetched explicitly.
    if (path.empty()) {
        return document_element();
    }
    return first_element_by_path(path.c_str(), PATH_DELIMITER);
}

void XMLStringWriter::write(const void* data, std::size_t size) {
    // pugixml may deliver the output in several chunks that are not null-terminated, so each is
    // appended by its size.
    m_output.append(static_cast<const char*>(data), size);
}

}  // namespace VEXConfig
