// The inventory (GetSysInfo) and the usage counters, behind the exports.
#pragma once

#include <string>

namespace pcinfo {

std::string WriteSysInfo(const std::string& path);
bool WriteDataStatistics(const std::string& path, const std::string* values);
bool ReadDataStatistics(const std::string& path, std::string* values[6]);

}  // namespace pcinfo
