#include "tools/usage_report.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include <tarvelle/tarvelle.h>

#include "collection/agent_collection.h"
#include "platform/code_page.h"
#include "platform/library_context.h"

namespace tarvelle::tools {
namespace {

constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;

std::string Utf8(LPCSTR text) {
  const platform::Text* t = platform::LibraryContext::Current().platform().text;
  return platform::AnsiToUtf8(text ? text : "", t ? t->code_page() : 1252);
}

int32_t NextMidnight(int32_t now) {
  platform::Clock* clock = platform::LibraryContext::Current().platform().clock;
  platform::LocalTime lt;
  if (!clock->ToLocal(now, &lt)) return now;
  lt.hour = lt.minute = lt.second = 0;
  lt.day += 1;
  lt.is_dst = -1;
  return clock->FromLocal(&lt);
}

std::string DisplayName(CLicenseData& db, LPCSTR key) {
  CName* name = nullptr;
  if (db.UserNames.Lookup(key, name) || db.ComputerNames.Lookup(key, name)) {
    if (!name->DisplayName.IsEmpty()) return Utf8(name->DisplayName);
  }
  CGroup* group = nullptr;
  if (db.Groups.Lookup(key, group)) return "group " + Utf8(group->Name);
  return Utf8(key);
}

std::string KindOf(CLicenseData& db, const std::string& key) {
  CName* name = nullptr;
  if (!key.empty() && key[0] == '#') return "group";
  if (db.ComputerNames.Lookup(key.c_str(), name)) return "computer";
  return "user";
}

void Note(NameUsage& n, const metering::LastUse& use) {
  if (n.never) {
    n.never = false;
    n.before = use.before;
    n.last_use = use.time;
    return;
  }
  metering::LastUse merged = metering::LaterUse({n.last_use, n.before}, use);
  n.last_use = merged.time;
  n.before = merged.before;
}

// Every user and computer the collection saw gets its last use of the
// product: a user's from its records, a computer's from the users that sat
// at it then (their cross-references at their last use). Names with an
// agent and no record stay "never".
void AddLastUses(CLicenseData& db, const metering::LastUseTable& last_uses,
                 const std::string& product, std::map<std::string, NameUsage>* names) {
  for (CMapStringToNameInfo* map : {&db.UserNames, &db.ComputerNames}) {
    POSITION pos = map->GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CName* name = nullptr;
      map->GetNextAssoc(pos, key, name);
      names->try_emplace(static_cast<LPCSTR>(key));
    }
  }
  auto found = last_uses.find(product);
  if (found == last_uses.end()) return;
  for (const auto& [user, use] : found->second) {
    Note((*names)[user], use);
    CName* agent = nullptr;
    if (use.before || !db.UserNames.Lookup(user.c_str(), agent) || agent == nullptr) continue;
    CStringDll computer;
    if (!agent->CrossRef(use.time, computer)) continue;
    CName* known = nullptr;
    if (db.ComputerNames.Lookup(computer, known)) {
      Note((*names)[static_cast<LPCSTR>(computer)], use);
    }
  }
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string e = "\"";
  for (char c : s) {
    if (c == '"') e += '"';
    e += c;
  }
  return e + "\"";
}

std::string Hours(double h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", h);
  return buf;
}

nlohmann::json LastUseJson(const NameUsage& n) {
  if (n.never) return nullptr;
  return n.last_use;
}

std::string LastUseOf(const UsageReport& report, const NameUsage& n) {
  return report.last_uses ? LastUseText(n) : "";
}

// One character a value, from blank (0) to '@' (top).
std::string Shades(const std::vector<long>& values, long top) {
  static const char kShades[] = " .:-=+*#%@";
  std::string line;
  for (long v : values) line += kShades[v <= 0 ? 0 : 1 + (v * 8) / std::max(1L, top)];
  return line;
}

}  // namespace

int32_t UsageReportEnd(int32_t now) { return NextMidnight(now); }

