// Running the built command from a test, and reading what it left on disk.
//
//   int status = 0;
//   std::string out = RunCommand(std::string(TARVELLE_CLI) + " events 2>&1", &status);
//   EXPECT_EQ(status, 0);
#ifndef TARVELLE_TESTS_SUPPORT_COMMAND_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_COMMAND_HELPERS_H_

#include <string>

namespace tarvelle::testing {

// The whole content of the host file at path; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Runs command through the shell and returns its standard output; *status
// gets the wait status. Empty, with *status untouched, when the shell cannot
// be started.
std::string RunCommand(const std::string& command, int* status);

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_COMMAND_HELPERS_H_
