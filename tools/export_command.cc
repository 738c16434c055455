#include "tools/export_command.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tarvelle/tarvelle.h>

#include "collection/load_save.h"
#include "platform/library_context.h"
#include "platform/record_log.h"
#include "tools/clickhouse_client.h"
#include "tools/clickhouse_schema.h"
#include "tools/clickhouse_settings.h"
#include "tools/report_command.h"
#include "tools/usage_rows.h"

namespace tarvelle::tools {
namespace {

struct ExportOptions {
  std::string site;  // empty: TARVELL.INI's ClientNetworkName
  std::string url;   // empty: the machine profile's
  bool progress = true;
};

// The highest export number that any earlier export of the site used, also
// one that failed before it was complete.
uint64_t LastVersion(ClickHouseClient& client, const std::string& site) {
  uint64_t last = 0;
  for (const char* table : {"products", "exports"}) {
    auto rows = client.Select(
        "SELECT max(version) FROM " + client.Qualified(table) + " WHERE site = " + SqlQuote(site),
        table);
    if (!rows.empty() && !rows[0].empty()) last = std::max<uint64_t>(last, std::stoull(rows[0][0]));
  }
  return last;
}

std::vector<std::string> EventLogRecords() {
  const platform::MachineProfile* p = platform::LibraryContext::Current().platform().profile;
  if (p == nullptr || p->event_log.empty()) return {};
  platform::RecordLogReader reader(p->event_log);
  std::vector<std::string> records;
  platform::Status s = reader.ReadNew(&records, size_t{1} << 30);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  return records;
}

void RunExport(const ExportOptions& options) {
  ClickHouseClient client(ReadClickHouseTarget(options.url));
  ExportStamp stamp;
  stamp.site =
      options.site.empty() ? database::ReadConfiguration().client_network_name : options.site;
  if (stamp.site.empty()) {
    throw std::runtime_error(
        "no site: TARVELL.INI names no [Network] ClientNetworkName; give --site");
  }
  // The server and its tables are checked before anything local is
  // touched: a server that cannot take the export leaves the files as they
  // were.
  EnsureClickHouseTables(client, true);
  const uint64_t last = LastVersion(client, stamp.site);

  std::unique_ptr<MainDatabase> main = LoadMainDatabase(options.progress);
  CLicenseData& db = *main->db;
  ReportScope scope;
  ReadScopeSeats(db, &scope);
  stamp.now = platform::LibraryContext::Current().platform().clock->Now();
  stamp.version = std::max<uint64_t>(static_cast<uint64_t>(std::max(stamp.now, 0)), last + 1);
  int users = 0, computers = 0;
  TableRows rows = UsageRows(db, stamp, &users, &computers, scope.seats);
  const platform::Text* text = platform::LibraryContext::Current().platform().text;
  // Read after the collection, so that its own events are in.
  rows["events"] = EventRows(EventLogRecords(), stamp, text ? text->code_page() : 1252);
  rows["exports"] = {ExportRow(stamp, users, computers)};
  const size_t total = InsertTableRows(client, rows);
  std::cout << "Exported site " << stamp.site << " to " << client.target().url << " (database "
            << client.target().database << "): " << rows["products"].size() << " products, "
            << rows["names"].size() << " names, " << rows["events"].size() << " events, " << total
            << " rows\n";
  // What could be read is exported; the agents that could not be read fail
  // the command, as they do the report.
  FailIfUnread(main->unread);
}

}  // namespace

void AddExportCommand(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export", "Collect the agents' data as report does and write the site's usage to ClickHouse");
  command->add_option("--site", options->site,
                      "Name of the site (default: ClientNetworkName of TARVELL.INI)");
  command
      ->add_option("--clickhouse", options->url,
                   "Server URL, http://HOST:PORT/ (default: Url of [ClickHouse] in the machine "
                   "profile)")
      ->type_name("URL");
  command->footer(
      "The server, database, user and password file come from the [ClickHouse] section of the\n"
      "machine profile (Url, Database, User, PasswordFile, Cluster, Timeout); the password file\n"
      "must be readable by its owner only.\n\n"
      "Hourly export on the collection server: the package installs a systemd user timer.\n"
      "  systemctl --user enable --now tarvelle-export.timer\n"
      "  loginctl enable-linger $USER      # so that it runs without a login\n"
      "A machine profile other than the default is named in ~/.config/tarvelle/export.env as\n"
      "TARVELLE_MACHINE=/path/machine.ini; the runs are in journalctl --user -u tarvelle-export.");
  command->callback([options] { RunExport(*options); });
}

}  // namespace tarvelle::tools
