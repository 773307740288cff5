// The exports: no exception leaves the library.
#include "pcinfo/pcinfo.h"

#include "pcinfo/SysInfo.h"

std::string GetSysInfo(const std::string& path) {
    try {
        // The result is the summary text alone, so a file that could not be opened does not show
        // in it.
        return pcinfo::WriteSysInfo(path);
    } catch (...) {
        return {};
    }
}

bool SetDataStatistis(const std::string& path, const std::string& value1, const std::string& value2,
                      const std::string& value3, const std::string& value4, const std::string& value5,
                      const std::string& value6) {
    try {
        // The array order decides which feature each value is written under.
        const std::string values[6] = {value1, value2, value3, value4, value5, value6};
        return pcinfo::WriteDataStatistics(path, values);
    } catch (...) {
        return false;
    }
}

bool GetDataStatistis(const std::string& path, std::string& value1, std::string& value2, std::string& value3,
                      std::string& value4, std::string& value5, std::string& value6) {
    try {
        std::string* values[6] = {&value1, &value2, &value3, &value4, &value5, &value6};
        // Values are assigned as they are found, so a false answer can leave some changed: if the
        // fifth feature is missing, value1, value4 and value2 are already overwritten.
        return pcinfo::ReadDataStatistics(path, values);
    } catch (...) {
        return false;
    }
}
