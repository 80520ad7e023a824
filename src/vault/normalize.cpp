#include "normalize.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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

bool is_ascii_folded(std::string_view value) {
    for (char c : value) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string normalize_text(std::string_view value) {
    // Most service names are plain lower-case ASCII, which every step leaves as it is.
    if (is_ascii_folded(value)) {
        return std::string(value);
    }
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

}  // namespace quivane
