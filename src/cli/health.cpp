/*
 * Checks a list of entries for reused, weak, missing and out-of-date passwords. One pass files
 * each entry under the findings that apply to it: equal passwords are gathered through a map,
 * strength comes from zxcvbn, and the free-text expiration is first turned into a date. Groups
 * with a single member are dropped only after the pass.
 */
#include "cli/health.hpp"

#include <zxcvbn.h>

#include <map>
#include <regex>
#include <string>

namespace quivane::cli {
namespace {

using namespace std::chrono;

std::optional<year_month_day> valid(int y, unsigned m, unsigned d) {
    const year_month_day date{year{y}, month{m}, day{d}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace

// The first form that matches decides: 31/02/2025 gives nothing and does not fall back to 02/2025.
// The [^\d/] guard likewise keeps the month form off the tail of a full date.
std::optional<year_month_day> expiration_deadline(std::string_view text) {
    static const std::regex iso(R"((?:^|\D)(\d{4})-(\d{1,2})-(\d{1,2})(?:\D|$))");
    static const std::regex french(R"((?:^|[^\d/])(\d{1,2})/(\d{1,2})/(\d{4})(?:\D|$))");
    static const std::regex month_only(R"((?:^|[^\d/])(\d{1,2})/(\d{4})(?:\D|$))");
    const std::string value(text);
    std::smatch match;
    if (std::regex_search(value, match, iso)) {
        return valid(std::stoi(match[1]), static_cast<unsigned>(std::stoi(match[2])),
                     static_cast<unsigned>(std::stoi(match[3])));
    }
    if (std::regex_search(value, match, french)) {
        return valid(std::stoi(match[3]), static_cast<unsigned>(std::stoi(match[2])),
                     static_cast<unsigned>(std::stoi(match[1])));
    }
    if (std::regex_search(value, match, month_only)) {
        const year_month_day_last end_of_month = year{std::stoi(match[2])} /
                                                 month{static_cast<unsigned>(std::stoi(match[1]))} /
                                                 std::chrono::last;
        if (!end_of_month.ok()) {
            return std::nullopt;
        }
        return year_month_day{end_of_month};
    }
    return std::nullopt;
}

double password_bits(const Entry& entry) {
    const char* words[] = {entry.service.c_str(), entry.login.c_str(), nullptr};
    return ZxcvbnMatch(entry.password.c_str(), words, nullptr);
}

HealthReport health_report(const std::vector<Entry>& entries, year_month_day today) {
    HealthReport report;
    std::map<std::string, std::size_t> group_of_password;
    for (const Entry& entry : entries) {
        if (entry.password.empty()) {
            report.empty.push_back(&entry);
        } else {
            // reused.size() is the index the group will get if the password is new; for a known
            // one emplace changes nothing and gives the stored index. With passwords a, b, a the
            // groups are 0, 1, 0.
            const auto [it, added] =
                group_of_password.emplace(entry.password, report.reused.size());
            if (added) {
                report.reused.push_back({});
            }
            report.reused[it->second].push_back(&entry);
            const double bits = password_bits(entry);
            if (bits < WEAK_PASSWORD_BITS) {
                report.weak.push_back({&entry, bits});
            }
        }
        const auto deadline = expiration_deadline(entry.expiration);
        // An entry is still good on its last day and expired from the day after.
        if (deadline && sys_days{*deadline} < sys_days{today}) {
            report.expired.push_back(&entry);
        }
    }
    // Erasing shifts the groups, so the indices in the map are void from here on.
    std::erase_if(report.reused, [](const auto& group) { return group.size() < 2; });
    return report;
}

}  // namespace quivane::cli
