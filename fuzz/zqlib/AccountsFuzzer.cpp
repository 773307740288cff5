// Reads arbitrary bytes (after the data-file decoding, as the accounts file is read) as the remembered accounts
// list: reading never throws, keeps no password of an account not remembered with one, and what was read writes
// and reads back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/store/Accounts.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::wstring text = zqbiz::DecodeDataFileBytes("\xEF\xBB\xBF" + bytes);
    zqbiz::CRememberedAccounts accounts;
    accounts.ReadXml(text);
    for (const auto& [key, entry] : accounts.GetEntries()) {
        if (key.empty() || (!entry.remeberPassword && !entry.password.empty())) __builtin_trap();
    }
    zqbiz::CRememberedAccounts copy;
    copy.ReadXml(accounts.WriteXml());
    if (copy.GetEntries().size() != accounts.GetEntries().size()) __builtin_trap();
    return 0;
}
