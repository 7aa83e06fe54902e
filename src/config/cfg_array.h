// Lists of records stored as an array element: "Num", then "A0" .. "A<Num-1>".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/string_format.h"
#include "config/dom_node.h"

namespace VEXConfig {

// Rebuilds the container from the list; always true.
template <typename Ptr>
bool writeArray(DomNode& container, const std::vector<Ptr>& items) {
    container.removeChildren();
    container.setAttribute("Num", static_cast<std::uint64_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        DomNode element = container.getSubNode(string_format("A%zu", i));
        items[i]->write(element);
    }
    return true;
}

// Replaces the list with the records of the container. Without a readable "Num" the list stays
// as it was; a record that fails empties it. A missing An is created empty (and fails to read),
// so a count larger than the elements present ends at the first gap.
template <typename T>
bool readArray(DomNode& container, std::vector<std::shared_ptr<T>>& items) {
    std::uint32_t count = 0;
    if (!container.getAttribute("Num", count)) {
        return false;
    }
    items.clear();
    for (unsigned int i = 0; i < count; ++i) {
        DomNode element = container.getSubNode(string_format("A%u", i));
        auto item = std::make_shared<T>();
        if (!item->read(element)) {
            items.clear();
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

}  // namespace VEXConfig
