// Lists of records stored as an array element: "Num", then "A0" .. "A<Num-1>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/string_format.h"
#include "config/dom_node.h"

namespace VEXConfig {

// The element that holds entry `index` of an array: "A<index>".
inline std::string arrayElementName(std::size_t index) {
    return string_format("A%zu", index);
}

// Writes each record into its element A0, A1, ... below the container.
template <typename Ptr>
void writeArrayElements(DomNode& container, const std::vector<Ptr>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        DomNode element = container.getSubNode(arrayElementName(i));
        items[i]->write(element);
    }
}

// Replaces the list with the `count` records A0 .. A<count-1>; a record that fails empties it.
// A missing An is created empty (and fails to read), so a count larger than the elements
// present ends at the first gap.
template <typename T>
bool readArrayElements(DomNode& container, std::uint32_t count, std::vector<std::shared_ptr<T>>& items) {
    items.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        DomNode element = container.getSubNode(arrayElementName(i));
        auto item = std::make_shared<T>();
        if (!item->read(element)) {
            items.clear();
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

// Rebuilds the container from the list; always true.
template <typename Ptr>
bool writeArray(DomNode& container, const std::vector<Ptr>& items) {
    container.removeChildren();
    container.setAttribute("Num", static_cast<std::uint64_t>(items.size()));
    writeArrayElements(container, items);
    return true;
}

// Replaces the list with the records of the container, as readArrayElements does. Without a
// readable "Num" the list stays as it was.
template <typename T>
bool readArray(DomNode& container, std::vector<std::shared_ptr<T>>& items) {
    std::uint32_t count = 0;
    if (!container.getAttribute("Num", count)) {
        return false;
    }
    return readArrayElements(container, count, items);
}

}  // namespace VEXConfig
