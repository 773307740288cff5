// The client's constant tables (see StaticTables.h).
#include "StaticTables.h"

// Copied character for character: full-width forms differ from the ASCII ones and are distinct shortcuts.
const wchar_t* const EmotionItem[kEmotionItemCount] = {
    L"desc:微笑shortcut::) ：） :-) ：-） ：－） name:smile_regular",
    L"desc:大笑shortcut::d :D ：d ：D ：ｄ ：Ｄ :-d :-D ：-d ：-D ：－ｄ ：－Ｄ :ｄ :-ｄ name:smile_teeth",
    L"desc:眨眼shortcut:;) ;-) ；） ；－） ；-） name:smile_wink",
    L"desc:惊讶shortcut::o :O ：o ：ｏ ：Ｏ ：O :-o :-0 ：-0 ：－０ :-O ：-o ：－ｏ ：－Ｏ ：-O :0 ：0 ：０ name:smile_omg",
    L"desc:吐舌笑脸shortcut::p :P ：p ：ｐ ：Ｐ ：P :-p :-P ：-p ：－ｐ ：－Ｐ ：-P name:smile_tongue",
    L"desc:热烈的笑脸shortcut:(h) (H) （h） （ｈ） （Ｈ） （H） name:smile_shades",
    L"desc:生气shortcut::@ ：@ ：＠ :-@ ：-@ ：－＠ name:smile_angry",
    L"desc:悲伤shortcut::( ：（ :-( ：-（ ：－（ :-< ：-〈 ：－〈 :< ：〈 name:smile_sad",
    L"desc:哭泣shortcut::’( :’-( ：‘-（ ：‘－（ :,( ：，（ :,-( ：，-（ ：，－（ ：‘（ :'( ：'（ :'-( ：'－（ name:smile_cry",
    L"desc:尴尬shortcut::\"> :-$ :$ name:smile_embaressed",
    L"desc:讽刺shortcut:^o) ^o( ^O( ^o-( ^O-( ^o-) name:smile_sarcastic",
    L"desc:生病shortcut::& ：＆ :-& ：-& ：－＆ ：& +o( name:smile_sick",
    L"desc:咬牙切齿shortcut:8o| 8O| ８ｏ｜ ８Ｏ｜ name:smile_baringteeth",
    L"desc:困shortcut:|o |O ｜ｏ ｜Ｏ |-o |-O ｜－ｏ ｜－Ｏ |-) name:smile_yawn",
    L"desc:保密shortcut::-# :x :X :-x :-X ：-x ：-X ：－ｘ ：－Ｘ :# ：# ：＃ ：-# ：－＃ name:smile_zipit",
    L"desc:转动的眼睛shortcut:8-) 8-） ８－） name:smile_eyeroll",
    L"desc:沉睡的弯月shortcut:(s) (S) （s） （ｓ） （Ｓ） （S） name:moon",
    L"desc:下雨shortcut:(st) (ST) （st） （ｓｔ） （ＳＴ） （ST） name:cloud_rain",
    L"desc:时钟shortcut:(o) (O) （o） （ｏ） （Ｏ） （O） (0) （0） （０） name:clock",
    L"desc:红心shortcut:(l) (L) （l） （ｌ） （Ｌ） （L） name:heart",
    L"desc:破碎的心shortcut:(u) (U) （u） （ｕ） （Ｕ） （U） name:heart_broken",
    L"desc:猫脸shortcut:(@) （@） （＠） name:cat",
    L"desc:狗脸shortcut:(&) （&） （＆） name:dog",
    L"desc:蜗牛shortcut:(sn) (SN) （sn） （ｓｎ） （ＳＮ） （SN） name:snail",
    L"desc:星星shortcut:(*) （*） （×） （＊） name:star",
    L"desc:太阳shortcut:(#) （#） （＃） name:sun",
    L"desc:彩虹shortcut:(r) (R) （r） （ｒ） （Ｒ） （R） name:rainbow",
    L"desc:左侧拥抱shortcut:({) （{） （｛） name:hug_girl",
    L"desc:右侧拥抱shortcut:(}) （}） （｝） name:hug_dude",
    L"desc:红唇shortcut:(k) (K) （k） （ｋ） （Ｋ） （K） name:kiss",
    L"desc:红玫瑰shortcut:(f) (F) （f） （ｆ） （Ｆ） （F） name:rose",
    L"desc:凋谢的玫瑰shortcut:(w) (W) （w） （ｗ） （Ｗ） （W） name:rose_wilted",
    L"desc:礼品盒shortcut:(g) (G) （g） （ｇ） （Ｇ） （G） name:present",
    L"desc:生日蛋糕shortcut:(^) name:cake",
    L"desc:音乐shortcut:(8) （8） （８） -8 name:music_note",
    L"desc:灯泡shortcut:(i) (I) （i） （ｉ） （Ｉ） （I） name:lightbulb",
    L"desc:想法shortcut:*-:) *:) *：） ×：） ＊：） *:-) ×：－） *：-） ＊：－） name:smile_idea",
    L"desc:咖啡shortcut:(c) (C) （c） （ｃ） （Ｃ） （C） name:coffee",
    L"desc:雨伞shortcut:(um) (UM) （um） （ｕｍ） （ＵＭ） （UM） name:umbrella",
    L"desc:手机shortcut:(mp) (MP) （mp） （ｍｐ） （ＭＰ） （MP） name:mobile",
    L"desc:计算机shortcut:(co) (CO) （co） （ｃｏ） （ＣＯ） （CO） name:computer",
    L"desc:失望shortcut::| ：| ：｜ :-| ：-| ：－｜ name:smile_whatchutalkingabout",
    L"desc:困惑shortcut::-/ ：/ ：／ ：-/ ：－／ ：＼ name:smile_confused",
    L"desc:担心shortcut::s :S ：s ：S ：ｓ ：Ｓ :-s :-S ：-s ：-S ：－ｓ ：－Ｓ name:smile_worried",
    L"desc:饮料shortcut:)-| ）-| ）－｜ name:smile_drink",
    L"desc:高脚杯shortcut:(d) (D) （d） （ｄ） （Ｄ） （D） name:martini",
    L"desc:天使shortcut:o:) O:) o：） O：） ｏ：） Ｏ：） o:-) O:-) o：-） ｏ：－） Ｏ：－） O：-） 0:) 0：） ０：） 0:-) ０：－） 0：-） name:smile_angle",
    L"desc:沉思shortcut::? ：？ :-? ：-？ ：－？ name:smile_thinking",
    L"desc:太棒了shortcut:(y) (Y) （y） （ｙ） （Ｙ） （Y） name:smile_great",
    L"desc:淘气shortcut:>:) 〉：） >:-) 〉：-） 〉：－） name:smile_naughty",
    L"desc:笨蛋、呆子shortcut::b :B ：b ：ｂ ：Ｂ ：B :-b :-B ：-b ：－ｂ ：－Ｂ ：-B name:smile_fool",
    L"desc:戴着太阳镜shortcut:b) (b) (B) （b） （ｂ） （Ｂ） （B） name:smile_cool",
    L"desc:加油shortcut:(jy) (JY) （jy） （ｊｙ） （ＪＹ） （JY） name:jyoy",
};

