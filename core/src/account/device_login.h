// Device sign-in: Account::login_start, Account::login_wait and Account::login_cancel (declared
// in account/account.h).
#pragma once

#include "account/account.h"
