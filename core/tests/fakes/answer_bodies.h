// AnswerBodies: the bodies that a test's table of server answers points at.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "account_rules/server_answer.h"

namespace tamrix::fakes {

// Keeps every body it is given for as long as it lives, at a fixed address (a deque never moves
// what it holds), since a ServerAnswer only points at its body. Declare it before the table.
class AnswerBodies {
 public:
  // A response with `status` and `body`, read in full.
  account::ServerAnswer answer(long status, std::string body) {
    return account::ServerReply{status, &bodies_.emplace_back(std::move(body))};
  }

 private:
  std::deque<std::string> bodies_;
};

}  // namespace tamrix::fakes
