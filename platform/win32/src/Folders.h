// The stand-in's own folders and the XDG folders of the user.
#pragma once

#include <string>

namespace qwin32::detail {

// $HOME, or the password database's home folder.
std::string HomeFolder();
// An XDG base folder: the environment variable when it holds an absolute path, else home + fallback.
std::string XdgFolder(const char* variable, const char* fallback);
// A user folder of ~/.config/user-dirs.dirs (XDG_DOCUMENTS_DIR, ...), else home + fallback.
std::string XdgUserFolder(const char* key, const char* fallback);
// Makes path and its parents; answers false when it cannot.
bool MakeFolders(const std::string& path, unsigned mode);
// RuntimeFolder()/name, made private (0700) when missing; empty when it cannot be made.
std::string PrivateSubfolder(const std::string& name);

}  // namespace qwin32::detail
