#include <pugixml.hpp>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/column_names.hpp"
#include "cli/import_formats.hpp"

namespace quivane::cli {
namespace {

// Deeper than any real export (the groups, an entry, its fields), shallow enough for every walk.
constexpr std::size_t MAX_XML_DEPTH = 256;

// The parser's fault in the user's words; its own English text follows as the cause.
std::string syntax_fault(pugi::xml_parse_status status) {
    switch (status) {
        case pugi::status_out_of_memory:
            return "mémoire insuffisante pour le lire";
        case pugi::status_bad_pi:
            return "une déclaration <?…?> est mal écrite";
        case pugi::status_bad_comment:
            return "un commentaire <!--…--> est mal écrit";
        case pugi::status_bad_cdata:
            return "une section CDATA est mal écrite";
        case pugi::status_bad_doctype:
            return "la déclaration DOCTYPE est mal écrite";
        case pugi::status_bad_pcdata:
            return "un texte est mal écrit";
        case pugi::status_bad_start_element:
            return "une balise ouvrante est mal écrite";
        case pugi::status_bad_attribute:
            return "un attribut est mal écrit";
        case pugi::status_bad_end_element:
            return "une balise fermante est mal écrite";
        case pugi::status_end_element_mismatch:
            return "une balise fermante ne correspond pas à la balise ouverte, ou manque";
        case pugi::status_no_document_element:
            return "il ne contient aucun élément";
        default:
            return "une balise est illisible";
    }
}

// The first element nested deeper than MAX_XML_DEPTH, or an empty node. pugixml walks the tree
// without recursion.
pugi::xml_node too_deep(pugi::xml_document& document) {
    struct Walker : pugi::xml_tree_walker {
        pugi::xml_node found;
        bool for_each(pugi::xml_node& node) override {
            // depth() counts from 0 for the document's own children.
            if (node.type() == pugi::node_element &&
                static_cast<std::size_t>(depth()) >= MAX_XML_DEPTH) {
                found = node;
                return false;
            }
            return true;
        }
    } walker;
    document.traverse(walker);
    return walker.found;
}

// A time as KeePass writes it: ISO 8601 text ("2027-03-31T00:00:00Z") in the XML export and
// KDBX 3.1, or, in KDBX 4, the Base64 of the seconds since 0001-01-01 as a little-endian 64-bit
// number. Gives the date, "" when the text is neither.
std::string date_of(const char* text) {
    const std::string value = text;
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

struct XmlReader {
    const std::string& content;
    const std::string& file;
    std::string recycle_bin;  // the UUID of the group of deleted entries
    ImportBatch batch{"XML de KeePass", "ligne"};
    bool numbered = false;  // entries counted instead of lines
    std::size_t entries = 0;

    // Entries come in the file's order: their lines are counted on from the previous one, not
    // from the start for each.
    std::size_t counted_offset = 0;
    std::size_t counted_line = 1;

    std::size_t line_of(const pugi::xml_node& node) {
        if (numbered) {
            return ++entries;
        }
        const auto offset = std::min(static_cast<std::size_t>(node.offset_debug()), content.size());
        if (offset < counted_offset) {
            counted_offset = 0;
            counted_line = 1;
        }
        counted_line +=
            static_cast<std::size_t>(std::count(content.begin() + static_cast<long>(counted_offset),
                                                content.begin() + static_cast<long>(offset), '\n'));
        counted_offset = offset;
        return counted_line;
    }

    void read_entry(const pugi::xml_node& node, const std::string& group) {
        const std::size_t line = line_of(node);
        Draft draft;
        Entry& entry = draft.entry;
        draft.extras.emplace_back("Groupe", group);
        for (const pugi::xml_node string : node.children("String")) {
            const std::string key = string.child_value("Key");
            const std::string value = string.child_value("Value");
            if (key == "Title") {
                entry.service = value;
            } else if (key == "UserName") {
                entry.login = value;
            } else if (key == "Password") {
                entry.password = value;
            } else if (key == "URL") {
                entry.url = value;
            } else if (key == "Notes") {
                entry.note = value;
            } else if (is_totp_field(key)) {
                draft.extras.emplace_back("TOTP", value);
            } else if (reads_as_secret(key) ||
                       string.child("Value").attribute("ProtectInMemory").as_bool()) {
                // A protected field holds a secret, which the note would show to anyone.
                draft.secrets.emplace_back(key, value);
            } else {
                draft.extras.emplace_back(key, value);
            }
        }
        draft.extras.emplace_back("Étiquettes", node.child_value("Tags"));
        const pugi::xml_node times = node.child("Times");
        if (std::strcmp(times.child_value("Expires"), "True") == 0) {
            // The date is what a person reads.
            entry.expiration = date_of(times.child_value("ExpiryTime"));
        }
        add_draft(batch, std::move(draft), line);
    }

    // Entries of nested groups are flattened; the group's path goes into the note. One path is
    // grown and cut back as the walk enters and leaves groups, without recursion: a file may
    // nest groups as deep as its size allows.
    void read_groups(const pugi::xml_node& root) {
        struct Level {
            pugi::xml_node next;    // the next child of the group to read
            std::size_t path_size;  // the path's length before the group's name
            bool deleted;           // the recycle bin or a group inside it
        };
        std::vector<Level> open;
        std::string path;
        const auto enter = [&](const pugi::xml_node& group, bool inside_bin) {
            open.push_back(
                {group.first_child(), path.size(),
                 inside_bin || (!recycle_bin.empty() && recycle_bin == group.child_value("UUID"))});
            if (!path.empty()) {
                path += '/';
            }
            path += group.child_value("Name");
        };
        for (const pugi::xml_node group : root.children("Group")) {
            enter(group, false);
            while (!open.empty()) {
                const pugi::xml_node child = open.back().next;
                if (!child) {
                    path.resize(open.back().path_size);
                    open.pop_back();
                    continue;
                }
                open.back().next = child.next_sibling();
                const bool deleted = open.back().deleted;
                if (std::strcmp(child.name(), "Entry") == 0) {
                    if (deleted) {
                        batch.skipped.push_back({line_of(child), "dans la corbeille"});
                    } else {
                        read_entry(child, path);
                    }
                } else if (std::strcmp(child.name(), "Group") == 0) {
                    enter(child, deleted);
                }
            }
        }
    }
};

}  // namespace

ImportBatch read_keepass_xml(const std::string& content, const std::string& file,
                             const std::string& database, RowSink sink) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw ImportError(
            file, 0,
            "Le fichier XML est mal formé à la ligne " +
                std::to_string(line_at(content, static_cast<std::size_t>(parsed.offset))) + " : " +
                syntax_fault(parsed.status) + ".",
            parsed.description());
    }
    if (const pugi::xml_node deep = too_deep(document)) {
        throw ImportError(file, line_at(content, static_cast<std::size_t>(deep.offset_debug())),
                          "plus de " + std::to_string(MAX_XML_DEPTH) +
                              " niveaux d'éléments imbriqués ; un export de KeePass n'en a "
                              "jamais autant");
    }
    const pugi::xml_node root = document.child("KeePassFile").child("Root");
    if (!root) {
        throw ImportError(file, 1, "ce n'est pas un export XML de KeePass (KeePassFile, Root)");
    }
    XmlReader reader{content, file};
    reader.batch.sink = std::move(sink);
    if (!database.empty()) {
        reader.numbered = true;
        reader.batch.format = database;
        reader.batch.position = "fiche";
    }
    reader.recycle_bin = document.child("KeePassFile").child("Meta").child_value("RecycleBinUUID");
    reader.read_groups(root);
    return std::move(reader.batch);
}

}  // namespace quivane::cli
