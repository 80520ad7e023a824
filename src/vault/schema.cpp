#include "schema.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_util.hpp"

namespace quivane {
namespace {

struct Column {
    std::string_view name;
    std::string_view type;
    bool not_null;
    int primary_key;
};

// Columns stand in declared order, which is compared too. A table that is not required may be
// absent, but is checked in full when present.
struct TableForm {
    std::string_view name;
    std::vector<Column> columns;
    bool autoincrement;
    bool required;
};

// A column or table added to the vault must be added here as well, or files that have it are
// refused.
const std::array<TableForm, 4>& forms() {
    static const std::array<TableForm, 4> all = {
        TableForm{"meta", {{"key", "text", false, 1}, {"value", "blob", true, 0}}, false, true},
        TableForm{"entries",
                  {{"id", "integer", false, 1},
                   {"nonce", "blob", true, 0},
                   {"ciphertext", "blob", true, 0},
                   {"created_at", "text", true, 0},
                   {"updated_at", "text", true, 0}},
                  true,
                  true},
        // What merging needs beside the entries (sync_state.hpp); files of older programs
        // have none.
        TableForm{"entry_sync",
                  {{"id", "integer", false, 1},
                   {"row_nonce", "blob", true, 0},
                   {"nonce", "blob", true, 0},
                   {"ciphertext", "blob", true, 0}},
                  false,
                  false},
        // Made by the database engine for AUTOINCREMENT.
        TableForm{"sqlite_sequence", {{"name", "", false, 0}, {"seq", "", false, 0}}, false, false},
    };
    return all;
}

// The name SQLite gives the index it makes itself for the text primary key of meta.
constexpr std::string_view META_KEY_INDEX = "sqlite_autoindex_meta_1";

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("structure de base de données inattendue : " + what);
}

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
// accented letters can be.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_word_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The bare words of a CREATE TABLE text, lower-cased; quoted names are names, never keywords,
// and are left out (the columns are judged by the database's own account). Anything else than
// words, names, parentheses and commas (a literal, an operator) is refused.
std::vector<std::string> bare_words(std::string_view sql) {
    // For example, CREATE TABLE "meta" (key TEXT) gives create, table, key, text.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == ',') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            // Without a newline find returns npos, and min turns that into the end of the text.
            i = std::min(sql.size(), sql.find('\n', i));
        } else if (sql.substr(i, 2) == "/*") {
            const auto end = sql.find("*/", i + 2);
            // SQLite accepts a block comment left open at the end of the text, so this does too.
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '"' || c == '`' || c == '[') {
            // A bracketed name ends at the first ], with no doubling; the other two quotes stand
            // for themselves when doubled.
            const char close = c == '[' ? ']' : c;
            ++i;
            for (;;) {
                if (i >= sql.size()) {
                    refuse("nom entre guillemets non terminé");
                }
                if (sql[i] == close && close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                    i += 2;  // a doubled quote inside the name
                } else if (sql[i++] == close) {
                    break;
                }
            }
        } else if (is_word_start(c)) {
            const std::size_t start = i;
            while (i < sql.size() && is_word_char(sql[i])) {
                ++i;
            }
            words.push_back(lower(sql.substr(start, i - start)));
        } else {
            // Digits, single-quoted strings and operators end here.
            refuse("définition de table inattendue");
        }
    }
    return words;
}

// Only the words that declare the form's columns may stand in its CREATE TABLE text.
void check_words(const TableForm& form, std::string_view sql) {
    // Words such as virtual, check, collate, default, references or without are missing from this
    // set, and that is what refuses them.
    std::set<std::string, std::less<>> allowed = {
        "create", "table", "primary", "key", "not", "null", std::string(form.name)};
    for (const Column& column : form.columns) {
        allowed.emplace(column.name);
        if (!column.type.empty()) {
            allowed.emplace(column.type);
        }
    }
    if (form.autoincrement) {
        allowed.emplace("autoincrement");
    }
    const auto words = bare_words(sql);
    for (const std::string& word : words) {
        if (!allowed.contains(word)) {
            refuse("« " + word + " » dans la table " + std::string(form.name));
        }
    }
    // The set above only permits the word, so a table that should have it but lacks it is caught
    // here.
    const bool autoincrement =
        std::find(words.begin(), words.end(), "autoincrement") != words.end();
    if (autoincrement != form.autoincrement) {
        refuse("AUTOINCREMENT dans la table " + std::string(form.name));
    }
}