void SortUsageReport(UsageReport* report) {
  for (ProductUsage& u : report->products) {
    std::sort(u.names.begin(), u.names.end(), [](const NameUsage& a, const NameUsage& b) {
      return a.hours != b.hours ? a.hours > b.hours : a.key < b.key;
    });
  }
  std::sort(report->products.begin(), report->products.end(),
            [](const ProductUsage& a, const ProductUsage& b) {
              return a.hours != b.hours ? a.hours > b.hours : a.description < b.description;
            });
}

SeatUse MeasureSeats(const std::vector<long>& hourly, long peak, long seats) {
  SeatUse use;
  use.peak = std::max(0L, peak);
  if (seats < 0) return use;
  use.never_needed = std::max(0L, seats - use.peak);
  for (size_t day = 0; day < hourly.size(); day += 24) {
    bool above = false;
    for (size_t h = day; h < day + 24 && h < hourly.size(); ++h) {
      if (hourly[h] > seats) {
        ++use.hours_above;
        above = true;
      }
    }
    use.days_above += above;
  }
  return use;
}

SeatUse MeasureSeats(CMeterData& summary, int32_t start, int32_t end, long seats) {
  std::vector<long> hourly;
  for (int32_t t = start; t < end; t += kHour) hourly.push_back(std::max<LONG>(0, summary[t]));
  return MeasureSeats(hourly, summary.GetRange(start, end), seats);
}

UsageReport BuildUsageReport(CLicenseData& db, int32_t now, const ReportScope& scope) {
  UsageReport report;
  report.now = now;
  report.days = std::clamp(scope.days, 1, kMostReportDays);
  report.end = NextMidnight(now);
  report.start = report.end - report.days * kDay;
  report.users = db.UserNames.GetCount();
  report.computers = db.ComputerNames.GetCount();
  const metering::LastUseTable last_uses = metering::LastUses(db);
  bool product_found = scope.product.empty();
  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* p = nullptr;
    db.Products.GetNextAssoc(pos, key, p);
    ProductUsage u;
    u.key = Utf8(key);
    u.description = Utf8(p->Description);
    if (!scope.product.empty() && u.description != scope.product) continue;
    product_found = true;
    u.vendor = Utf8(p->Vendor);
    u.owner = Utf8(p->Owner);
    u.unused_days = metering::UnusedDaysOf(db, *p);
    auto seats = scope.seats.find(static_cast<LPCSTR>(p->Description));
    if (seats != scope.seats.end()) u.seats = seats->second;
    char definition[260];
    CLicenseData::ConvertProductToString(definition, p->FileName, p->DateFrom, p->DateTo);
    u.definition = Utf8(definition);

    POSITION in_use = p->InUse.GetStartPosition();
    while (in_use != nullptr) {
      CStringDll user_key;
      CUser* user = nullptr;
      p->InUse.GetNextAssoc(in_use, user_key, user);
      u.running.push_back(Utf8(user_key));
    }
    std::sort(u.running.begin(), u.running.end());

    std::map<std::string, NameUsage> names;  // by the key in the database's text
    std::set<std::string> metered;
    // Summed in whole seconds, so that the total does not depend on the order.
    int64_t seconds = 0;
    POSITION meters = p->Meters.GetStartPosition();
    while (meters != nullptr) {
      CStringDll name_key;
      CMeterData* meter = nullptr;
      p->Meters.GetNextAssoc(meters, name_key, meter);
      metered.insert(static_cast<LPCSTR>(name_key));
      NameUsage& n = names[static_cast<LPCSTR>(name_key)];
      const LONG used = meter->GetUsage(report.start, now);
      n.hours = used / 3600.0;
      if (name_key.GetLength() == 0 || name_key[0] != '#') seconds += used;
    }
    AddLastUses(db, last_uses, static_cast<LPCSTR>(key), &names);
    for (auto& [name_key, n] : names) {
      n.key = Utf8(name_key.c_str());
      n.display = DisplayName(db, name_key.c_str());
      n.kind = KindOf(db, name_key);
      (metered.count(name_key) != 0 ? u.names : u.others).push_back(std::move(n));
    }
    u.hours = seconds / 3600.0;

    u.seat_use = MeasureSeats(p->Meter, report.start, report.end, u.seats);
    u.peak = u.seat_use.peak;
    for (int d = 0; d < report.days; ++d) {
      int32_t day = report.start + d * kDay;
      u.daily_peak.push_back(std::max<LONG>(0, p->Meter.GetRange(day, day + kDay)));
    }
    for (int32_t t = report.start; t < report.end; t += kHour) {
      u.hourly.push_back(std::max<LONG>(0, p->Meter[t]));
    }
    report.products.push_back(std::move(u));
  }
  if (!product_found) throw std::runtime_error("no product \"" + scope.product + "\"");
  SortUsageReport(&report);
  return report;
}

