/*
 * Turns a text or a note into TOTP parameters and computes codes from them. totp_in_note() picks
 * an address or a labelled value out of a note and gives it to parse_totp(), which tells an
 * address from a bare secret by its "://". Only an address can set digits, period and algorithm; a
 * bare secret keeps the defaults of TotpParameters. totp_code() and totp_seconds_left() divide by
 * the period and pad to the digit count without checking them, so they depend on the ranges
 * enforced during parsing.
 */
#include "cli/totp.hpp"

#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "vault/libcrypto.hpp"

namespace quivane::cli {
namespace {

// More digits than this overflow the 31-bit truncated value's meaning.
constexpr int MOST_DIGITS = 10;
constexpr int FEWEST_DIGITS = 6;

std::vector<unsigned char> base32_decoded(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::vector<unsigned char> bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char raw : text) {
        // Secrets are shown in groups and in either case; padding ends them.
        if (raw == ' ' || raw == '-') {
            continue;
        }
        if (raw == '=') {
            break;
        }
        const auto at =
            alphabet.find(static_cast<char>(std::toupper(static_cast<unsigned char>(raw))));
        if (at == std::string_view::npos) {
            throw std::invalid_argument("Le secret TOTP n'est pas en Base32.");
        }
        // Bits already used are left to shift out at the top: at most 12 are pending, 7 left over
        // and 5 new, so 32 bits are ample.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(at);
        bits += 5;
        // "ME" traced: M is 12 and E is 4, so the buffer holds 12 * 32 + 4 = 388 in 10 bits; 388
        // >> 2 gives the byte 97, and the 2 bits left wait for the next character or are dropped
        // at the end.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    // A lone character gives five bits and no byte, so it counts as empty too.
    if (bytes.empty()) {
        throw std::invalid_argument("Le secret TOTP est vide.");
    }
    return bytes;
}

TotpParameters::Algorithm algorithm_named(const QString& name) {
    const QString upper = name.toUpper();
    // queryItemValue() returns an empty string for an absent parameter, so an address without an
    // algorithm gets SHA1.
    if (upper.isEmpty() || upper == QLatin1String("SHA1")) {
        return TotpParameters::Algorithm::sha1;
    }
    if (upper == QLatin1String("SHA256")) {
        return TotpParameters::Algorithm::sha256;
    }
    if (upper == QLatin1String("SHA512")) {
        return TotpParameters::Algorithm::sha512;
    }
    throw std::invalid_argument("Algorithme TOTP inconnu : " + name.toStdString() +
                                " (SHA1, SHA256 ou SHA512).");
}

// The fallback serves only when the key is absent: a key present with an empty or non-numeric
// value throws.
long long number_in(const QUrlQuery& query, const char* name, long long absent) {
    if (!query.hasQueryItem(QString::fromLatin1(name))) {
        return absent;
    }
    bool ok = false;
    const long long value = query.queryItemValue(QString::fromLatin1(name)).toLongLong(&ok);
    if (!ok) {
        throw std::invalid_argument(std::string("Paramètre TOTP invalide : ") + name + ".");
    }
    return value;
}

TotpParameters from_address(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (url.scheme().toLower() != QLatin1String("otpauth") ||
        url.host().toLower() != QLatin1String("totp")) {
        throw std::invalid_argument("Seules les adresses otpauth://totp/ sont prises en charge.");
    }
    const QUrlQuery query(url);
    TotpParameters totp;
    totp.secret = base32_decoded(query.queryItemValue(QStringLiteral("secret")).toStdString());
    totp.algorithm = algorithm_named(query.queryItemValue(QStringLiteral("algorithm")));
    const long long digits = number_in(query, "digits", 6);
    const long long period = number_in(query, "period", 30);
    // The range is checked before the narrowing to int, so a huge number cannot wrap into a valid
    // one.
    if (digits < FEWEST_DIGITS || digits > MOST_DIGITS) {
        throw std::invalid_argument("Nombre de chiffres TOTP invalide : de 6 à 10.");
    }
    if (period <= 0) {
        throw std::invalid_argument("Période TOTP invalide : elle doit être positive.");
    }
    totp.digits = static_cast<int>(digits);
    totp.period = period;
    return totp;
}

// Carriage returns count as blanks because totp_in_note() splits on line feeds alone, which leaves
// one at the end of each CR LF line.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

libcrypto::Digest digest_of(TotpParameters::Algorithm algorithm) {
    switch (algorithm) {
        case TotpParameters::Algorithm::sha256:
            return libcrypto::Digest::sha256;
        case TotpParameters::Algorithm::sha512:
            return libcrypto::Digest::sha512;
        case TotpParameters::Algorithm::sha1:
            break;
    }
    return libcrypto::Digest::sha1;
}

}  // namespace

TotpParameters parse_totp(std::string_view text) {
    text = trimmed(text);
    if (text.find("://") != std::string_view::npos) {
        return from_address(text);
    }
    TotpParameters totp;
    totp.secret = base32_decoded(text);
    return totp;
}

// The first address found wins over any labelled line. Once an address or a "TOTP" label is found,
// a malformed value throws; the search does not go on to a later candidate.
std::optional<TotpParameters> totp_in_note(std::string_view note) {
    const auto address = note.find("otpauth://totp/");
    if (address != std::string_view::npos) {
        // The label may hold a raw space ("otpauth://totp/Ma Banque:jean?secret=…"): the address
        // ends at the first blank after its query begins, or at the end of its line.
        const auto line_end = note.find_first_of("\r\n", address);
        const auto query = note.substr(0, line_end).find('?', address);
        // Without a query, the search starts on the line break and finds it at once, or starts at
        // npos and stays there when the address is on the last line.
        const auto end =
            note.find_first_of(" \t\r\n", query == std::string_view::npos ? line_end : query);
        return parse_totp(
            note.substr(address, end == std::string_view::npos ? end : end - address));
    }
    // The minimum turns npos into the note's size, so end + 1 passes the loop's bound after the
    // last line.
    for (std::size_t start = 0; start <= note.size();) {
        const auto end = std::min(note.find('\n', start), note.size());
        const std::string_view line = trimmed(note.substr(start, end - start));
        // Splitting at the first colon leaves those of an address in the value alone.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string label(trimmed(line.substr(0, colon)));
            std::transform(label.begin(), label.end(), label.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (label == "TOTP") {
                return parse_totp(line.substr(colon + 1));
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string totp_code(const TotpParameters& totp, std::int64_t unix_time) {
    // The counter is the number of whole periods since 1970, as eight big-endian bytes.
    const auto counter = static_cast<std::uint64_t>(unix_time / totp.period);
    // At time 59 with a period of 30 the counter is 1: seven zero bytes, then a 1.
    unsigned char message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter >> (8 * (7 - i)));
    }
    std::array<unsigned char, libcrypto::MAX_DIGEST_BYTES> mac{};
    const std::size_t mac_size =
        libcrypto::hmac(digest_of(totp.algorithm), totp.secret, message, mac);
    // This check also protects the index mac_size - 1 below.
    if (mac_size == 0) {
        throw std::runtime_error("Le calcul du code TOTP a échoué.");
    }
    // Dynamic truncation (RFC 4226, 5.3).
    const unsigned offset = mac[mac_size - 1] & 0x0FU;
    // The offset is at most 15, so the last byte read is at index 18, inside even the 20 bytes of
    // a SHA-1 result. Masking the top bit leaves a 31-bit number.
    const std::uint64_t binary = (std::uint64_t{mac[offset] & 0x7FU} << 24) |
                                 (std::uint64_t{mac[offset + 1]} << 16) |
                                 (std::uint64_t{mac[offset + 2]} << 8) | mac[offset + 3];
    // Ten digits need a modulus of 10^10, which does not fit in 32 bits.
    std::uint64_t modulus = 1;
    for (int i = 0; i < totp.digits; ++i) {
        modulus *= 10;
    }
    std::string code = std::to_string(binary % modulus);
    // to_string() drops leading zeros: 81804 with six digits becomes "081804". The remainder is
    // below 10^digits, so the subtraction cannot go below zero.
    return std::string(static_cast<std::size_t>(totp.digits) - code.size(), '0') + code;
}

std::int64_t totp_seconds_left(const TotpParameters& totp, std::int64_t unix_time) {
    // On a period boundary the whole period is left: with 30 seconds, time 60 gives 30 and time 59
    // gives 1.
    return totp.period - unix_time % totp.period;
}

}  // namespace quivane::cli