// Built once, on the first call, which the language makes thread-safe for a function-local static.
// A group has no name here, only its position (0 to 10), so inserting or reordering groups or
// files shifts every index that follows.
const std::vector<TImageGroup>& GetImageGroups() {
    static const std::vector<TImageGroup> groups = [] {
        std::vector<TImageGroup> g;
        g.push_back({L"\\Theme\\default\\",
                     {L"xresource\\online.png", L"xresource\\busy.png", L"xresource\\away.png", L"xresource\\hide.png"}});
        g.push_back({L"\\face\\Portraits\\", {L"default.png", L"Mobile.jpg"}});
        g.push_back({L"\\Theme\\default\\xresource\\",
                     {L"Level_goldencup.png", L"level_gold.png", L"level_silver.png", L"level_copper.png"}});
        // This picture also opens the group at position 6, so the flat list holds its path twice,
        // at 10 and 26.
        g.push_back({L"\\Theme\\default\\xresource\\chatDialog\\", {L"buddyinfodown_down.png"}});
        // Up to position 11 the file number is the position plus one. There is no number 13, so
        // position 12 holds number 14 and position 13 the plain PresenceIcon.png.
        g.push_back({L"\\Theme\\default\\xresource\\",
                     {L"PresenceIcon\\PresenceIcon_01.png", L"PresenceIcon\\PresenceIcon_02.png",
                      L"PresenceIcon\\PresenceIcon_03.png", L"PresenceIcon\\PresenceIcon_04.png",
                      L"PresenceIcon\\PresenceIcon_05.png", L"PresenceIcon\\PresenceIcon_06.png",
                      L"PresenceIcon\\PresenceIcon_07.png", L"PresenceIcon\\PresenceIcon_08.png",
                      L"PresenceIcon\\PresenceIcon_09.png", L"PresenceIcon\\PresenceIcon_10.png",
                      L"PresenceIcon\\PresenceIcon_11.png", L"PresenceIcon\\PresenceIcon_12.png",
                      L"PresenceIcon\\PresenceIcon_14.png", L"PresenceIcon.png"}});
        g.push_back({L"\\Theme\\default\\xresource\\", {L"clusterHeadpic.bmp"}});
        g.push_back({L"\\Theme\\default\\xresource\\chatDialog\\",
                     {L"buddyinfodown_down.png", L"buddyinfodown_normal.png", L"buddyinfodown_on.png",
                      L"buddyinfoup_down.png", L"buddyinfoup_normal.png", L"buddyinfoup_on.png"}});
        g.push_back({L"\\Theme\\default\\xresource\\", {L"clustertreeowner.png", L"clustertreeadmin.png"}});
        // Also listed in the group at position 1; the flat list repeats the path at 5 and 34.
        g.push_back({L"\\face\\Portraits\\", {L"Mobile.jpg"}});
        g.push_back({L"\\Theme\\default\\xresource\\", {L"clusterrequest.png", L"clusterdelete.png"}});
        g.push_back({L"\\Theme\\default\\xresource\\", {L"MainItemPeFriend.png", L"chatDialog\\ftlinebmp.bmp"}});
        return g;
    }();
    return groups;
}

