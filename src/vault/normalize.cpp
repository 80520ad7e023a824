#include "normalize.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <stdexcept>

namespace quivane {
namespace {

const icu::Normalizer2& nfkd() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status) || n == nullptr) {
            throw std::runtime_error("normalisation Unicode indisponible");
        }
        return n;
    }();
    return *instance;
}

// The folding itself, through ICU: compatibility decomposition, combining marks removed,
// full case folding.
std::string fold_with_icu(std::string_view value) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfkd().normalize(source, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("normalisation Unicode impossible");
    }
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_getCombiningClass(c) == 0) {
            stripped.append(c);
        }
        i += U16_LENGTH(c);
    }
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    stripped.toUTF8String(out);
    return out;
}

// Latin-1 and Latin Extended-A and -B, where nearly every service name lives. Folding works
// character by character here: each decomposes on its own, the marks it splits off are
// removed whatever their order, and case folding ignores context. So the folded form of a
// text of these characters is the folded forms of its characters in a row, each taken once
// from ICU.
constexpr char32_t TABLE_END = 0x250;

const std::array<std::string, TABLE_END>& folded_characters() {
    static const auto* table = [] {
        auto* folded = new std::array<std::string, TABLE_END>;
        for (char32_t c = 0; c < TABLE_END; ++c) {
            std::string utf8;
            if (c < 0x80) {
                utf8.push_back(static_cast<char>(c));
            } else {
                utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
            (*folded)[c] = fold_with_icu(utf8);
        }
        return folded;
    }();
    return *table;
}

}  // namespace

std::string normalize_text(std::string_view value) {
    const auto& table = folded_characters();
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A'))
                                                     : static_cast<char>(byte));
            continue;
        }
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < value.size()) {
            const auto next = static_cast<unsigned char>(value[i + 1]);
            const char32_t c = (char32_t{byte} & 0x1F) << 6 | (next & 0x3F);
            if ((next & 0xC0) == 0x80 && c < TABLE_END) {
                out += table[c];
                ++i;
                continue;
            }
        }
        return fold_with_icu(value);
    }
    return out;
}

}  // namespace quivane
