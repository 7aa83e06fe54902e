// VEXConfig::DomNode: a handle of one element with the typed value accessors through which
// every settings record stores its fields; DomDocument and XMLStringWriter for in-memory trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "common/uuid.h"

namespace VEXConfig {

// Element paths separate names with backslashes; a leading backslash starts at the document.
constexpr char PATH_DELIMITER = '\\';

// A "value" below is the text of a child element: the file keeps no settings in XML attributes
// (despite the accessor names); the one attribute is "version". A null handle stands for a
// missing element: reads through it fail and writes do nothing.
class DomNode : public pugi::xml_node {
public:
    DomNode() = default;
    DomNode(const pugi::xml_node& node) : pugi::xml_node(node) {}  // NOLINT: handles convert freely

    // The element reached by `path` from this node (empty: this node); null when none. Creates nothing.
    DomNode getNode(const std::string& path) const;

    // Strict getters: true and the value stored when the child element has text that parses;
    // false with the output unchanged when it is missing, has no text or does not parse.
    bool getAttribute(const std::string& name, std::uint16_t& value) const;
    bool getAttribute(const std::string& name, std::uint32_t& value) const;
    bool getAttribute(const std::string& name, std::uint64_t& value) const;
    bool getAttribute(const std::string& name, bool& value) const;
    bool getAttribute(const std::string& name, std::string& value) const;
    bool getAttribute(const std::string& name, UUID& value) const;
    // "yes"/"no" values: true exactly for the texts "true" and "yes".
    bool getAttributeBoolStr(const std::string& name, bool& value) const;
    // Space-separated hex bytes into `data`, which holds `capacity` bytes. More bytes than that,
    // or a token that is no number, fails; on a bad token the bytes before it are already stored.
    bool getAttributeBytes(const std::string& name, unsigned char* data, std::size_t& count,
                           std::size_t capacity) const;

    // Setters replace the text of an existing child element in place, or append the element.
    void setAttribute(const std::string& name, const std::uint16_t& value);
    void setAttribute(const std::string& name, const std::uint32_t& value);
    void setAttribute(const std::string& name, const std::uint64_t& value);
    void setAttribute(const std::string& name, const bool& value);
    void setAttribute(const std::string& name, const std::string& value);
    void setAttribute(const std::string& name, const char* value);
    void setAttribute(const std::string& name, const UUID& value);
    void setAttributeBoolStr(const std::string& name, bool value);
    void setAttributeBytes(const std::string& name, const unsigned char* data, std::size_t count);

    // Tolerant readers: the caller stores the default first; a missing element logs a WARNING,
    // one without a usable value a DEBUG line, and in both cases the default stays.
    template <typename T>
    void getOptionalAttribute(const std::string& name, T& value) const;
    void getOptionalAttributeBoolStr(const std::string& name, bool& value) const;

    // The child element `name`, appended empty when missing (one level only; null on a null handle).
    DomNode getSubNode(const std::string& name);
    bool isSubNodeExist(const std::string& name) const;
    void removeChildren();
    // The XML attribute "version" of this element itself.
    void setVersion(unsigned char version);

private:
    // The text of the child element `name`; false when it is missing or has no child node.
    bool valueText(const std::string& name, std::string& text) const;
    void setValueText(const std::string& name, const std::string& text);
};

extern template void DomNode::getOptionalAttribute<unsigned int>(const std::string&, unsigned int&) const;
extern template void DomNode::getOptionalAttribute<std::string>(const std::string&, std::string&) const;

// A document that lives only in memory.
class DomDocument : public pugi::xml_document {
public:
    // Empty path: the root element; otherwise resolved from the document node.
    DomNode getNode(const std::string& path) const;
    DomNode asDomNode() const { return DomNode(*this); }
};

// Collects printed XML in a string.
class XMLStringWriter : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override;
    const std::string& str() const { return m_output; }

private:
    std::string m_output;
};

}  // namespace VEXConfig
