#pragma once

#include <QString>
#include <string_view>

namespace quivane {

// The most characters (UTF-16 units) a one-line box shows of a text. Laying out a line costs
// in proportion to its length, and Qt lays a line out at each paint and size request: a field
// of ten million characters would freeze the window. No box is wide enough to show more.
inline constexpr qsizetype SHOWN_TEXT_LIMIT = 2048;

// The text, or its beginning followed by "…" when it is longer than the limit; a surrogate
// pair is never split.
inline QString shown_text(const QString& text) {
    if (text.size() <= SHOWN_TEXT_LIMIT) {
        return text;
    }
    qsizetype cut = SHOWN_TEXT_LIMIT;
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

// The same from UTF-8, converting only the beginning of a long text.
inline QString shown_text(std::string_view utf8) {
    // At most three bytes per UTF-16 unit: the first `enough` bytes always make more units
    // than the limit, so the result is cut and marked as for the whole text.
    constexpr std::size_t enough = 3 * SHOWN_TEXT_LIMIT + 4;
    if (utf8.size() <= enough) {
        return shown_text(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    std::size_t cut = enough;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return shown_text(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(cut)));
}

}  // namespace quivane