// Uses table_xinfo rather than table_info because only the former lists hidden and generated
// columns, which the last field then reveals.
void check_columns(SQLite::Database& db, const TableForm& form) {
    SQLite::Statement info(db,
                           "SELECT name, type, \"notnull\", dflt_value IS NULL, pk, hidden"
                           " FROM pragma_table_xinfo(?)");
    info.bind(1, std::string(form.name));
    std::size_t count = 0;
    while (info.executeStep()) {
        // Tested before indexing, so an extra column is refused instead of reading past the form's
        // end.
        if (count == form.columns.size()) {
            refuse("colonne de trop dans la table " + std::string(form.name));
        }
        const Column& expected = form.columns[count++];
        if (lower(info.getColumn(0).getString()) != expected.name ||
            lower(info.getColumn(1).getString()) != expected.type ||
            (info.getColumn(2).getInt() != 0) != expected.not_null ||
            info.getColumn(3).getInt() != 1 || info.getColumn(4).getInt() != expected.primary_key ||
            info.getColumn(5).getInt() != 0) {
            refuse("colonne " + info.getColumn(0).getString() + " de la table " +
                   std::string(form.name));
        }
    }
    if (count != form.columns.size()) {
        refuse("colonne manquante dans la table " + std::string(form.name));
    }
}

// Only meta may have an index: an integer primary key is the rowid itself and needs none.
void check_indexes(SQLite::Database& db, const TableForm& form) {
    SQLite::Statement list(db,
                           "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)");
    list.bind(1, std::string(form.name));
    std::size_t count = 0;
    while (list.executeStep()) {
        ++count;
        const bool meta_key =
            form.name == "meta" && list.getColumn(0).getString() == META_KEY_INDEX &&
            list.getColumn(1).getInt() == 1 && list.getColumn(2).getString() == "pk" &&
            list.getColumn(3).getInt() == 0;
        if (!meta_key) {
            refuse("index " + list.getColumn(0).getString());
        }
    }
    // Anything but the key's index was refused in the loop, so this catches a meta table with
    // none.
    if (form.name == "meta" && count != 1) {
        refuse("index de la clé de meta");
    }
}

// The pointer leads into the static list and stays valid; null means the item is no known table.
const TableForm* form_of(const std::string& type, const std::string& name) {
    if (type != "table") {
        return nullptr;
    }
    for (const TableForm& form : forms()) {
        if (lower(name) == form.name) {
            return &form;
        }
    }
    return nullptr;
}

}  // namespace

void distrust_schema(SQLite::Database& db) {
    sqlite3* handle = db.getHandle();
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& [option, value] : settings) {
        // Starts at a value that is neither 0 nor 1, so a setting SQLite did not report back
        // counts as refused.
        int now = -1;
        const int rc = sqlite3_db_config(handle, option, value, &now);
        if (rc != SQLITE_OK || now != value) {
            // When the call succeeded but the setting did not take, rc holds no error, so a
            // general one is thrown in its place.
            throw SQLite::Exception("réglage défensif refusé", rc == SQLITE_OK ? SQLITE_ERROR : rc);
        }
    }
}

void require_vault_schema(SQLite::Database& db) {
    struct Item {
        std::string type, name, table, sql;
        bool has_sql;
    };
    std::vector<Item> items;
    SQLite::Statement query(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    while (query.executeStep()) {
        // SQLite stores NULL as the text of indexes it makes itself; has_sql keeps that apart from
        // an empty text.
        items.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                         query.getColumn(2).getString(), query.getColumn(3).getString(),
                         !query.getColumn(3).isNull()});
    }
    // Holds the forms' own names, not the file's, so two spellings of one table count as a double.
    std::set<std::string_view> tables;
    bool meta_key = false;
    // Every item is judged from its text first: the database may have to run a table's module
    // or compute its columns when asked about its structure.
    for (const Item& item : items) {
        if (const TableForm* form = form_of(item.type, item.name)) {
            check_words(*form, item.sql);
            if (!tables.insert(form->name).second) {
                refuse("table " + item.name + " en double");
            }
        } else if (item.type == "index" && item.name == META_KEY_INDEX &&
                   lower(item.table) == "meta" && !item.has_sql) {
            meta_key = true;
        } else {
            // Views, triggers, unknown tables and indexes made by CREATE INDEX end here.
            refuse(item.type + " " + item.name);
        }
    }
    // Goes by the forms, not the items, so that a missing table is noticed; an absent optional one
    // is skipped.
    for (const TableForm& form : forms()) {
        if (!tables.contains(form.name)) {
            if (form.required) {
                refuse("table " + std::string(form.name) + " manquante");
            }
            continue;
        }
        check_columns(db, form);
        check_indexes(db, form);
    }
    if (!meta_key) {
        refuse("index de la clé de meta manquant");
    }
}

}  // namespace quivane
