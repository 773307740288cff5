/*
 * Runs the collectors one after another and records their results twice: as elements of an XML
 * tree for the file, and as items ending in "|" in the returned summary. The two differ in
 * content: time zone, language, monitors and addresses go only into the summary, while browsers
 * and mail clients go only into the file. A collector without a result adds no item, so an item's
 * place in the summary depends on what was found. One WMI session serves the whole run.
 */
#include "pcinfo/SysInfo.h"

#include <cstdio>
#include <memory>

#include <tinyxml.h>

#include "pcinfo/AnsiText.h"
#include "pcinfo/Collectors.h"

namespace pcinfo {
namespace {

// The parent takes ownership of the new element, and the document frees the whole tree; the
// returned pointer is valid only while the document lives.
TiXmlElement* AddElement(TiXmlNode* parent, const wchar_t* name) {
    return parent->LinkEndChild(new TiXmlElement(Ansi(name).c_str()))->ToElement();
}

void AddText(TiXmlNode* parent, const wchar_t* name, const std::string& text) {
    AddElement(parent, name)->LinkEndChild(new TiXmlText(text.c_str()));
}

// Empty fields keep their separators, so each field stays in its place: "a", "" and "c" give "a
// c|" with two spaces.
std::string Item(std::initializer_list<std::string> fields) {
    std::string item;
    bool first = true;
    for (const std::string& f : fields) {
        if (!first) item += ' ';
        item += f;
        first = false;
    }
    return item + "|";
}

}  // namespace

std::string WriteSysInfo(const std::string& path) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", ""));
    TiXmlElement* root = AddElement(&document, L"用户环境信息");
    TiXmlElement* hardware = AddElement(root, L"硬件信息");
    std::string summary;
    // Connects on the first query, not here.
    WmiSession wmi;

    if (auto cpu = CollectCpu()) {
        summary += Item({cpu->clock, cpu->vendor, cpu->name});
        TiXmlElement* e = AddElement(hardware, L"cpu");
        AddText(e, L"主频", cpu->clock + "HZ");
        AddText(e, L"类型", cpu->name);
        AddText(e, L"制造商", cpu->vendor);
    }
    if (auto memory = CollectMemory(wmi)) {
        // The capacity is not part of the summary item.
        summary += "{1} " + memory->type + " " + memory->manufacturer + "|";
        TiXmlElement* e = AddElement(hardware, L"内存");
        AddText(e, L"容量", memory->capacity + "G");
        AddText(e, L"类型", memory->type);
        AddText(e, L"制造商", memory->manufacturer);
    }
    if (auto video = CollectVideo(wmi)) {
        summary += Item({video->brand, video->frequency, video->memory, video->mode});
        TiXmlElement* e = AddElement(hardware, L"显卡");
        AddText(e, L"频率", video->frequency);
        AddText(e, L"容量", video->memory + "MB");
        AddText(e, L"分辨率", video->mode);
        AddText(e, L"品牌", video->brand);
    }
    for (const NetworkConfigRecord& n : CollectNetworkConfig(wmi)) {
        summary += Item({n.brand, n.rate, n.standard});
        TiXmlElement* e = AddElement(hardware, L"网卡");
        AddText(e, L"网络标准", n.standard);
        AddText(e, L"传输速率", n.rate);
        AddText(e, L"品牌", n.brand);
    }

    TiXmlElement* software = AddElement(root, L"软件信息");
    // Added before the query, so the element is present, though empty, when the system record
    // cannot be read.
    TiXmlElement* os = AddElement(software, L"操作系统");
    if (auto record = CollectOs(wmi)) {
        // The service pack goes only into the summary.
        summary += Item({record->name, record->type, record->version, record->servicePack});
        AddText(os, L"名称", record->name);
        AddText(os, L"类型", record->type);
        AddText(os, L"版本", record->version);
    }

    // The bias is empty, so this item starts with a space.
    if (auto zone = CollectTimeZone(wmi)) summary += Item({zone->bias, zone->standardName});
    if (auto language = CollectLanguage()) summary += Item({language->name, language->word});
    summary += Item({"", "", "0"});  // the spare item, never filled
    for (const std::string& name : CollectCompactFramework()) summary += name + "|";
    if (auto monitors = CollectMonitors()) summary += Item({monitors->resolution, monitors->count});
    // The empty fields put two spaces before the address and two between it and the gateway.
    for (const AddressRecord& a : CollectAddresses(CollectAdapters())) summary += Item({"", "", a.firstAddress, "", a.gateway});

    const SoftwareRecord programs = DetectSoftware();
    for (const ProgramRecord& p : programs.browsers) {
        TiXmlElement* e = AddElement(software, L"浏览器信息");
        AddText(e, L"名称", p.displayName);
        AddText(e, L"版本", p.version);
    }
    for (const ProgramRecord& p : programs.mailClients) {
        TiXmlElement* e = AddElement(software, L"邮件客户端信息");
        AddText(e, L"名称", p.displayName);
        AddText(e, L"版本", p.version);
    }

    // A failed open is passed over, and the summary is still returned.
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        document.Print(file);
        std::fclose(file);
    }
    wmi.Close();
    return summary;
}

}  // namespace pcinfo
