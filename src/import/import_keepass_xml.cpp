#include <sodium.h>

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>

#include <chrono>
#include <cstdio>
#include <vector>

#include "import/column_names.hpp"
#include "import/import_formats.hpp"

namespace quivane::import {
namespace {

// Deeper than any real export (the groups, an entry, its fields), shallow enough for every walk.
constexpr std::size_t MAX_XML_DEPTH = 256;

// The reader's fault in the user's words. Qt gives its cause in English only: the French is
// chosen from it, and the English is never shown.
std::string syntax_fault(const QXmlStreamReader& xml) {
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        return "le fichier s'arrête avant la fin du document";
    }
    const QString cause = xml.errorString();
    const std::pair<const char*, const char*> known[] = {
        {"tag mismatch", "une balise fermante ne correspond pas à la balise ouverte, ou manque"},
        {"Invalid XML character", "un caractère interdit en XML"},
        {"Encountered incorrectly encoded", "un texte est mal encodé"},
        {"character reference", "une référence de caractère (&#…;) est mal écrite"},
        {"ntity", "une entité (&…;) est inconnue ou mal écrite"},
        {"redefined", "un attribut est écrit deux fois"},
        {"Extra content", "du contenu suit la fin du document"},
        {"Start tag expected", "il ne contient aucun élément"},
        {"Invalid XML name", "un nom de balise ou d'attribut est mal écrit"},
        {"]]>", "« ]]> » est interdit dans un texte"},
        {"XML declaration", "la déclaration <?xml …?> est mal écrite"},
        {"XML version", "la déclaration <?xml …?> est mal écrite"},
        {"processing instruction", "une déclaration <?…?> est mal écrite"},
        {"Expected ''' or '\"'", "un attribut est mal écrit"},
        {"Expected", "un caractère inattendu"},
        {"Unexpected", "un caractère inattendu"},
    };
    for (const auto& [english, french] : known) {
        if (cause.contains(QLatin1String(english))) {
            return french;
        }
    }
    return "un élément est mal écrit";
}

// A time as KeePass writes it: ISO 8601 text ("2027-03-31T00:00:00Z") in the XML export and
// KDBX 3.1, or, in KDBX 4, the Base64 of the seconds since 0001-01-01 as a little-endian 64-bit
// number. Gives the date, "" when the text is neither.
std::string date_of(const std::string& value) {
    if (value.size() >= 10 && value[4] == '-' && value[7] == '-') {
        return value.substr(0, 10);
    }
    unsigned char bytes[9];
    std::size_t length = 0;
    if (sodium_base642bin(bytes, sizeof bytes, value.data(), value.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != 8) {
        return "";
    }
    std::uint64_t seconds = 0;
    for (std::size_t i = 8; i-- > 0;) {
        seconds = (seconds << 8) | bytes[i];
    }
    using namespace std::chrono;
    constexpr std::uint64_t MAX_DAYS = 3652059;  // 9999-12-31
    const std::uint64_t day_count = seconds / 86400;
    if (day_count > MAX_DAYS) {
        return "";
    }
    const year_month_day date{sys_days{year{1} / January / 1} + days{day_count}};
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return formatted;
}

// KeePassXC's TOTP, and KeePass 2's own (its Base32 secret): what the CSV path keeps as TOTP.
bool is_totp_field(const std::string& key) {
    return key == "otp" || key == "TimeOtp-Secret-Base32";
}

// Reads the file as a stream of tags, never as a tree: what is held at once is one entry, the
// open groups and the reader's buffer, whatever the file's size. KeePass writes a group's UUID
// and name before its entries, and the recycle bin's UUID in Meta, before Root.
class XmlReader {
  public:
    XmlReader(const std::string& content, const std::string& file)
        : bytes_(QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size()))),
          file_(file) {
        buffer_.setBuffer(&bytes_);
        buffer_.open(QIODevice::ReadOnly);
        xml_.setDevice(&buffer_);
        xml_.setNamespaceProcessing(false);
    }

