/*
 * Serves the readers at both ends of their work: checked_utf8 prepares and checks a file's text
 * before it is parsed, and add_draft turns a row into entries for the batch's sink. A row that
 * cannot be named is recorded in the batch and the import goes on, whereas text that is not UTF-8
 * throws.
 */
#include "import/import_batch.hpp"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace quivane::import {

// A line of 0 means that the fault has no line to show, and the text then names the file alone.
ImportError::ImportError(const std::string& file, std::size_t line, const std::string& message,
                         std::string cause)
    : std::runtime_error(line > 0 ? file + ", ligne " + std::to_string(line) + " : " + message
                                  : file + " : " + message),
      cause_(std::move(cause)) {}

// fromUserInput supplies a missing scheme; plain QUrl parsing would take a bare "banque.fr" for a
// path and find no host.
std::string host_of(const std::string& url) {
    QUrl parsed = QUrl::fromUserInput(QString::fromStdString(url));
    return parsed.host().toStdString();
}

void add_draft(ImportBatch& batch, Draft draft, std::size_t line) {
    Entry& entry = draft.entry;
    if (entry.service.empty() && !entry.url.empty()) {
        entry.service = host_of(entry.url);
    }
    if (entry.service.empty()) {
        batch.skipped.push_back({line, "sans nom de service ni adresse Web"});
        return;
    }
    // A reader may add a label without testing its value, as empty ones are dropped here.
    for (const auto& [label, value] : draft.extras) {
        if (value.empty()) {
            continue;
        }
        if (!entry.note.empty()) {
            entry.note += "\n";
        }
        entry.note += label + " : " + value;
    }
    // Built before the entry is moved to the sink, since each secret copies its service, login and
    // address.
    std::vector<Entry> secrets;
    for (const auto& [label, value] : draft.secrets) {
        if (value.empty()) {
            continue;
        }
        Entry secret;
        secret.service = entry.service + " — " + label;
        secret.login = entry.login;
        secret.url = entry.url;
        secret.password = value;
        batch.split.push_back({line, "« " + label + " » : fiche « " + secret.service + " »"});
        secrets.push_back(std::move(secret));
    }
    // Rows are counted even without a sink; calling an empty std::function would throw.
    ++batch.rows;
    if (batch.sink) {
        batch.sink({std::move(entry), line});
    }
    for (Entry& secret : secrets) {
        ++batch.rows;
        if (batch.sink) {
            batch.sink({std::move(secret), line});
        }
    }
}

std::size_t line_at(const std::string& content, std::size_t offset) {
    offset = std::min(offset, content.size());
    return 1 + static_cast<std::size_t>(
                   std::count(content.begin(), content.begin() + static_cast<long>(offset), '\n'));
}

std::string checked_utf8(std::string content, const std::string& file) {
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.erase(0, 3);
    }
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = std::min(content.find('\n', start), content.size());
        ++line;
        // Stateless: a sequence cut at the line's end is a fault, not the start of the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // decode() gives a lazy result: making a QString of it is what runs the decoder, so
        // hasError() depends on this otherwise unused value.
        const QString decoded = decoder.decode(
            QByteArrayView(content.data() + start, static_cast<qsizetype>(end - start)));
        if (decoder.hasError()) {
            throw ImportError(file, line,
                              "texte qui n'est pas de l'UTF-8 valide ; s'il est en Latin-1 "
                              "(Windows-1252), enregistre-le de nouveau en UTF-8 (dans un "
                              "tableur : « CSV UTF-8 »)");
        }
        start = end + 1;
    }
    return content;
}

}  // namespace quivane::import