// Each group's folder brings the backslash after the root, so the root should not end in one:
// C:\App gives C:\App\Theme\default\xresource\online.png as the first of 39 paths. Whether the
// files exist is not checked. A null spans just leaves the spans out.
std::vector<std::wstring> BuildImageGroupPaths(const std::wstring& root, std::vector<TImageGroupSpan>* spans) {
    std::vector<std::wstring> paths;
    if (spans) spans->clear();
    for (const TImageGroup& group : GetImageGroups()) {
        // Must come before the group's files are added, while the list's size is still the index
        // of the first of them. The first three groups have 4, 2 and 4 files, so the first four
        // spans start at 0, 4, 6 and 10.
        if (spans) spans->push_back({static_cast<int>(group.files.size()), static_cast<int>(paths.size())});
        for (const wchar_t* file : group.files) paths.push_back(root + group.folder + file);
    }
    return paths;
}

namespace {

// "" (not set) followed by "1" to "count".
std::vector<std::wstring> Numbered(int count, bool withEmpty) {
    std::vector<std::wstring> list;
    // The empty entry puts each number at the position equal to itself: with it "12" stands at 12,
    // without it at 11.
    if (withEmpty) list.emplace_back();
    for (int i = 1; i <= count; ++i) list.push_back(std::to_wstring(i));
    return list;
}

}  // namespace

