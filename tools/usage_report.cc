#include "tools/usage_report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <tarvelle/tarvelle.h>

#include "platform/code_page.h"
#include "platform/library_context.h"

namespace tarvelle::tools {
namespace {

constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;
constexpr int kDays = kUsageReportDays;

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

std::string DisplayName(CLicenseData& db, const CStringDll& key) {
  CName* name = nullptr;
  if (db.UserNames.Lookup(key, name) || db.ComputerNames.Lookup(key, name)) {
    if (!name->DisplayName.IsEmpty()) return Utf8(name->DisplayName);
  }
  CGroup* group = nullptr;
  if (db.Groups.Lookup(key, group)) return "group " + Utf8(group->Name);
  return Utf8(key);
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

UsageReport BuildUsageReport(CLicenseData& db, int32_t now) {
  UsageReport report;
  report.end = NextMidnight(now);
  report.start = report.end - kDays * kDay;
  report.users = db.UserNames.GetCount();
  report.computers = db.ComputerNames.GetCount();
  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* p = nullptr;
    db.Products.GetNextAssoc(pos, key, p);
    ProductUsage u;
    u.key = Utf8(key);
    u.description = Utf8(p->Description);
    u.vendor = Utf8(p->Vendor);
    u.owner = Utf8(p->Owner);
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

    // Summed in whole seconds, so that the total does not depend on the order.
    int64_t seconds = 0;
    POSITION meters = p->Meters.GetStartPosition();
    while (meters != nullptr) {
      CStringDll name_key;
      CMeterData* meter = nullptr;
      p->Meters.GetNextAssoc(meters, name_key, meter);
      NameUsage n;
      n.key = Utf8(name_key);
      n.display = DisplayName(db, name_key);
      const LONG used = meter->GetUsage(report.start, now);
      n.hours = used / 3600.0;
      if (name_key.GetLength() == 0 || name_key[0] != '#') seconds += used;
      u.names.push_back(std::move(n));
    }
    u.hours = seconds / 3600.0;

    u.peak = std::max<LONG>(0, p->Meter.GetRange(report.start, report.end));
    for (int d = 0; d < kDays; ++d) {
      int32_t day = report.start + d * kDay;
      u.daily_peak.push_back(std::max<LONG>(0, p->Meter.GetRange(day, day + kDay)));
    }
    for (int32_t t = report.start; t < report.end; t += kHour) {
      u.hourly.push_back(std::max<LONG>(0, p->Meter[t]));
    }
    report.products.push_back(std::move(u));
  }
  SortUsageReport(&report);
  return report;
}

void PrintUsageReport(const UsageReport& report, std::ostream& out) {
  char line[512];
  long top = 1;
  for (const ProductUsage& u : report.products) top = std::max(top, u.peak);
  out << report.products.size() << " products, " << report.users << " users, "
      << report.computers << " computers; the last 30 days\n\n";
  std::snprintf(line, sizeof line, "%-16s %-24s %5s %8s %4s %4s  %s\n", "Product", "Definition",
                "Names", "Hours", "Peak", "Now", "Daily peak (oldest first)");
  out << line;
  for (const ProductUsage& u : report.products) {
    int names = 0;
    for (const NameUsage& n : u.names) names += n.key.empty() || n.key[0] != '#';
    std::snprintf(line, sizeof line, "%-16.16s %-24.24s %5d %8.1f %4ld %4zu  |%s|\n",
                  u.description.c_str(), u.definition.c_str(), names, u.hours, u.peak,
                  u.running.size(), Shades(u.daily_peak, top).c_str());
    out << line;
  }
  for (const ProductUsage& u : report.products) {
    out << "\n" << u.description;
    if (!u.vendor.empty()) out << " by " << u.vendor;
    if (!u.owner.empty()) out << ", looked after by " << u.owner;
    out << " (" << u.definition << ")\n";
    if (u.names.empty()) {
      out << "  not used in the last 30 days\n";
      continue;
    }
    if (!u.running.empty()) {
      out << "  running now:";
      for (const std::string& r : u.running) out << " " << r;
      out << "\n";
    }
    for (const NameUsage& n : u.names) {
      std::snprintf(line, sizeof line, "  %-10.10s %-24.24s %7.1f h\n", n.key.c_str(),
                    n.display.c_str(), n.hours);
      out << line;
    }
  }
}

nlohmann::json UsageReportToJson(const UsageReport& report) {
  nlohmann::json products = nlohmann::json::array();
  for (const ProductUsage& u : report.products) {
    nlohmann::json names = nlohmann::json::array();
    for (const NameUsage& n : u.names) {
      names.push_back({{"key", n.key}, {"name", n.display}, {"hours", n.hours}});
    }
    products.push_back({{"description", u.description},
                        {"vendor", u.vendor},
                        {"owner", u.owner},
                        {"definition", u.definition},
                        {"running", u.running},
                        {"names", names},
                        {"hours", u.hours},
                        {"peak", u.peak},
                        {"daily_peak", u.daily_peak},
                        {"hourly", u.hourly}});
  }
  return {{"start", report.start},
          {"end", report.end},
          {"users", report.users},
          {"computers", report.computers},
          {"products", products}};
}

std::string UsageReportToSvg(const UsageReport& report) {
  constexpr int kLabel = 150, kRow = 36, kBar = 28, kTop = 30;
  const int hours = kDays * 24;
  const int width = kLabel + hours + 20;
  const int height = kTop + kRow * static_cast<int>(report.products.size()) + 30;
  long top = 1;
  for (const ProductUsage& u : report.products) top = std::max(top, u.peak);
  auto escape = [](const std::string& s) {
    std::string e;
    for (char c : s) {
      if (c == '<') e += "&lt;";
      else if (c == '>') e += "&gt;";
      else if (c == '&') e += "&amp;";
      else if (c == '"') e += "&quot;";
      else e += c;
    }
    return e;
  };
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
      << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"8\" y=\"18\" font-weight=\"bold\">Names using each product, per hour, "
         "last 30 days (peak "
      << top << ")</text>\n";
  for (int d = 0; d <= kDays; d += 5) {
    svg << "<line x1=\"" << kLabel + d * 24 << "\" y1=\"" << kTop << "\" x2=\""
        << kLabel + d * 24 << "\" y2=\"" << height - 24 << "\" stroke=\"#ddd\"/>\n";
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
    ++row;
  }
  svg << "<text x=\"" << kLabel << "\" y=\"" << height - 8 << "\">30 days ago</text>\n"
      << "<text x=\"" << kLabel + hours - 60 << "\" y=\"" << height - 8 << "\">today</text>\n"
      << "</svg>\n";
  return svg.str();
}

}  // namespace tarvelle::tools
