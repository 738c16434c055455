// Where the export and the report find ClickHouse: the [ClickHouse] section
// of the machine profile.
//
//   [ClickHouse]
//   Url=http://127.0.0.1:8123/
//   Database=tarvelle                 ; default tarvelle
//   User=metering                     ; default: the server's default user
//   PasswordFile=/etc/tarvelle/clickhouse.pw   ; readable by its owner only
//   Cluster=sites                     ; the servers' remote_servers cluster, optional
//   Timeout=30                        ; seconds for a connection or an answer
//
// A relative PasswordFile is taken from the profile's directory.
#ifndef TARVELLE_TOOLS_CLICKHOUSE_SETTINGS_H_
#define TARVELLE_TOOLS_CLICKHOUSE_SETTINGS_H_

#include <string>

#include "tools/clickhouse_client.h"

namespace tarvelle::tools {

// The target of the current library context's machine profile; url_override,
// when not empty, replaces its Url. Reads the password file: one that is not
// a regular file of this user, or that others may read or write, is refused
// (ClickHouseError naming it). Throws ClickHouseError when no Url is known.
ClickHouseTarget ReadClickHouseTarget(const std::string& url_override);

// The password in the file at host_path (its first line), after checking that
// it is a regular file owned by this user with no access for group or
// others; not followed through a symbolic link. Throws ClickHouseError.
std::string ReadPasswordFile(const std::string& host_path);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_CLICKHOUSE_SETTINGS_H_
