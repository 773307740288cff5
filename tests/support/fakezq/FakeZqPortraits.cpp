// The fake core's portrait exports.
#include <string>

#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqExports.h"

#include <algorithm>

using quillo::test::FakeZqCore;

using quillo::test::fakezq::Called;
using quillo::test::fakezq::HandOut;
using quillo::test::fakezq::TakeBack;
using quillo::test::fakezq::Known;
using quillo::test::fakezq::Num;
using quillo::test::fakezq::Quoted;

namespace {

// No bytes gives null instead of an empty array, so a record of length 0 has a null data pointer.
// The frees can still pass that to delete[], which ignores null.
uint8_t* CopyBytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    auto* copy = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    return copy;
}

// Shared by contact, group and search portraits, which use the same record type. The bytes are
// copied, so the script can change while a caller holds the record.
_ZqContactPortrait* NewPortrait(FakeZqCore* core, const FakeZqCore::Portrait& portrait) {
    auto* record = new _ZqContactPortrait{portrait.crc, static_cast<int32_t>(portrait.bytes.size()),
                                          CopyBytes(portrait.bytes)};
    return HandOut(core, record);
}

// Takes the core instead of an export name because each caller runs Called with its own name
// first. Both deletes are skipped when TakeBack refuses the record.
void FreePortrait(FakeZqCore* core, _ZqContactPortrait* record) {
    if (!TakeBack(core, record)) return;
    delete[] record->data;
    delete record;
}

}  // namespace

extern "C" {

// An unset portrait gives null, but a portrait set without bytes gives a record with its checksum,
// length 0 and a null image. This record has its own type, hence the separate free.
_ZqUserPortrait* ZqGetUserPortrait(int32_t agent) {
    FakeZqCore* core = Called(L"ZqGetUserPortrait(" + Num(agent) + L")");
    if (!Known(core, agent) || !core->userPortrait) return nullptr;
    const auto& portrait = *core->userPortrait;
    return HandOut(core, new _ZqUserPortrait{portrait.crc, static_cast<int32_t>(portrait.bytes.size()),
                                             CopyBytes(portrait.bytes)});
}

void ZqFreeUserPortrait(_ZqUserPortrait* portrait) {
    FakeZqCore* core = Called(L"ZqFreeUserPortrait");
    if (!TakeBack(core, portrait)) return;
    delete[] portrait->image;
    delete portrait;
}

// A contact without a scripted portrait gives null. Looking it up with find keeps the query from
// adding an empty entry.
_ZqContactPortrait* ZqGetContactPortrait(int32_t agent, zq_contact_t contact) {
    FakeZqCore* core = Called(L"ZqGetContactPortrait(" + Num(agent) + L", " + Num(contact) + L")");
    if (!Known(core, agent)) return nullptr;
    auto found = core->contactPortraits.find(contact);
    return found == core->contactPortraits.end() ? nullptr : NewPortrait(core, found->second);
}

void ZqFreeContactPortrait(_ZqContactPortrait* portrait) {
    FreePortrait(Called(L"ZqFreeContactPortrait"), portrait);
}

// Groups have a map of their own, so a group and a contact with the same number don't share a
// portrait.
_ZqContactPortrait* ZqGetPGPortrait(int32_t agent, int32_t group) {
    FakeZqCore* core = Called(L"ZqGetPGPortrait(" + Num(agent) + L", " + Num(group) + L")");
    if (!Known(core, agent)) return nullptr;
    auto found = core->groupPortraits.find(group);
    return found == core->groupPortraits.end() ? nullptr : NewPortrait(core, found->second);
}

void ZqFreePGPortrait(_ZqContactPortrait* portrait) { FreePortrait(Called(L"ZqFreePGPortrait"), portrait); }

// The portrait is chosen by the group's address alone; the portrait's own address appears just in
// the call text. Two calls that differ in that alone get equal portraits in separate records.
_ZqContactPortrait* ZqGetSeachPGPortrait(int32_t agent, const wchar_t* groupUri, const wchar_t* portraitUrl) {
    const std::wstring uri = quillo::test::fakezq::Text(groupUri);
    FakeZqCore* core =
        Called(L"ZqGetSeachPGPortrait(" + Num(agent) + L", " + Quoted(groupUri) + L", " + Quoted(portraitUrl) + L")");
    if (!Known(core, agent)) return nullptr;
    auto found = core->searchPortraits.find(uri);
    return found == core->searchPortraits.end() ? nullptr : NewPortrait(core, found->second);
}

void ZqFreeGetSeachPGPortrait(_ZqContactPortrait* portrait) {
    FreePortrait(Called(L"ZqFreeGetSeachPGPortrait"), portrait);
}

}  // extern "C"
