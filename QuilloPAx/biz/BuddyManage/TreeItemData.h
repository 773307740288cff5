// The texts of one tree node, handed to the tree control in one record that it reads when it draws the node.
// A contact node fills the contact texts (display name, status suffix, mood); a group node the group name
// and the count text; the group tree adds its portrait, status and role fields.
#pragma once

#include <cstdint>
#include <string>

struct TreeItemText {
    std::wstring name;
    std::wstring status;
    std::wstring mood;
    std::wstring extra;  // left empty by the contact trees
};

struct TreeItemData {
    enum Kind : uint8_t { kContact = 0, kGroup = 1 };

    uint8_t kind = kContact;
    TreeItemText contact;
    std::wstring groupName;
    std::wstring groupCount;
    std::wstring groupThird;
    int32_t groupValue1 = 0;
    int32_t groupValue2 = 0;
    std::wstring groupFourth;
    // The group tree's: a group row's portrait file, status icon (-1 none) and second text; a member row's self
    // flag and role icon (-1 none) with its flag and text.
    std::wstring imagePath;
    int statusIcon = -1;
    std::wstring secondText;
    bool self = false;
    int roleIcon = -1;
    bool roleIconFlag = false;
    std::wstring roleText;
};
