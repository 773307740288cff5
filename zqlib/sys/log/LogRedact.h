// zqlib's loggers of outside text mask credentials with the one function that QuilloPAx's log uses as well.
#pragma once

#include "pcutil/LogRedact.h"

namespace zqsys {

using pcutil::RedactCredentials;

}  // namespace zqsys
