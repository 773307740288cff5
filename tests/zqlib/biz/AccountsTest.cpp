/*
 * Checks the list of remembered accounts against real files. Records go in through Remember, which
 * writes them as XML to the data folder, and come back through a second CRememberedAccounts that
 * loads that file. The data folder is set for the whole process, so the fixture points it at a
 * temporary folder before a test and resets it afterwards. The parsing rules are tested without a
 * file, by handing text straight to ReadXml.
 */
#include "zqlib/biz/store/Accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"
#include "zqlib/biz/store/DataFile.h"

namespace zqbiz {
namespace {

class AccountsTest : public quillo::test::TempFolder {
  protected:
    void SetUp() override {
        // The base class has to run first because Wide() supplies the folder path. TearDown goes
        // the other way round and resets the data folder before the base class cleans up.
        TempFolder::SetUp();
        SetDataFolder(Wide());
    }
    void TearDown() override {
        SetDataFolder(L"");
        TempFolder::TearDown();
    }
    static AccountRecord Entry(const std::wstring& id, const std::wstring& mobile, int16_t idType, bool remember) {
        AccountRecord e;
        e.id = id;
        e.mobile = mobile;
        e.idType = idType;
        e.uri = L"sip:" + id + L"@qlp.example.cn;p=1";
        e.internalId = L"u" + id;
        e.password = L"5E3A0C1FDIGEST";
        e.presence = 400;
        e.autoLogin = true;
        e.remeberPassword = remember;
        return e;
    }
    static CRememberedAccounts Reloaded() {
        CRememberedAccounts accounts;
        accounts.Load();
        return accounts;
    }
};

TEST_F(AccountsTest, RememberKeysByIdOrMobileAndKeepsThePasswordOnlyWhenAsked) {
    CRememberedAccounts accounts;
    EXPECT_TRUE(accounts.Remember(Entry(L"916", L"13800138000", 1, true)));
    EXPECT_TRUE(accounts.Remember(Entry(L"917", L"13900139000", 2, false)));
    // The key depends on the id type: 916 with type 1 is stored under its id, 917 with type 2
    // under its mobile number. The last id holds the key, not the id, hence 13900139000.
    EXPECT_EQ(accounts.GetLastId(), L"13900139000");

    const std::wstring xml = LoadGlobalFile(GlobalFileAccounts);
    // Comparing the whole text pins the attribute order and the record order as well. The entry
    // remembered second is written first; its key also sorts first as text.
    EXPECT_EQ(xml,
              L"<Accounts lastid=\"13900139000\">"
              L"<Account id=\"917\" mobile=\"13900139000\" uri=\"sip:917@qlp.example.cn;p=1\" internalId=\"u917\" "
              L"password=\"\" presence=\"400\" autoLogin=\"1\" remeberPassword=\"0\" idtype=\"2\" />"
              L"<Account id=\"916\" mobile=\"13800138000\" uri=\"sip:916@qlp.example.cn;p=1\" internalId=\"u916\" "
              L"password=\"5E3A0C1FDIGEST\" presence=\"400\" autoLogin=\"1\" remeberPassword=\"1\" idtype=\"1\" />"
              L"</Accounts>");
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / "Accounts.dat.xml").c_str(), &st));
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone, which
    // matters because the file can hold a password.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CRememberedAccounts loaded = Reloaded();
    AccountRecord e;
    ASSERT_TRUE(loaded.Find(L"13900139000", e));
    EXPECT_TRUE(e.password.empty());
    EXPECT_EQ(e.idType, 2);
    ASSERT_TRUE(loaded.Find(L"916", e));
    EXPECT_EQ(e.password, L"5E3A0C1FDIGEST");
    EXPECT_EQ(e.uri, L"sip:916@qlp.example.cn;p=1");
    EXPECT_TRUE(e.autoLogin && e.remeberPassword);

    // Remembering again replaces; turning remembering off drops the stored password.
    AccountRecord again = Entry(L"916", L"13800138000", 1, false);
    // A password different from the stored one shows that neither the old nor the new value
    // reaches the file.
    again.password = L"OTHER";
    EXPECT_TRUE(loaded.Remember(again));
    ASSERT_TRUE(Reloaded().Find(L"916", e));
    EXPECT_TRUE(e.password.empty());
    // Still two entries, since 916 replaced the record under the same key.
    EXPECT_EQ(Reloaded().GetEntries().size(), 2u);
}

TEST_F(AccountsTest, ForgetClearsTheLastIdWhichTheNextSaveRefills) {
    CRememberedAccounts accounts;
    // Forget refuses while the list has not been loaded. After the Remember calls below it works
    // without an explicit Load.
    EXPECT_FALSE(accounts.Forget(L"916")) << "not loaded";
    accounts.Remember(Entry(L"916", L"", 1, false));
    accounts.Remember(Entry(L"915", L"", 1, false));
    EXPECT_FALSE(accounts.Forget(L"999"));
    EXPECT_TRUE(accounts.Forget(L"915"));
    // 915 was the last id until it was forgotten, so the file now names 916, the one record left.
    EXPECT_EQ(Reloaded().GetLastId(), L"916");
    EXPECT_EQ(Reloaded().GetEntries().size(), 1u);
}

TEST_F(AccountsTest, ReadingIsLenient) {
    struct Case {
        const char* name;
        std::wstring xml;
        size_t entries;
        std::wstring lastId;
        bool loaded;
    };
    const Case cases[] = {
        {"empty text", L"", 0, L"", false},
        {"other root", L"<Other/><Account id=\"1\"/>", 0, L"", true},
        {"empty key skipped, first of a key kept",
         L"<?xml version=\"1.0\"?><Accounts lastid=\"1\"><Account id=\"\"/><Account id=\"1\" presence=\"1\"/>"
         L"<Account id=\"1\" presence=\"2\"/><Account idtype=\"2\" mobile=\"138\" unknown=\"x\"/></Accounts>",
         2, L"1", true},
        {"stops at another element", L"<Accounts><Account id=\"1\"/><Other/><Account id=\"2\"/></Accounts>", 1, L"",
         true},
        {"keeps what came before an xml error", L"<Accounts><Account id=\"1\"/><Account id=\"2", 1, L"", true},
        {"password without remembering is dropped", L"<Accounts><Account id=\"1\" password=\"p\"/></Accounts>", 1, L"",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRememberedAccounts accounts;
        accounts.ReadXml(c.xml);
        EXPECT_EQ(accounts.GetEntries().size(), c.entries);
        EXPECT_EQ(accounts.GetLastId(), c.lastId);
        // Empty text leaves the list unloaded, while a foreign root counts as loaded with no
        // entries.
        EXPECT_EQ(accounts.IsLoaded(), c.loaded);
        for (const auto& [key, e] : accounts.GetEntries()) {
            EXPECT_TRUE(e.password.empty());
            if (key == L"1") {
                // The case with a repeated key is the one with two entries, and there the first
                // record's presence 1 must win over the later 2. The other cases give no presence,
                // so it stays 0.
                EXPECT_EQ(e.presence, c.entries == 2 ? 1 : 0);
            }
        }
    }
}

}  // namespace
}  // namespace zqbiz
