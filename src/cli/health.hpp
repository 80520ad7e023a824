#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "vault/entry.hpp"

namespace quivane::cli {

// Below this estimate (log2 of the guesses an attacker needs) a password counts as weak.
inline constexpr double WEAK_PASSWORD_BITS = 50.0;

// The last day that an expiration text names, when it holds a date in a common form:
// 2025-12-31, 31/12/2025 or 12/2025 (the last day of that month). Invalid dates are ignored.
std::optional<std::chrono::year_month_day> expiration_deadline(std::string_view text);

// The strength estimate of a password in bits, by zxcvbn; the entry's service and login count
// as words an attacker tries first.
double password_bits(const Entry& entry);

struct WeakPassword {
    const Entry* entry;
    double bits;
};

struct HealthReport {
    std::vector<std::vector<const Entry*>> reused;  // groups of two or more, by first service
    std::vector<WeakPassword> weak;
    std::vector<const Entry*> empty;
    std::vector<const Entry*> expired;
};

// `entries` in the vault's order; the report points into it.
HealthReport health_report(const std::vector<Entry>& entries, std::chrono::year_month_day today);

}  // namespace quivane::cli
