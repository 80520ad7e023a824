#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::cli {

// A time-based one-time password's parameters (RFC 6238).
struct TotpParameters {
    enum class Algorithm { sha1, sha256, sha512 };
    std::vector<unsigned char> secret;
    Algorithm algorithm = Algorithm::sha1;
    int digits = 6;
    std::int64_t period = 30;
};

// The parameters of an otpauth://totp/ address or of a bare Base32 secret. Throws
// std::invalid_argument, in French, for anything else or for a parameter out of range.
TotpParameters parse_totp(std::string_view text);

// The TOTP of a note: an otpauth://totp/ address anywhere in it, else the value of a line
// "TOTP : …" (an address or a Base32 secret); nothing when the note has neither.
std::optional<TotpParameters> totp_in_note(std::string_view note);

// The code at `unix_time` (seconds since 1970), with its leading zeros.
std::string totp_code(const TotpParameters& totp, std::int64_t unix_time);

// The seconds for which the code of `unix_time` stays valid.
std::int64_t totp_seconds_left(const TotpParameters& totp, std::int64_t unix_time);

}  // namespace quivane::cli
