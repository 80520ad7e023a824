// Any bytes as a KeePass XML export: entries or a refusal naming its line, the same on a second
// reading, and no password in a note.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>

#include "import_check.hpp"

using namespace quivane;
using namespace quivane::fuzz;

namespace {

SourceTexts nodes(const std::string& content) {
    SourceTexts texts;
    pugi::xml_document document;
    document.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
    struct Walker : pugi::xml_tree_walker {
        SourceTexts& texts;
        explicit Walker(SourceTexts& into) : texts(into) {}
        bool for_each(pugi::xml_node& node) override {
            texts.emplace_back(node.name());
            texts.emplace_back(node.value());
            for (const pugi::xml_attribute attribute : node.attributes()) {
                texts.emplace_back(attribute.name());
                texts.emplace_back(attribute.value());
            }
            return true;
        }
    } walker(texts);
    document.traverse(walker);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const char first = first_character(input);
    if (first != '<') {
        return 0;
    }
    check_import(input, {}, nodes, {"ligne"});
    return 0;
}
