#include <pugixml.hpp>

#include <cstring>

#include "cli/import_formats.hpp"

namespace quivane::cli {
namespace {

struct XmlReader {
    const std::string& content;
    const std::string& file;
    std::string recycle_bin;  // the UUID of the group of deleted entries
    ImportBatch batch{"XML de KeePass", "ligne", {}, {}};

    std::size_t line_of(const pugi::xml_node& node) const {
        return line_at(content, static_cast<std::size_t>(node.offset_debug()));
    }

    void read_entry(const pugi::xml_node& node, const std::string& group) {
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
            } else {
                draft.extras.emplace_back(key, value);
            }
        }
        draft.extras.emplace_back("Étiquettes", node.child_value("Tags"));
        const pugi::xml_node times = node.child("Times");
        if (std::strcmp(times.child_value("Expires"), "True") == 0) {
            // 2025-12-31T23:59:59Z: the date is what a person reads.
            entry.expiration = std::string(times.child_value("ExpiryTime")).substr(0, 10);
        }
        add_draft(batch, std::move(draft), line_of(node));
    }

    // Entries of nested groups are flattened; the group's path goes into the note.
    void read_group(const pugi::xml_node& group, const std::string& parent) {
        const std::string name = group.child_value("Name");
        const std::string path = parent.empty() ? name : parent + "/" + name;
        const bool deleted = !recycle_bin.empty() && recycle_bin == group.child_value("UUID");
        for (const pugi::xml_node child : group.children()) {
            if (std::strcmp(child.name(), "Entry") == 0) {
                if (deleted) {
                    batch.skipped.push_back({line_of(child), "dans la corbeille"});
                } else {
                    read_entry(child, path);
                }
            } else if (std::strcmp(child.name(), "Group") == 0) {
                read_group(child, deleted ? "" : path);
            }
        }
    }
};

}  // namespace

ImportBatch read_keepass_xml(const std::string& content, const std::string& file) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw ImportError(file, line_at(content, static_cast<std::size_t>(parsed.offset)),
                          std::string("XML mal formé (") + parsed.description() + ")");
    }
    const pugi::xml_node root = document.child("KeePassFile").child("Root");
    if (!root) {
        throw ImportError(file, 1, "ce n'est pas un export XML de KeePass (KeePassFile, Root)");
    }
    XmlReader reader{content, file};
    reader.recycle_bin = document.child("KeePassFile").child("Meta").child_value("RecycleBinUUID");
    for (const pugi::xml_node group : root.children("Group")) {
        reader.read_group(group, "");
    }
    return std::move(reader.batch);
}

}  // namespace quivane::cli
