// The folder received files go to (Settings::GetFileTransferPath, Settings::SetFileTransferPath).
#pragma once

#include "QuilloPAx/biz/Settings/Settings.h"
