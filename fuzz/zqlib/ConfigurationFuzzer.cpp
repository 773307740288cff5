// Feeds arbitrary bytes to the configuration's parsers of outside input: as a navigation answer (merged over a
// cached copy and parsed into the models), as a local settings file and a user settings file, as the content of a
// custom-configuration element and as a user-info element. Nothing may crash, hang or throw out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "fuzz/zqlib/BizFuzz.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/util/Exception.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace {

using quillo::fuzz::Guarded;
using quillo::fuzz::Text;

// Makes one session on first use and returns it for all later inputs, so configuration applied by
// one input is still there for the next. The context is declared first so that it is destroyed
// after the session pointer.
zqbiz::CSessionPtr& Agent() {
    static zqbiz::CProcessContext context;
    static zqbiz::CSessionPtr agent = [] {
        const int32_t id = context.CreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@x.test", L"1", L"d", 400};
        context.InitAgent(id, identity);
        zqbiz::CSessionPtr session;
        context.FindAgent(id, session);
        session->GetUserManager()->GetUser()->SetUserId(L"1");
        return session;
    }();
    return agent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zqbiz::CAccountManager& manager = *Agent()->GetAccountManager();
    zqbiz::CConfigurationManager& config = manager.GetConfigurationManager();
    zqbiz::CConfigurationManagerImpl& impl = *config.GetImpl();
    const std::wstring text = Text(data, size);

    // Each reader group has its own Guarded call: a refusal ends that group at the throwing line,
    // and the next group still runs on the same input.
    Guarded([&] {
        zqsys::xml::CXmlDocument cached, answer, work;
        cached.Parse(L"<config><servers><qlp-proxy>a</qlp-proxy></servers><hints><addbuddy-phrases><p>x</p><p>y</p>"
                     L"</addbuddy-phrases></hints></config>");
        answer.Parse(text);
        // The work document starts empty, so the first merge brings in the cached copy and the
        // second lays the answer over it; swapping them would let the cached values go over the
        // answer.
        zqbiz::MergeXml(&work, &cached);
        zqbiz::MergeXml(&work, &answer);
        config.ParseNavigationConfig(zqbiz::ChildElement(&work, L"config"));
        // The unmerged answer goes in by its first element, whatever its name, while the merged
        // tree above is entered through config.
        config.ParseNavigationConfig(answer.FirstChildElement());
    });
    Guarded([&] {
        zqbiz::CGlobalConfiguration global;
        global.LoadLocalConfiguration(text, L"<ImpsConfiguration><AppSettings/></ImpsConfiguration>");
        global.SetMobileNoDist(text);
        bool result = false;
        // A fixed number is looked up after the input has been stored, so the lookup runs with the
        // input in place.
        global.IsKrvnMobileNo(L"13800138000", result);
    });
    Guarded([&] {
        zqsys::xml::CXmlDocument settings;
        settings.Parse(text);
        impl.ParseUserConfig(settings.FirstChildElement());
        impl.ParseLegacyUserConfig(&settings);
    });
    // The text is first wrapped by EncodeCustomConfig, so the readers behind the decoding see it.
    // The second element holds the raw bytes in plain Base64, which puts arbitrary data before the
    // decoding itself; it uses data rather than text because Text folds all bytes from 0x80 up
    // into one character.
    Guarded([&] {
        zqsys::xml::CXmlDocument element;
        element.Parse(L"<custom-config version=\"1\">" + zqbiz::EncodeCustomConfig(text) + L"</custom-config>");
        config.ApplyCustomConfig(element.FirstChildElement());
        zqsys::xml::CXmlDocument raw;
        raw.Parse(L"<custom-config>" + zqsys::Base64EncodeWide(std::string(reinterpret_cast<const char*>(data), size)) +
                  L"</custom-config>");
        config.ApplyCustomConfig(raw.FirstChildElement());
    });
    Guarded([&] {
        zqsys::xml::CXmlDocument info;
        info.Parse(text);
        manager.GetUserManager().ApplyUserInfo(info.FirstChildElement(), false);
        manager.GetUserManager().ApplyOwnPresence(info.FirstChildElement());
        config.ApplyUserInfoResults(info.FirstChildElement());
    });
    return 0;
}
