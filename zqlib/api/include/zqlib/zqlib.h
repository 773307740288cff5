/* zqlib's exported C interface: include this one header. */
#ifndef ZQLIB_ZQLIB_H
#define ZQLIB_ZQLIB_H

#include "ZqTypes.h"
#include "ZqFrame.h"
#include "ZqEvents.h"
#include "ZqLogon.h"
#include "ZqAccounts.h"
#include "ZqPassword.h"
#include "ZqConfig.h"
#include "ZqContacts.h"
#include "ZqConversation.h"
#include "ZqSms.h"
#include "ZqIvr.h"
#include "ZqFileTransfer.h"
#include "ZqPGroup.h"
#include "ZqHistory.h"

#endif /* ZQLIB_ZQLIB_H */
