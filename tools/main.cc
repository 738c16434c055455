// The tarvelle command: one program with a subcommand for each job.
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App app{"tarvelle: software metering for a network of workstations"};
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
