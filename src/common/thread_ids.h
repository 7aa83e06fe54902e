// Id texts: thread names made of the time and random digits, composed and split at "__".
#pragma once

#include <cstdint>
#include <string>

// Seeds the C random generator with the time, once per process, from any thread.
void seedCRandomOnce();

std::string generateNumericString(const std::uint16_t& count);
std::string generateId(const std::string& prefix);
std::string createId(const std::string& parent, const std::string& child);
std::string getParentId(const std::string& id);
std::string getChildId(const std::string& id);
