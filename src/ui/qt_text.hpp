#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "vault/secret.hpp"

namespace quivane {

// The vault speaks UTF-8 std::string; the widgets QString. Conversions happen here only.
inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8_text(const QString& text) {
    return text.toStdString();
}

// A password typed into the window, in UTF-8, with no copy left behind by the conversion.
inline Secret secret_text(const QString& text) {
    QByteArray bytes = text.toUtf8();
    Secret secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');
    return secret;
}

}  // namespace quivane
