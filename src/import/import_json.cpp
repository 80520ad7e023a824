/*
 * Turns a JSON list of flat objects into import drafts. for_each_json_item parses the text and
 * calls back once per item; draft_of checks and converts the item, and add_draft takes it into the
 * batch at once. Items ahead of a faulty one have therefore already gone to add_draft when
 * ImportError is thrown.
 */
#include <nlohmann/json.hpp>

#include "import/column_names.hpp"
#include "import/export_format.hpp"
#include "import/import_formats.hpp"
#include "import/import_json_text.hpp"

namespace quivane::import {
namespace {

// Counts from 1, so index 0 reads "élément 1", the same rank that add_draft receives as the row's
// position.
std::string item_text(std::size_t index) {
    return "élément " + std::to_string(index + 1) + " de la liste";
}

Draft draft_of(const nlohmann::json& item, const std::string& file, std::size_t index) {
    if (!item.is_object()) {
        throw ImportError(file, 0, item_text(index) + " : un objet est attendu");
    }
    Draft draft;
    for (const auto& [name, value] : item.items()) {
        const std::string& key = name;
        const auto column =
            std::find_if(std::begin(EXPORT_COLUMNS), std::end(EXPORT_COLUMNS),
                         [&key](const auto& field) { return field.first == key; });
        // Tested before the column is used, so a null, number or nested object refuses the file
        // even under an unknown name.
        if (!value.is_string()) {
            throw ImportError(file, 0, item_text(index) + " : « " + name + " » n'est pas un texte");
        }
        if (column == std::end(EXPORT_COLUMNS) && reads_as_password(name)) {
            // Any other member goes into the note, which is shown without asking.
            throw ImportError(file, 0,
                              item_text(index) + " : « " + name +
                                  " » contient un mot de passe qui n'est pas celui de la fiche "
                                  "(« password ») ; un mot de passe ne va jamais dans la note");
        }
        if (column == std::end(EXPORT_COLUMNS)) {
            draft.extras.emplace_back(name, value.get<std::string>());
        } else {
            draft.entry.*(column->second) = value.get<std::string>();
        }
    }
    return draft;
}

}  // namespace

ImportBatch read_own_json(const std::string& content, const std::string& file, RowSink sink) {
    ImportBatch batch{"JSON de Quivane", "élément"};
    batch.sink = std::move(sink);
    const bool list =
        for_each_json_item(content, file, [&](nlohmann::json&& item, std::size_t index) {
            // Without positions in the parsed value, a row is known by its rank in the list.
            add_draft(batch, draft_of(item, file, index), index + 1);
        });
    // Known only once the whole text is read; for a text such as {"a": 1} the callback never ran.
    if (!list) {
        throw ImportError(file, 1, "une liste JSON d'objets est attendue");
    }
    return batch;
}

}  // namespace quivane::import