std::string LocalTimeText(int32_t t) {
  platform::LocalTime lt;
  if (!platform::LibraryContext::Current().platform().clock->ToLocal(t, &lt)) return "?";
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", lt.year + 1900, lt.month + 1, lt.day,
                lt.hour, lt.minute);
  return buf;
}

std::string LastUseText(const NameUsage& n) {
  if (n.kind == "group") return "";
  if (n.never) return "never";
  return (n.before ? "before " : "") + LocalTimeText(n.last_use);
}

void PrintUsageReport(const UsageReport& report, std::ostream& out) {
  char line[512];
  long top = 1;
  for (const ProductUsage& u : report.products) top = std::max(top, u.peak);
  out << report.products.size() << " products, " << report.users << " users, " << report.computers
      << " computers; the last " << report.days << " days\n\n";
  std::snprintf(line, sizeof line, "%-16s %-24s %5s %8s %4s %5s %5s %4s %4s  %s\n", "Product",
                "Definition", "Names", "Hours", "Peak", "Seats", "Above", "Idle", "Now",
                "Daily peak (oldest first)");
  out << line;
  for (const ProductUsage& u : report.products) {
    int names = 0;
    for (const NameUsage& n : u.names) names += n.kind != "group";
    std::string seats = u.seats < 0 ? "-" : std::to_string(u.seats);
    std::string above = u.seats < 0 ? "-" : std::to_string(u.seat_use.hours_above) + "h";
    std::string idle = u.seats < 0 ? "-" : std::to_string(u.seat_use.never_needed);
    std::snprintf(line, sizeof line, "%-16.16s %-24.24s %5d %8.1f %4ld %5s %5s %4s %4zu  |%s|\n",
                  u.description.c_str(), u.definition.c_str(), names, u.hours, u.peak,
                  seats.c_str(), above.c_str(), idle.c_str(), u.running.size(),
                  Shades(u.daily_peak, top).c_str());
    out << line;
  }
  for (const ProductUsage& u : report.products) {
    out << "\n" << u.description;
    if (!u.vendor.empty()) out << " by " << u.vendor;
    if (!u.owner.empty()) out << ", looked after by " << u.owner;
    out << " (" << u.definition << ")\n";
    if (u.seats >= 0) {
      out << "  " << u.seats << " seats, peak " << u.peak << ": above the seats in "
          << u.seat_use.hours_above << " hours on " << u.seat_use.days_above << " days, "
          << u.seat_use.never_needed << " seats never needed\n";
    }
    if (u.hours <= 0) out << "  not used in the last " << report.days << " days\n";
    if (!u.running.empty()) {
      out << "  running now:";
      for (const std::string& r : u.running) out << " " << r;
      out << "\n";
    }
    std::string never;
    for (const std::vector<NameUsage>* list : {&u.names, &u.others}) {
      for (const NameUsage& n : *list) {
        if (report.last_uses && n.never && n.kind != "group") {
          never += (never.empty() ? "" : ", ") + n.display;
          continue;
        }
        std::snprintf(line, sizeof line, "  %-10.10s %-24.24s %7.1f h  %s\n", n.key.c_str(),
                      n.display.c_str(), n.hours, LastUseOf(report, n).c_str());
        out << line;
      }
    }
    if (!never.empty()) out << "  never used by: " << never << "\n";
  }
}

