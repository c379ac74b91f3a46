// Session status and sign-out: Account::status and Account::logout (declared in
// account/account.h).
#pragma once

#include "account/account.h"
