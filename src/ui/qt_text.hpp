#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace quivane {

// The vault speaks UTF-8 std::string; the widgets QString. Conversions happen here only.
inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8_text(const QString& text) {
    return text.toStdString();
}

}  // namespace quivane
