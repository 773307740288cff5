// pcinfo's exports. They pass the standard library's byte strings (ANSI code page), so a caller must be built
// against the same run time.
#pragma once

#include <string>

#define PCINFO_EXPORT __attribute__((visibility("default")))

// Collects the PC's facts, writes them as the inventory XML file to path and returns them as one '|'-separated
// summary. An empty result means the document could not be built (no file is written then).
PCINFO_EXPORT std::string GetSysInfo(const std::string& path);

// Writes the six usage counters to the statistics file at path. True when the file was written.
PCINFO_EXPORT bool SetDataStatistis(const std::string& path, const std::string& value1, const std::string& value2,
                                    const std::string& value3, const std::string& value4, const std::string& value5,
                                    const std::string& value6);

// Reads the six usage counters back. False for an empty path, a file that cannot be loaded or a missing element
// (values read before that point keep their new contents).
PCINFO_EXPORT bool GetDataStatistis(const std::string& path, std::string& value1, std::string& value2,
                                    std::string& value3, std::string& value4, std::string& value5, std::string& value6);
