// The usage-counter file: six feature elements under one features element, each with its count.
#include <tinyxml.h>

#include "pcinfo/AnsiText.h"
#include "pcinfo/SysInfo.h"

namespace pcinfo {
namespace {

// The features in file order; their values are value1 to value6 in this order.
const wchar_t* const kFeatures[6] = {L"添加常用联系人", L"多人会话", L"群发短信", L"即时会议", L"群发文件", L"群发邮件"};

const char* FirstChildText(const TiXmlElement* feature) {
    const TiXmlElement* count = feature ? feature->FirstChildElement() : nullptr;
    return count ? count->GetText() : nullptr;
}

}  // namespace

bool WriteDataStatistics(const std::string& path, const std::string* values) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", ""));
    TiXmlElement* root = document.LinkEndChild(new TiXmlElement(Ansi(L"用户行为统计").c_str()))->ToElement();
    TiXmlElement* features = root->LinkEndChild(new TiXmlElement(Ansi(L"主界面6大图标").c_str()))->ToElement();
    for (int i = 0; i < 6; ++i) {
        TiXmlElement* feature = features->LinkEndChild(new TiXmlElement(Ansi(kFeatures[i]).c_str()))->ToElement();
        TiXmlElement* count = feature->LinkEndChild(new TiXmlElement(Ansi(L"次数").c_str()))->ToElement();
        count->LinkEndChild(new TiXmlText(values[i].c_str()));
    }
    // Whether the file was written, so a caller learns that its counters were not kept.
    return document.SaveFile(path.c_str());
}

bool ReadDataStatistics(const std::string& path, std::string* values[6]) {
    if (path.empty()) return false;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) return false;
    const TiXmlElement* root = document.FirstChildElement();
    const TiXmlElement* features = root ? root->FirstChildElement() : nullptr;
    const TiXmlElement* first = features ? features->FirstChildElement() : nullptr;
    if (!first) return false;
    const char* text = FirstChildText(first);
    if (!text) return false;
    *values[0] = text;
    // The others are found among the first feature's later siblings, in any order.
    for (int index : {3, 1, 4, 2, 5}) {
        const TiXmlElement* feature = first->NextSiblingElement(Ansi(kFeatures[index]).c_str());
        text = FirstChildText(feature);
        if (!text) return false;
        *values[index] = text;
    }
    return true;
}

}  // namespace pcinfo