// Thirteen entries; from 1 up the position is the month number, so it can go straight to
// GetDayListForMonth.
const std::vector<std::wstring>& GetMonthList() {
    static const std::vector<std::wstring> list = Numbered(12, true);
    return list;
}
// The day lists agree position by position and differ only in length, so a stored day means the
// same in each but may lie past the end: 31 is outside the 31 entries of the 30-day list, and
// GetListItemOrDefault then returns its fallback.
const std::vector<std::wstring>& GetDayList28() {
    static const std::vector<std::wstring> list = Numbered(28, true);
    return list;
}
// GetDayListForMonth, which takes no year, does not return this list.
const std::vector<std::wstring>& GetDayList29() {
    static const std::vector<std::wstring> list = Numbered(29, true);
    return list;
}
const std::vector<std::wstring>& GetDayList30() {
    static const std::vector<std::wstring> list = Numbered(30, true);
    return list;
}
const std::vector<std::wstring>& GetDayList31() {
    static const std::vector<std::wstring> list = Numbered(31, true);
    return list;
}
// Position 0 of GetMonthList takes the default branch together with 4, 6, 9 and 11.
const std::vector<std::wstring>& GetDayListForMonth(int month) {
    switch (month) {
    case 2:
        return GetDayList28();
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return GetDayList31();
    default:
        return GetDayList30();
    }
}
// Position 0 is unknown and 1 to 12 follow the animal cycle from rat to pig. As the position is
// what gets stored, reordering the texts would change the meaning of stored values.
const std::vector<std::wstring>& GetZodiacList() {
    static const std::vector<std::wstring> list = {L"未知", L"鼠", L"牛", L"虎", L"兔", L"龙", L"蛇",
                                                   L"马",   L"羊", L"猴", L"鸡", L"狗", L"猪"};
    return list;
}
// Unknown is 0, A, B, AB and O are 1 to 4, and other is 5.
const std::vector<std::wstring>& GetBloodTypeList() {
    static const std::vector<std::wstring> list = {L"未知", L"A型", L"B型", L"AB型", L"O型", L"其它"};
    return list;
}
// Position 0 is unknown; 1 to 12 run from Aries to Pisces, so they are not month numbers.
const std::vector<std::wstring>& GetStarSignList() {
    static const std::vector<std::wstring> list = {L"未知",   L"白羊座", L"金牛座", L"双子座", L"巨蟹座",
                                                   L"狮子座", L"处女座", L"天秤座", L"天蝎座", L"射手座",
                                                   L"魔羯座", L"水瓶座", L"双鱼座"};
    return list;
}
const std::vector<std::wstring>& GetGenderList() {
    static const std::vector<std::wstring> list = {L"保密", L"男", L"女"};
    return list;
}
// There is no not-set entry: position 0 is already a picture, 1.jpg. The paths have no leading
// backslash, so whoever joins them to a folder must supply it.
const std::vector<std::wstring>& GetPersonalPictureList() {
    static const std::vector<std::wstring> list = {L"resource\\1.jpg", L"resource\\2.jpg", L"resource\\3.jpg",
                                                   L"resource\\4.jpg", L"resource\\5.jpg", L"resource\\6.jpg"};
    return list;
}
const std::vector<std::wstring>& GetVisibilityList() {
    static const std::vector<std::wstring> list = {L"保密", L"对所有人公开"};
    return list;
}
// Without the empty entry the number is the position plus one: position 0 is "1" and 4 is "5".
const std::vector<std::wstring>& GetNumberList() {
    static const std::vector<std::wstring> list = Numbered(5, false);
    return list;
}

const wchar_t kUserConfigFileName[] = L"roridavidozuraz.xml";
const wchar_t kProfileRootElement[] = L"QuilloPAx";
// Has a backslash at both ends and so fits directly between a root and a theme name;
// kIvrLayoutPart has none in front.
const wchar_t kThemeFolderPart[] = L"\\Theme\\";
const wchar_t kIvrLayoutPart[] = L"config\\ivr\\ivr.xml";
const wchar_t kGroupProtocolPath[] = L"\\Theme\\config\\create_group\\group_protocol.txt";
// Names the same file as the image group at position 5, so a rename has to be made in both places.
const wchar_t kDefaultGroupPicturePath[] = L"\\Theme\\default\\xresource\\clusterHeadpic.bmp";
const wchar_t kMsgBoxWarningImage[] = L"xresource\\warning.png";
const wchar_t kMsgBoxNoticeImage[] = L"xresource\\noticepic.bmp";

// A system cursor loaded without a module is shared, so callers must not destroy the cached
// handle.
HCURSOR GetHandCursor() {
    static const HCURSOR cursor = LoadCursorW(nullptr, IDC_HAND);
    return cursor;
}
HCURSOR GetWaitCursor() {
    static const HCURSOR cursor = LoadCursorW(nullptr, IDC_WAIT);
    return cursor;
}
