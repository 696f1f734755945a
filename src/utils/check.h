#pragma once

namespace utils {

// Prints the runtime's check report to standard error:
//   Failed condition "(expr)" [path:line][function]
// followed by two line ends. It never stops the program.
void reportFailedCondition(const char* expr, const char* path, int line, const char* function);

}  // namespace utils

// Reports a failed check with an explicit source path; evaluates to the condition.
#define ZORTA_CHECK(cond, path, function) \
  ((cond) ? true : (::utils::reportFailedCondition(#cond, (path), __LINE__, (function)), false))
