// convertRecords: a batch of loaded records into display rows, over a few threads when the batch is
// large. A record search reads up to a chunk of rows at once, and converting them costs more than
// reading them; the records are read first, so the file's read lock is not held while they convert.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logviewer/converter_support.h"
#include "logviewer/table_row.h"

namespace logviewer {

// Below this many records one thread converts them all.
constexpr size_t kParallelConversionRows = 8192;
constexpr unsigned int kConversionThreads = 4;

template <typename Converter, typename Record>
Page convertRecords(const std::vector<Record>& records) {
    Page page(records.size());
    auto convertRange = [&records, &page](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            page[i] = Converter::convertRecord(records[i]);
        }
    };
    const unsigned int threads = records.size() < kParallelConversionRows
                                     ? 1
                                     : std::max(1u, std::min(kConversionThreads, std::thread::hardware_concurrency()));
    if (threads == 1) {
        convertRange(0, records.size());
        return page;
    }
    refreshTimeZone();
    const size_t share = (records.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    std::vector<std::pair<size_t, size_t>> ownRanges{{0, std::min(records.size(), share)}};
    for (unsigned int t = 1; t < threads; ++t) {
        const size_t first = std::min(records.size(), t * share);
        const size_t last = std::min(records.size(), first + share);
        try {
            helpers.emplace_back([&convertRange, first, last] {
                const ZoneKept zone;
                convertRange(first, last);
            });
        } catch (const std::system_error&) {
            ownRanges.emplace_back(first, last);  // no thread to be had: this one does its share
        }
    }
    {
        const ZoneKept zone;
        for (const auto& range : ownRanges) {
            convertRange(range.first, range.second);
        }
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return page;
}

}  // namespace logviewer
