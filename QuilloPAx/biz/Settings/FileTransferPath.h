// The folder received files go to: "Settings"/"FileTransferPath" of the user's profile, else the documents folder
// + "/AxQuilloFiles/" + the user's service number. UI thread.
#pragma once

#include <string>

namespace Settings {

// The folder, made with its missing parents.
std::wstring GetFileTransferPath();
// Stores the folder in the user's profile and saves it at once.
void SetFileTransferPath(const std::wstring& path);

}  // namespace Settings
