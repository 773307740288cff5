/*
 * Checks the machine inventory, which is written as an XML file and returned as a summary with "|"
 * after each part, and the separate file of six usage counters. For exact comparisons the fixture
 * puts fakes behind the hardware and WMI queries and fills the registry. These fakes and the WMI
 * timeout are global settings, so TearDown resets them for the tests that follow. The remaining
 * tests use no fakes: they cover the string helpers, the shape of the real machine's inventory,
 * the counters, and the shared library through its exported symbols.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <qwin32.h>
#include <tinyxml.h>
#include <windows.h>
#include <wmi.h>

#include "pcinfo/Collectors.h"
#include "pcinfo/SysInfo.h"
#include "pcinfo/WmiSession.h"
#include "tests/platform/win32/TempEnv.h"
#include "tests/support/AnswerHold.h"
#include "tests/support/EventWait.h"

namespace fs = std::filesystem;

namespace {

// The first call only measures and the second converts. The length is passed explicitly, so no
// terminator is counted, and empty text gives an empty string. CP_ACP means the result is GBK only
// while that is the active code page.
std::string Gbk(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Binary mode keeps the bytes as written. A file that is not there reads as an empty string, so a
// failed write shows up as a mismatch.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One processor, two adapters and two screens. Of the adapters only the first has addresses, and
// the expected summary shows just the first of these with the gateway.
class FakeMachine : public qwin32::IMachine {
public:
    std::vector<qwin32::ProcessorInfo> Processors() override {
        return {{2394, "GenuineIntel", "Intel(R) Core(TM) i5 CPU"}};
    }
    std::vector<qwin32::NetworkAdapter> Adapters() override {
        qwin32::NetworkAdapter wired;
        wired.name = "eth0";
        wired.description = "Intel Ethernet";
        wired.addresses = {{"192.168.1.10", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}};
        wired.gateway = "192.168.1.1";
        qwin32::NetworkAdapter wireless;
        wireless.name = "wlan0";
        wireless.description = "Wireless";
        return {wired, wireless};
    }
    qwin32::ScreenInfo Screens() override { return {1280, 1024, 2}; }
    LCID DefaultLocale() override { return locale; }
    // 2052 is Simplified Chinese; a test may set another language before it writes the inventory.
    LCID locale = 2052;
};

// Answers by exact class name, so the mixed spellings below have to match the queries letter for
// letter. A class not listed here returns false, as a failed query.
class FakeFacts : public wmi::IFacts {
public:
    bool Instances(const std::string& className, std::vector<wmi::Object>* objects) override {
        using wmi::Value;
        // Comes before any answer is built, so a held provider delivers nothing until Release.
        hold.WaitWhileHeld();
        if (className == "Win32_LogicalMemoryConfiguration")
            objects->push_back({{"TotalPhysicalMemory", Value::Text(memoryText)}});
        else if (className == "WIN32_VIDEOCONTROLLER")
            objects->push_back({{"AdapterCompatibility", Value::Text("NVIDIA")},
                                {"AdapterRAM", Value::Integer(1073741824)},
                                {"VideoModeDescription", Value::Text("1280 x 1024 x 4294967296 colors")}});
        else if (className == "Win32_NetworkAdapterConfiguration") {
            // Only the adapter with IPEnabled true reaches the expected inventory; the disabled
            // one below must not show up.
            objects->push_back({{"Caption", Value::Text("[00000001] Intel Ethernet")},
                                {"IPEnabled", Value::Boolean(true)},
                                {"AdapterType", Value::Text("Ethernet 802.3")}});
            objects->push_back({{"Caption", Value::Text("[00000002] Wireless")}, {"IPEnabled", Value::Boolean(false)}});
        } else if (className == "WIN32_OPERATINGSYSTEM")
            objects->push_back({{"Caption", Value::Text("Debian GNU/Linux 12 (bookworm)")},
                                {"CreationClassName", Value::Text("Win32_OperatingSystem")},
                                {"Version", Value::Text("6.1.0")},
                                {"CSDVersion", Value()}});
        else if (className == "Win32_TimeZone")
            objects->push_back({{"StandardName", Value::Text("中国标准时间")}});
        else
            return false;
        return true;
    }
    quillo::test::AnswerHold hold;
    // Counted in kilobytes: 8388608 / 1024 / 1024 = 8, which the file shows as 8G. Kept as text so
    // that a test can replace it with something that is no number.
    std::string memoryText = "8388608";
};

// Creates the key with its missing parents, or opens it if it exists. The size is in bytes and
// includes the terminator, so an empty value still stores one character.
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyW(root, path.c_str(), &key), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

class PcInfo : public ::testing::Test {
protected:
    void SetUp() override {
        qwin32::SetMachine(machine);
        wmi::SetFacts(facts);
        // The fake provider answers at once, however long a busy machine takes to run it.
        pcinfo::WmiSession::SetTimeout(quillo::test::kEventWaitMs);
        const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        struct Entry {
            const wchar_t* key;
            const wchar_t* name;
            const wchar_t* version;
            const wchar_t* parent;
        };
        // The expected file lists the first and fourth entries as browsers, the second and fifth
        // as mail clients. The Outlook update matches by name too, but is left out because it has
        // a parent; the text editor matches nothing. The results follow the order of the key
        // names, not of this table: 360SE before IE8, Foxmail before Outlook2007.
        const Entry entries[] = {
            {L"IE8", L"Windows Internet Explorer 8", L"8.0", nullptr},
            {L"Outlook2007", L"Microsoft Office OUTLOOK 2007", L"12.0", nullptr},
            {L"OutlookUpdate", L"Update for Outlook 2007", L"1", L"Microsoft Office OUTLOOK 2007"},
            {L"360SE", L"360安全浏览器", L"6.0", nullptr},
            {L"Foxmail", L"Foxmail 7.2", L"7.2", nullptr},
            {L"Editor", L"Text Editor", L"1.0", nullptr},
        };
        for (const Entry& e : entries) {
            SetString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"DisplayName", e.name);
            SetString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"DisplayVersion", e.version);
            // Entries without a parent lack the value altogether instead of holding an empty one.
            if (e.parent) SetString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"ParentDisplayName", e.parent);
        }
        for (const wchar_t* v : {L"v3.5.0.0", L"v2.0.0.0"})
            SetString(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\Microsoft\\.NETCompactFramework\\") + v, L"x", L"");
        SetString(HKEY_LOCAL_MACHINE,
                  L"SYSTEM\\ControlSet001\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\eth0\\Connection",
                  L"Name", L"本地连接");
    }
    void TearDown() override {
        // Released first, so that a provider call still waiting in Instances can finish before the
        // fakes are taken away.
        facts->hold.Release();
        qwin32::SetMachine(nullptr);
        wmi::SetFacts(nullptr);
        pcinfo::WmiSession::SetTimeout(5000);
    }

    TempEnv env;
    std::shared_ptr<FakeMachine> machine = std::make_shared<FakeMachine>();
    std::shared_ptr<FakeFacts> facts = std::make_shared<FakeFacts>();
    // Built from env, so it has to be declared after it.
    std::string file = env.Root() + "/sysinfo.xml";
};

// Only a bare pointer is passed on, so the caller must supply all six values.
bool SetCounters(const std::string& path, std::vector<std::string> values) {
    return pcinfo::WriteDataStatistics(path, values.data());
}

// The reader takes an array of pointers and fills the strings directly, so whatever it read before
// a failure stays visible in v.
bool GetCounters(const std::string& path, std::string (&v)[6]) {
    std::string* values[6] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
    return pcinfo::ReadDataStatistics(path, values);
}

}  // namespace

TEST_F(PcInfo, InventoryFileAndSummaryFromTheFacts) {
    const std::string summary = pcinfo::WriteSysInfo(file);
    // Empty fields keep their separating blanks: the missing service pack leaves one after 6.1.0.
    // The video memory is converted to megabytes: 1073741824 / 1048576 = 1024.
    EXPECT_EQ(summary, Gbk(L"2394 GenuineIntel Intel(R) Core(TM) i5 CPU|"
                           L"{1}  |"
                           L"NVIDIA  1024 1280 x 1024 x 4294967296 colors|"
                           L"[00000001] Intel Ethernet  Ethernet 802.3|"
                           L"Debian GNU/Linux 12 (bookworm) Win32_OperatingSystem 6.1.0 |"
                           L" 中国标准时间|"
                           L"中文(简体) Chinese|"
                           L"  0|"
                           L"v2.0.0.0|v3.5.0.0|"
                           L"1280 * 1024 2|"
                           L"  192.168.1.10  192.168.1.1|"
                           L"    |"));
    // Compared byte for byte, with indentation and line ends. Fields without a source stay as
    // empty elements here, unlike whole parts without an answer, which are dropped.
    EXPECT_EQ(ReadFile(file), Gbk(LR"(<?xml version="1.0" encoding="GB2312" ?>
<用户环境信息>
    <硬件信息>
        <cpu>
            <主频>2394HZ</主频>
            <类型>Intel(R) Core(TM) i5 CPU</类型>
            <制造商>GenuineIntel</制造商>
        </cpu>
        <内存>
            <容量>8G</容量>
            <类型></类型>
            <制造商></制造商>
        </内存>
        <显卡>
            <频率></频率>
            <容量>1024MB</容量>
            <分辨率>1280 x 1024 x 4294967296 colors</分辨率>
            <品牌>NVIDIA</品牌>
        </显卡>
        <网卡>
            <网络标准>Ethernet 802.3</网络标准>
            <传输速率></传输速率>
            <品牌>[00000001] Intel Ethernet</品牌>
        </网卡>
    </硬件信息>
    <软件信息>
        <操作系统>
            <名称>Debian GNU/Linux 12 (bookworm)</名称>
            <类型>Win32_OperatingSystem</类型>
            <版本>6.1.0</版本>
        </操作系统>
        <浏览器信息>
            <名称>360安全浏览器</名称>
            <版本>6.0</版本>
        </浏览器信息>
        <浏览器信息>
            <名称>Windows Internet Explorer 8</名称>
            <版本>8.0</版本>
        </浏览器信息>
        <邮件客户端信息>
            <名称>Foxmail 7.2</名称>
            <版本>7.2</版本>
        </邮件客户端信息>
        <邮件客户端信息>
            <名称>Microsoft Office OUTLOOK 2007</名称>
            <版本>12.0</版本>
        </邮件客户端信息>
    </软件信息>
</用户环境信息>
)"));
}

TEST_F(PcInfo, MissingSourcesLeaveTheirPartsOut) {
    // No WMI answer in time, an unknown language, no screens and no adapters with addresses.
    // The held provider cannot answer before the test ends: the summary comes after the session's own 50 ms.
    facts->hold.Hold();
    pcinfo::WmiSession::SetTimeout(50);
    machine->locale = 1041;
    qwin32::SetMachine(machine);
    const std::string summary = pcinfo::WriteSysInfo(file);
    // Compares only what precedes the "  0|" part. The unanswered parts and the unknown language
    // vanish together with their bars, except for a single " |". If "  0|" were missing, the whole
    // summary would be compared and the test would fail.
    EXPECT_EQ(summary.substr(0, summary.find("  0|")), "2394 GenuineIntel Intel(R) Core(TM) i5 CPU| |");
    const std::string xml = ReadFile(file);
    EXPECT_EQ(xml.find(Gbk(L"<内存>")), std::string::npos);
    EXPECT_EQ(xml.find(Gbk(L"<网卡>")), std::string::npos);
    // The processor comes from the machine interface and not from WMI, so it survives the timeout.
    EXPECT_NE(xml.find("<cpu>"), std::string::npos);
    // A path that cannot be written still gives the summary.
    EXPECT_EQ(pcinfo::WriteSysInfo(env.Root() + "/missing/x.xml").substr(0, 10), summary.substr(0, 10));
}

TEST_F(PcInfo, MemoryThatIsNoNumberCountsAsZero) {
    facts->memoryText = "lots";
    pcinfo::WmiSession wmi;
    // The query itself succeeds, so a record must come back, with the text "0" as its capacity,
    // and not an empty result.
    auto memory = pcinfo::CollectMemory(wmi);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->capacity, "0");
}

TEST(PcInfoHelpers, MailClientsMatchInAnyCase) {
    EXPECT_TRUE(pcinfo::MatchesAny("Microsoft Office Outlook", {"Foxmail", "OutLook"}));
    // Neither the text nor the patterns are in one case, so a match needs both sides folded.
    EXPECT_TRUE(pcinfo::MatchesAny("FOXMAIL", {"Foxmail", "OutLook"}));
    EXPECT_FALSE(pcinfo::MatchesAny("Thunderbird", {"Foxmail", "OutLook"}));
    // The two middle bytes form one GBK character. Only ASCII letters may change, or Chinese names
    // would be damaged.
    EXPECT_EQ(pcinfo::ToUpper("a\xD6\xD0z"), "A\xD6\xD0Z");
}

// No fakes here, so the values depend on the machine. Only the shape is checked: the fixed parts
// of the summary, the element names and the units at the end of the values.
TEST(PcInfoMachine, ThisMachineGivesASaneFile) {
    TempEnv env;
    const std::string file = env.Root() + "/real.xml";
    const std::string summary = pcinfo::WriteSysInfo(file);
    // Must stop the test on failure, as back() on an empty string is undefined.
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary.back(), '|');
    EXPECT_NE(summary.find("{1}  |"), std::string::npos);
    EXPECT_NE(summary.find("|  0|"), std::string::npos);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(file.c_str()));
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->Value()), Gbk(L"用户环境信息"));
    const TiXmlElement* hardware = root->FirstChildElement(Gbk(L"硬件信息").c_str());
    ASSERT_NE(hardware, nullptr);
    const TiXmlElement* cpu = hardware->FirstChildElement("cpu");
    ASSERT_NE(cpu, nullptr);
    // Taken by position: the clock rate is the first child of cpu, as the capacity is of the
    // memory element below.
    const char* clock = cpu->FirstChildElement()->GetText();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(std::string(clock).ends_with("HZ"));
    const TiXmlElement* memory = hardware->FirstChildElement(Gbk(L"内存").c_str());
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(std::string(memory->FirstChildElement()->GetText()).ends_with("G"));
    ASSERT_NE(root->FirstChildElement(Gbk(L"软件信息").c_str()), nullptr);
}

TEST(UsageCounters, RoundTripAndFailures) {
    TempEnv env;
    const std::string file = env.Root() + "/stat.xml";
    ASSERT_TRUE(SetCounters(file, {"3", "0", "12", "1", "0", "7"}));
    std::string v[6];
    ASSERT_TRUE(GetCounters(file, v));
    EXPECT_EQ((std::vector<std::string>(v, v + 6)), (std::vector<std::string>{"3", "0", "12", "1", "0", "7"}));
    EXPECT_NE(ReadFile(file).find(Gbk(L"<用户行为统计>")), std::string::npos);

    // Features after the first may come in any order.
    std::ofstream(file) << Gbk(LR"(<?xml version="1.0" encoding="GB2312" ?>
<用户行为统计><主界面6大图标>
<添加常用联系人><次数>5</次数></添加常用联系人>
<群发邮件><次数>6</次数></群发邮件><群发文件><次数>4</次数></群发文件><群发短信><次数>3</次数></群发短信>
<即时会议><次数>9</次数></即时会议><多人会话><次数>2</次数></多人会话>
</主界面6大图标></用户行为统计>)");
    ASSERT_TRUE(GetCounters(file, v));
    // Each count lands in the slot of its feature's name, whatever its place in the file: 群发邮件
    // with 6 comes second there but belongs in slot 5, and 多人会话 with 2 comes last and belongs in
    // slot 1.
    EXPECT_EQ((std::vector<std::string>(v, v + 6)), (std::vector<std::string>{"5", "2", "3", "9", "4", "6"}));

    // A missing feature fails after the values before it were read.
    std::ofstream(file) << Gbk(LR"(<a><b><c><n>8</n></c><即时会议><n>1</n></即时会议></b></a>)");
    EXPECT_FALSE(GetCounters(file, v));
    // The slots held 5 and 9 from the read before, so 8 and 1 prove new values. The first feature
    // is found by position, since c is no known name; 即时会议 is found by its name.
    EXPECT_EQ(v[0], "8");
    EXPECT_EQ(v[3], "1");

    EXPECT_FALSE(GetCounters("", v));
    EXPECT_FALSE(GetCounters(env.Root() + "/none.xml", v));
    // A file that cannot be written is reported.
    EXPECT_FALSE(SetCounters(env.Root() + "/missing/stat.xml", {"1", "2", "3", "4", "5", "6"}));
    // The failed write must not create the missing directory either.
    EXPECT_FALSE(fs::exists(env.Root() + "/missing"));
}

TEST(PcInfoLibrary, ExportsItsThreeFunctions) {
    void* library = dlopen(PCINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using GetSysInfoFn = std::string (*)(const std::string&);
    // The mangled name fixes the function's name and parameter types, but not its return type, so
    // the cast has to state std::string correctly by hand.
    auto get = reinterpret_cast<GetSysInfoFn>(dlsym(library, "_Z10GetSysInfoRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"));
    ASSERT_NE(get, nullptr);
    TempEnv env;
    EXPECT_FALSE(get(env.Root() + "/lib.xml").empty());
    EXPECT_TRUE(fs::exists(env.Root() + "/lib.xml"));
    // Looked up but not called. The mangled names spell out the parameters: seven constant strings
    // for the setter, and for the getter one constant string followed by six it can write to. A
    // changed signature would make the lookup return null.
    EXPECT_NE(dlsym(library, "_Z16SetDataStatistisRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S6_S6_S6_S6_S6_"), nullptr);
    EXPECT_NE(dlsym(library, "_Z16GetDataStatistisRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERS4_S7_S7_S7_S7_S7_"), nullptr);
    dlclose(library);
}
