/*
 * Registers the sex enumeration and the user card class that reports it. A card object is a
 * reference to a record owned elsewhere, and a getter runs on every attribute read, so nothing is
 * cached on the Python side. A script that needs card data after a callback must therefore keep
 * the property values themselves, not the card.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaVcard.h"

namespace bp = boost::python;

namespace pylink {

void RegisterVcard() {
    // Registered in the same function as the card, so the converter that the Sex property depends
    // on is in place whenever the class is.
    bp::enum_<SexType>("SexType", "sex of a user card")
        .value("Unknown", SX_Unknown)
        .value("Male", SX_Male)
        .value("Female", SX_Female);
    using V = VexaVcard;
    bp::class_<V> c("Vcard",
                    "A user card: the user's own, one handed to a callback (valid during the call) or one of a "
                    "search result (valid while the SearchResult lives). Properties read the card when asked; "
                    "once the card is gone IsValid() is False and every other name raises ReferenceError.",
                    bp::no_init);
    // Copying a card through this protocol adds a second object over the same record; it does not
    // make the data last longer.
    AddValueProtocol(c);
    // This is a method while the data names below are properties: "if card.IsValid:" without
    // parentheses would be true for a dead card too.
    c.def("IsValid", &V::IsValid, bp::args("self"), "True if is a valid Vcard");
    c.add_property("UserId", &V::GetUserId, "vexa id of user");
    c.add_property("Nickname", &V::GetNickname, "nickname");
    c.add_property("Impresa", &V::GetImpresa, "mood text");
    c.add_property("Portrait", &V::GetPortrait, "portrait id");
    c.add_property("Name", &V::GetName, "personal name");
    c.add_property("Province", &V::GetProvince, "province");
    c.add_property("City", &V::GetCity, "city");
    // Both spellings call the same getter; the same goes for Mp and mp.
    c.add_property("Fid", &V::GetFid, "fid");
    c.add_property("fid", &V::GetFid, "same as Fid");
    c.add_property("Mp", &V::GetMp, "mobile number");
    c.add_property("mp", &V::GetMp, "same as Mp");
    // Score, Age and Level come out as text, so convert them before comparing: as strings, "9"
    // sorts after "10".
    c.add_property("Score", &V::GetScore, "score (the text the service sent)");
    c.add_property("Sms", &V::GetSms, "True when the card has no SMS-left text or it is \"0.0.0\"");
    c.add_property("Age", &V::GetAge, "age (the text the service sent)");
    c.add_property("LunarAnimal", &V::GetLunarAnimal, "lunar animal");
    c.add_property("Horoscope", &V::GetHoroscope, "horoscope");
    c.add_property("Level", &V::GetLevel, "level (the text the service sent)");
    c.add_property("BloodType", &V::GetBloodType, "blood type");
    c.add_property("Phone", &V::GetPhone, "telephone");
    c.add_property("Email", &V::GetEmail, "e-mail address");
    c.add_property("Title", &V::GetTitle, "job title");
    c.add_property("Company", &V::GetCompany, "company");
    c.add_property("CompanyHomepage", &V::GetCompanyHomepage, "company homepage");
    c.add_property("ProvinceCode", &V::GetProvinceCode, "province code");
    c.add_property("SmsLeft", &V::GetSmsLeft, "SMS-left text");
    c.add_property("Sex", &V::GetSex, "SexType from the first character of the sex text, Unknown without one");
    c.add_property("Birthday", &V::GetBirthday, "birthday");
    c.add_property("Wid", &V::GetWid, "wid");
    c.add_property("Otherphone", &V::GetOtherphone, "other telephone");
    c.add_property("Hobby", &V::GetHobby, "hobby");
    c.add_property("Major", &V::GetMajor, "major");
    c.add_property("Focus", &V::GetFocus, "focus");
    c.add_property("UpperScore", &V::GetUpperScore, "upper score");
    // A method, unlike the properties around it, so it needs parentheses.
    c.def("GetClientType", &V::GetClientType, bp::args("self"), "return vcard client type");
    c.add_property("Remark", &V::GetRemark, "remark");
    c.add_property("PortraitLimit", &V::GetPortraitLimit, "portrait limit");
    c.add_property("ForecastArea", &V::GetForecastArea, "forecast area");
}

}  // namespace pylink
