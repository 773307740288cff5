#include <gtest/gtest.h>

#include <wmi.h>

#include "tests/support/AnswerHold.h"

namespace {

class TableFacts : public wmi::IFacts {
public:
    bool Instances(const std::string& className, std::vector<wmi::Object>* objects) override {
        hold.WaitWhileHeld();
        if (className != "Win32_NetworkAdapterConfiguration") return false;
        objects->push_back({{"Caption", wmi::Value::Text("up")}, {"IPEnabled", wmi::Value::Boolean(true)}});
        objects->push_back({{"Caption", wmi::Value::Text("down")}, {"IPEnabled", wmi::Value::Boolean(false)}});
        return true;
    }
    quillo::test::AnswerHold hold;
};

std::vector<std::string> Captions(wmi::Services& services, const std::string& query, HRESULT* result) {
    std::unique_ptr<wmi::Enumerator> e;
    std::vector<std::string> captions;
    *result = services.ExecQuery("WQL", query, &e);
    if (FAILED(*result)) return captions;
    wmi::Object o;
    ULONG returned = 0;
    while (e->Next(2000, &o, &returned) == WBEM_S_NO_ERROR && returned == 1) captions.push_back(o["caption"].AsText());
    return captions;
}

}  // namespace

TEST(Wmi, QueriesSelectAndFilter) {
    auto facts = std::make_shared<TableFacts>();
    wmi::SetFacts(facts);
    std::unique_ptr<wmi::Services> services;
    EXPECT_EQ(wmi::ConnectServer("ROOT\\DEFAULT", &services), WBEM_E_INVALID_NAMESPACE);
    ASSERT_EQ(wmi::ConnectServer("root\\cimv2", &services), WBEM_S_NO_ERROR);
    struct Case {
        const char* query;
        HRESULT result;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {"SELECT * FROM Win32_NetworkAdapterConfiguration", WBEM_S_NO_ERROR, {"up", "down"}},
        {"select * from Win32_NetworkAdapterConfiguration where IPEnabled = True", WBEM_S_NO_ERROR, {"up"}},
        {"SELECT * FROM Win32_NetworkAdapterConfiguration WHERE Caption = 'down'", WBEM_S_NO_ERROR, {"down"}},
        {"SELECT * FROM Win32_Nothing", WBEM_S_NO_ERROR, {}},
        {"SELECT Caption FROM Win32_NetworkAdapterConfiguration", WBEM_E_INVALID_QUERY, {}},
        {"DELETE FROM x", WBEM_E_INVALID_QUERY, {}},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Captions(*services, c.query, &hr), c.captions) << c.query;
        EXPECT_EQ(hr, c.result) << c.query;
    }
    std::unique_ptr<wmi::Enumerator> e;
    EXPECT_EQ(services->ExecQuery("SQL", "SELECT * FROM x", &e), WBEM_E_INVALID_QUERY_TYPE);
    wmi::SetFacts(nullptr);
}

TEST(Wmi, NextWaitsNoLongerThanAsked) {
    auto facts = std::make_shared<TableFacts>();
    facts->hold.Hold();
    wmi::SetFacts(facts);
    std::unique_ptr<wmi::Services> services;
    ASSERT_EQ(wmi::ConnectServer("ROOT\\CIMV2", &services), WBEM_S_NO_ERROR);
    std::unique_ptr<wmi::Enumerator> e;
    ASSERT_EQ(services->ExecQuery("WQL", "SELECT * FROM Win32_NetworkAdapterConfiguration", &e), WBEM_S_NO_ERROR);
    wmi::Object o;
    ULONG returned = 7;
    // The provider cannot answer before it is released: Next gave up after its own 50 ms.
    EXPECT_EQ(e->Next(50, &o, &returned), WBEM_S_TIMEDOUT);
    EXPECT_EQ(returned, 0u);
    facts->hold.Release();
    EXPECT_EQ(e->Next(WBEM_INFINITE, &o, &returned), WBEM_S_NO_ERROR);  // the answer came in the end
    wmi::SetFacts(nullptr);
}

TEST(Wmi, ValuesReadAsText) {
    EXPECT_EQ(wmi::Value::Integer(1073741824).AsText(), "1073741824");
    EXPECT_EQ(wmi::Value::Boolean(true).AsText(), "True");
    EXPECT_EQ(wmi::Value().AsText(), "");
}

TEST(Wmi, ThisMachineAnswersTheInventoryClasses) {
    std::unique_ptr<wmi::Services> services;
    ASSERT_EQ(wmi::ConnectServer("ROOT\\CIMV2", &services), WBEM_S_NO_ERROR);
    for (const char* cls : {"Win32_LogicalMemoryConfiguration", "WIN32_OPERATINGSYSTEM", "Win32_TimeZone"}) {
        std::unique_ptr<wmi::Enumerator> e;
        ASSERT_EQ(services->ExecQuery("WQL", std::string("SELECT * FROM ") + cls, &e), WBEM_S_NO_ERROR);
        wmi::Object o;
        ULONG returned = 0;
        EXPECT_EQ(e->Next(5000, &o, &returned), WBEM_S_NO_ERROR) << cls;
        EXPECT_FALSE(o.empty()) << cls;
    }
}
