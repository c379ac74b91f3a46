// The vault client: Account::vault, Account::token and Account::save_token (declared in
// account/account.h), and the choice of the helper program.
#pragma once

#include "account/account.h"
