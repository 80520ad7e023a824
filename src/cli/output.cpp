/*
 * Formats what the tool prints, as aligned tables, plain listings or JSON. A long listing is built
 * as rows of text, cut by fit_table when a width is given, then padded by print_table; both
 * measure cells in code points, not bytes, so accented letters do not shift the columns. The JSON
 * form shares entry_json, where the caller chooses whether password and note appear.
 */
#include "cli/output.hpp"

#include <algorithm>
#include <ostream>

namespace quivane::cli {

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, and
        // only C3 counts.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], code_points(row[column]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            const std::string cell = single_line(row[column]);
            line += cell;
            if (column + 1 < row.size()) {
                line += std::string(widths[column] - code_points(cell) + 2, ' ');
            }
        }
        // Empty last cells would leave trailing spaces.
        line.erase(line.find_last_not_of(' ') + 1);
        // A row of blank cells is an empty line by now: find_last_not_of gives npos, and npos + 1
        // wraps to 0, so everything was erased.
        out << line << "\n";
    }
}

Json entry_json(const Entry& entry, bool with_password, bool with_note) {
    Json object;
    // An entry without an id is shown as 0.
    object["id"] = entry.id.value_or(0);
    object["service"] = entry.service;
    object["login"] = entry.login;
    if (with_password) {
        object["password"] = entry.password;
    }
    object["url"] = entry.url;
    object["expiration"] = entry.expiration;
    if (with_note) {
        object["note"] = entry.note;
    }
    return object;
}

void print_json(std::ostream& out, const Json& value) {
    // With `replace`, bytes that are not valid UTF-8 come out as U+FFFD; the default handler would
    // throw.
    out << value.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

namespace {

// The narrowest a cut column gets: three characters and the ellipsis.
constexpr std::size_t NARROWEST_CUT = 4;

// The first `count` code points of `text`, then "…".
std::string cut_to(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // Stops only at the first byte of a character, so none is split: for "héllo" and 2, the
        // loop ends at byte 3, giving "hé…".
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) {
            break;
        }
    }
    return text.substr(0, end) + "…";
}

}  // namespace

void fit_table(std::vector<std::vector<std::string>>& rows, std::size_t columns) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], code_points(row[column]));
        }
    }
    if (widths.empty()) {
        return;
    }
    // Two spaces stand between neighbouring columns, as print_table writes them.
    std::size_t total = 2 * (widths.size() - 1);
    for (const std::size_t width : widths) {
        total += width;
    }
    std::vector<std::size_t> limits = widths;
    while (total > columns) {
        // The search starts after the first column; with a single column it is empty and the loop
        // ends. Each turn takes one character from the widest, the leftmost on a tie: widths 3,
        // 20, 12 take 39 characters, and for 30 they become 3, 11, 12.
        const auto widest = std::max_element(limits.begin() + 1, limits.end());
        if (widest == limits.end() || *widest <= NARROWEST_CUT) {
            break;
        }
        --*widest;
        --total;
    }
    for (auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (code_points(row[column]) > limits[column]) {
                // The ellipsis takes the last place. Only a shortened column gets here, and its
                // limit is at least NARROWEST_CUT, so the subtraction cannot wrap.
                row[column] = cut_to(row[column], limits[column] - 1);
            }
        }
    }
}

void print_listing(std::ostream& out, const ListedRows& listed, bool long_form,
                   std::size_t columns) {
    // The short form asks only for names and never calls listed.entry.
    if (!long_form) {
        for (std::size_t i = 0; i < listed.size; ++i) {
            out << single_line(listed.service(i)) << "\n";
        }
        return;
    }
    std::vector<std::vector<std::string>> rows;
    rows.reserve(listed.size + 1);
    rows.push_back({"ID", "SERVICE", "IDENTIFIANT", "SITE WEB", "EXPIRATION"});
    for (std::size_t i = 0; i < listed.size; ++i) {
        Entry entry = listed.entry(i);
        rows.push_back({std::to_string(entry.id.value_or(0)), std::move(entry.service),
                        std::move(entry.login), std::move(entry.url), std::move(entry.expiration)});
    }
    if (columns > 0) {
        fit_table(rows, columns);
    }
    print_table(out, rows);
}

Json listing_json(const ListedRows& listed) {
    Json list = Json::array();
    for (std::size_t i = 0; i < listed.size; ++i) {
        list.push_back(entry_json(listed.entry(i), false, false));
    }
    return list;
}

}  // namespace quivane::cli