    ImportBatch batch{"XML de KeePass", "ligne"};
    bool numbered = false;  // entries counted instead of lines

    void read() {
        bool root_seen = false;
        while (next() != QXmlStreamReader::EndDocument) {
            if (!xml_.isStartElement()) {
                continue;
            }
            if (depth_ == 1 && xml_.name() != QLatin1String("KeePassFile")) {
                not_keepass();
            }
            if (depth_ == 2) {
                in_meta_ = xml_.name() == QLatin1String("Meta");
                if (xml_.name() == QLatin1String("Root")) {
                    root_seen = true;
                    read_root();
                }
            } else if (depth_ == 3 && in_meta_ && xml_.name() == QLatin1String("RecycleBinUUID")) {
                recycle_bin_ = text();
            }
        }
        if (!root_seen) {
            not_keepass();
        }
    }

  private:
    struct Group {
        std::size_t depth;      // of its element
        std::size_t path_size;  // the path's length before the group's name
        bool deleted;           // the recycle bin or a group inside it
    };

    [[noreturn]] void not_keepass() {
        throw ImportError(file_, 1, "ce n'est pas un export XML de KeePass (KeePassFile, Root)");
    }

    std::size_t line() const { return static_cast<std::size_t>(xml_.lineNumber()); }

    // The next token, with the depth of elements kept and bounded; a fault of the file ends the
    // reading.
    QXmlStreamReader::TokenType next() {
        if (ended_) {
            --depth_;
            ended_ = false;
        }
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::Invalid) {
            throw ImportError(file_, 0,
                              "Le fichier XML est mal formé à la ligne " + std::to_string(line()) +
                                  " : " + syntax_fault(xml_) + ".");
        }
        if (token == QXmlStreamReader::StartElement && ++depth_ > MAX_XML_DEPTH) {
            throw ImportError(file_, line(),
                              "plus de " + std::to_string(MAX_XML_DEPTH) +
                                  " niveaux d'éléments imbriqués ; un export de KeePass n'en a "
                                  "jamais autant");
        }
        // An element's end still counts at its own depth.
        ended_ = token == QXmlStreamReader::EndElement;
        return token;
    }

    // The text of the element just opened, up to its end; the text of elements inside it is
    // not its own.
    std::string text() {
        const std::size_t own = depth_;
        QString value;
        while (next() != QXmlStreamReader::EndElement || depth_ != own) {
            if (xml_.isCharacters() && depth_ == own) {
                value += xml_.text();
            }
        }
        return value.toStdString();
    }

    // Reads on past the end of the element just opened.
    void skip() {
        const std::size_t own = depth_;
        while (next() != QXmlStreamReader::EndElement || depth_ != own) {
        }
    }

    // Entries of nested groups are flattened; the group's path goes into the note. One path is
    // grown and cut back as the reading enters and leaves groups.
    void read_root() {
        const std::size_t root = depth_;
        std::vector<Group> open;
        while (next() != QXmlStreamReader::EndElement || depth_ != root) {
            if (xml_.isEndElement()) {
                if (!open.empty() && open.back().depth == depth_) {
                    path_.resize(open.back().path_size);
                    open.pop_back();
                }
                continue;
            }
            if (!xml_.isStartElement()) {
                continue;
            }
            const bool in_group = !open.empty() && open.back().depth + 1 == depth_;
            const auto name = xml_.name();
            if (name == QLatin1String("Group") && (in_group || depth_ == root + 1)) {
                open.push_back({depth_, path_.size(), in_group && open.back().deleted});
            } else if (!in_group) {
                skip();
            } else if (name == QLatin1String("Name")) {
                if (!path_.empty()) {
                    path_ += '/';
                }
                path_ += text();
            } else if (name == QLatin1String("UUID")) {
                if (!recycle_bin_.empty() && text() == recycle_bin_) {
                    open.back().deleted = true;
                }
            } else if (name == QLatin1String("Entry")) {
                const std::size_t at = numbered ? ++entries_ : line();
                if (open.back().deleted) {
                    batch.skipped.push_back({at, "dans la corbeille"});
                    skip();
                } else {
                    read_entry(at);
                }
            } else {
                skip();
            }
        }
    }

    void read_entry(std::size_t at) {
        const std::size_t own = depth_;
        Draft draft;
        draft.extras.emplace_back("Groupe", path_);
        std::string tags;
        while (next() != QXmlStreamReader::EndElement || depth_ != own) {
            if (!xml_.isStartElement()) {
                continue;
            }
            const auto name = xml_.name();
            if (name == QLatin1String("String")) {
                read_string(draft);
            } else if (name == QLatin1String("Tags")) {
                tags = text();
            } else if (name == QLatin1String("Times")) {
                read_times(draft.entry);
            } else {
                // History holds the entry's older versions: never imported.
                skip();
            }
        }
        draft.extras.emplace_back("Étiquettes", tags);
        add_draft(batch, std::move(draft), at);
    }

    void read_string(Draft& draft) {
        const std::size_t own = depth_;
        std::string key;
        std::string value;
        bool is_protected = false;
        while (next() != QXmlStreamReader::EndElement || depth_ != own) {
            if (!xml_.isStartElement()) {
                continue;
            }
            if (xml_.name() == QLatin1String("Key")) {
                key = text();
            } else if (xml_.name() == QLatin1String("Value")) {
                const auto flag = xml_.attributes().value(QLatin1String("ProtectInMemory"));
                is_protected = flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                value = text();
            } else {
                skip();
            }
        }
        Entry& entry = draft.entry;
        if (key == "Title") {
            entry.service = std::move(value);
        } else if (key == "UserName") {
            entry.login = std::move(value);
        } else if (key == "Password") {
            entry.password = std::move(value);
        } else if (key == "URL") {
            entry.url = std::move(value);
        } else if (key == "Notes") {
            entry.note = std::move(value);
        } else if (is_totp_field(key)) {
            draft.extras.emplace_back("TOTP", std::move(value));
        } else if (reads_as_secret(key) || is_protected) {
            // A protected field holds a secret, which the note would show to anyone.
            draft.secrets.emplace_back(key, std::move(value));
        } else {
            draft.extras.emplace_back(key, std::move(value));
        }
    }

    void read_times(Entry& entry) {
        const std::size_t own = depth_;
        bool expires = false;
        std::string expiry;
        while (next() != QXmlStreamReader::EndElement || depth_ != own) {
            if (!xml_.isStartElement()) {
                continue;
            }
            if (xml_.name() == QLatin1String("Expires")) {
                expires = text() == "True";
            } else if (xml_.name() == QLatin1String("ExpiryTime")) {
                expiry = text();
            } else {
                skip();
            }
        }
        if (expires) {
            // The date is what a person reads.
            entry.expiration = date_of(expiry);
        }
    }

    QByteArray bytes_;
    QBuffer buffer_;
    QXmlStreamReader xml_;
    const std::string& file_;
    std::size_t depth_ = 0;
    bool ended_ = false;
    bool in_meta_ = false;
    std::string recycle_bin_;  // the UUID of the group of deleted entries
    std::string path_;         // of the open groups
    std::size_t entries_ = 0;
};

}  // namespace

ImportBatch read_keepass_xml(const std::string& content, const std::string& file,
                             const std::string& database, RowSink sink) {
    XmlReader reader(content, file);
    reader.batch.sink = std::move(sink);
    if (!database.empty()) {
        reader.numbered = true;
        reader.batch.format = database;
        reader.batch.position = "fiche";
    }
    reader.read();
    return std::move(reader.batch);
}

}  // namespace quivane::import