nlohmann::json UsageReportToJson(const UsageReport& report) {
  nlohmann::json products = nlohmann::json::array();
  auto list = [&report](const std::vector<NameUsage>& names) {
    nlohmann::json out = nlohmann::json::array();
    for (const NameUsage& n : names) {
      nlohmann::json name = {
          {"key", n.key}, {"name", n.display}, {"kind", n.kind}, {"hours", n.hours}};
      if (n.kind != "group" && report.last_uses) {
        name["last_use"] = LastUseJson(n);
        name["last_use_before"] = n.before;
        name["never"] = n.never;
      }
      out.push_back(std::move(name));
    }
    return out;
  };
  for (const ProductUsage& u : report.products) {
    nlohmann::json names = list(u.names);
    nlohmann::json seats = nullptr;
    if (u.seats >= 0) {
      seats = {{"owned", u.seats},
               {"hours_above", u.seat_use.hours_above},
               {"days_above", u.seat_use.days_above},
               {"never_needed", u.seat_use.never_needed}};
    }
    products.push_back({{"description", u.description},
                        {"vendor", u.vendor},
                        {"owner", u.owner},
                        {"definition", u.definition},
                        {"running", u.running},
                        {"names", names},
                        {"other_names", list(u.others)},
                        {"hours", u.hours},
                        {"peak", u.peak},
                        {"seats", seats},
                        {"unused_days", u.unused_days},
                        {"daily_peak", u.daily_peak},
                        {"hourly", u.hourly}});
  }
  return {{"now", report.now},   {"days", report.days},   {"start", report.start},
          {"end", report.end},   {"users", report.users}, {"computers", report.computers},
          {"products", products}};
}

std::string UsageReportToCsv(const UsageReport& report) {
  std::string csv =
      "product,vendor,seats,peak,hours_above_seats,days_above_seats,seats_never_needed,"
      "key,name,kind,hours,last_use\r\n";
  for (const ProductUsage& u : report.products) {
    std::string product = CsvField(u.description) + "," + CsvField(u.vendor) + ",";
    if (u.seats >= 0) {
      product += std::to_string(u.seats) + "," + std::to_string(u.peak) + "," +
                 std::to_string(u.seat_use.hours_above) + "," +
                 std::to_string(u.seat_use.days_above) + "," +
                 std::to_string(u.seat_use.never_needed) + ",";
    } else {
      product += "," + std::to_string(u.peak) + ",,,,";
    }
    if (u.names.empty() && u.others.empty()) csv += product + ",,,,\r\n";
    for (const std::vector<NameUsage>* list : {&u.names, &u.others}) {
      for (const NameUsage& n : *list) {
        csv += product + CsvField(n.key) + "," + CsvField(n.display) + "," + n.kind + "," +
               Hours(n.hours) + "," + CsvField(LastUseOf(report, n)) + "\r\n";
      }
    }
  }
  return csv;
}

std::vector<ReclaimRow> ReclaimRows(const UsageReport& report, int days) {
  std::vector<ReclaimRow> rows;
  for (const ProductUsage& u : report.products) {
    const int period = days >= 0 ? days : u.unused_days;
    const size_t first = rows.size();
    for (const std::vector<NameUsage>* list : {&u.names, &u.others}) {
      for (const NameUsage& n : *list) {
        if (n.kind == "group") continue;
        if (n.never ||
            static_cast<int64_t>(report.now) - n.last_use > static_cast<int64_t>(period) * kDay) {
          rows.push_back({u.description, &n, period});
        }
      }
    }
    // Oldest first: never, then by the time of last use.
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(),
                     [](const ReclaimRow& a, const ReclaimRow& b) {
                       if (a.name->never != b.name->never) return a.name->never;
                       if (a.name->last_use != b.name->last_use) {
                         return a.name->last_use < b.name->last_use;
                       }
                       return a.name->key < b.name->key;
                     });
  }
  return rows;
}

void PrintReclaim(const UsageReport& report, const std::vector<ReclaimRow>& rows,
                  std::ostream& out) {
  char line[512];
  std::string product;
  if (rows.empty()) out << "Nothing to reclaim: every name used its products recently.\n";
  for (const ReclaimRow& r : rows) {
    if (r.product != product) {
      product = r.product;
      out << (product.empty() ? "" : "\n") << r.product << ": not used for " << r.days << " days\n";
    }
    std::snprintf(line, sizeof line, "  %-10.10s %-24.24s %-8s %-22s %7.1f h\n",
                  r.name->key.c_str(), r.name->display.c_str(), r.name->kind.c_str(),
                  LastUseText(*r.name).c_str(), r.name->hours);
    out << line;
  }
  (void)report;
}

