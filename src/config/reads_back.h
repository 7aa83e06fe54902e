// readsBack: whether a record saved now reads back from the settings file. The readers require
// certain texts, and a text that is empty or only blanks is saved as an element without text,
// which fails the next read of the whole file; a proxy password longer than the stored form
// holds would be cut. The setters refuse such values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/ksv_configurations.h"
#include "config/options.h"

namespace VEXConfig {

bool readsBack(const std::string& requiredText);
bool readsBack(const CfgTarget& target);
bool readsBack(const AVProfile& profile);
bool readsBack(const AVSchedule& schedule);
bool readsBack(const AVSettings& settings);
bool readsBack(const KSVConfiguration& configuration);
bool readsBack(const KSVConfigurations& configurations);
bool readsBack(const Options& options);

// Records without required texts.
template <typename T>
bool readsBack(const T&) {
    return true;
}

template <typename T>
bool readsBack(const std::vector<std::shared_ptr<T>>& items) {
    for (const auto& item : items) {
        if (!item || !readsBack(*item)) {
            return false;
        }
    }
    return true;
}

}  // namespace VEXConfig