nlohmann::json ReclaimToJson(const UsageReport& report, const std::vector<ReclaimRow>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const ReclaimRow& r : rows) {
    list.push_back({{"product", r.product},
                    {"days", r.days},
                    {"key", r.name->key},
                    {"name", r.name->display},
                    {"kind", r.name->kind},
                    {"last_use", LastUseJson(*r.name)},
                    {"last_use_before", r.name->before},
                    {"never", r.name->never},
                    {"hours", r.name->hours}});
  }
  return {{"now", report.now}, {"reclaim", list}};
}

std::string ReclaimToCsv(const std::vector<ReclaimRow>& rows) {
  std::string csv = "product,days,key,name,kind,last_use,hours\r\n";
  for (const ReclaimRow& r : rows) {
    csv += CsvField(r.product) + "," + std::to_string(r.days) + "," + CsvField(r.name->key) + "," +
           CsvField(r.name->display) + "," + r.name->kind + "," + CsvField(LastUseText(*r.name)) +
           "," + Hours(r.name->hours) + "\r\n";
  }
  return csv;
}

std::string UsageReportToSvg(const UsageReport& report) {
  constexpr int kLabel = 150, kRow = 36, kBar = 28, kTop = 30;
  const int hours = report.days * 24;
  const int width = kLabel + hours + 20;
  const int height = kTop + kRow * static_cast<int>(report.products.size()) + 30;
  long top = 1;
  for (const ProductUsage& u : report.products) top = std::max({top, u.peak, u.seats});
  auto escape = [](const std::string& s) {
    std::string e;
    for (char c : s) {
      if (c == '<')
        e += "&lt;";
      else if (c == '>')
        e += "&gt;";
      else if (c == '&')
        e += "&amp;";
      else if (c == '"')
        e += "&quot;";
      else
        e += c;
    }
    return e;
  };
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"8\" y=\"18\" font-weight=\"bold\">Names using each product, per hour, "
         "last "
      << report.days << " days (peak " << top << "; dashed: the seats owned)</text>\n";
  for (int d = 0; d <= report.days; d += 5) {
    svg << "<line x1=\"" << kLabel + d * 24 << "\" y1=\"" << kTop << "\" x2=\"" << kLabel + d * 24
        << "\" y2=\"" << height - 24 << "\" stroke=\"#ddd\"/>\n";
  }
  int row = 0;
  for (const ProductUsage& u : report.products) {
    int base = kTop + kRow * row + kBar;
    svg << "<text x=\"8\" y=\"" << base - 8 << "\">" << escape(u.description) << "</text>\n";
    svg << "<line x1=\"" << kLabel << "\" y1=\"" << base << "\" x2=\"" << kLabel + hours
        << "\" y2=\"" << base << "\" stroke=\"#999\"/>\n";
    for (size_t h = 0; h < u.hourly.size(); ++h) {
      if (u.hourly[h] <= 0) continue;
      int bar = static_cast<int>((u.hourly[h] * kBar) / top);
      svg << "<rect x=\"" << kLabel + h << "\" y=\"" << base - bar << "\" width=\"1\" height=\""
          << bar << "\" fill=\"#3465a4\"/>\n";
    }
    if (u.seats >= 0) {
      int y = base - static_cast<int>((u.seats * kBar) / top);
      svg << "<line class=\"seats\" x1=\"" << kLabel << "\" y1=\"" << y << "\" x2=\""
          << kLabel + hours << "\" y2=\"" << y
          << "\" stroke=\"#c00\" stroke-dasharray=\"4 3\"><title>" << u.seats
          << " seats</title></line>\n";
    }
    ++row;
  }
  svg << "<text x=\"" << kLabel << "\" y=\"" << height - 8 << "\">" << report.days
      << " days ago</text>\n"
      << "<text x=\"" << kLabel + hours - 60 << "\" y=\"" << height - 8 << "\">today</text>\n"
      << "</svg>\n";
  return svg.str();
}

}  // namespace tarvelle::tools
