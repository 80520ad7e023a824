#pragma once

#include <string>
#include <vector>

namespace quivane::import {

// Where a column's value goes.
enum class Target {
    service,
    login,
    password,
    url,
    expiration,
    note,    // the note itself, or a labelled line of it when the column has a label
    ignore,  // bookkeeping of the other program
    urls,    // several addresses separated by commas: the first is the web address
    logins,  // one of several logins: the first non-empty by rank is the login
    folder,  // a group path: rows in the recycle bin are skipped
    time,    // milliseconds since 1970, a labelled line of the note as a date
    secret,  // a secret that is not the password (a PIN, a card's code): an entry of its own
    fields,  // "name: value" lines of custom fields, each a labelled line or a secret
};

struct Column {
    const char* header;  // lower case, as header keys are compared
    Target target;
    const char* label = "";  // for a labelled line of the note
    // Values that mean "nothing" in this column (LastPass's "(none)", a favourite flag at 0).
    std::vector<const char*> nothing = {};
    int rank = 0;  // among the columns of Target::logins, the lower first
};

// A CSV export known by its header. Columns that the table does not name go into the note,
// labelled with their header.
struct CsvFormat {
    const char* name;                    // for --format
    const char* label;                   // French, for the report
    std::vector<const char*> signature;  // headers that all appear in this format's header
    std::vector<Column> columns;
};

// The known formats, the most specific signatures first: several exports share the browsers'
// name, url, username and password.
const std::vector<CsvFormat>& csv_formats();

}  // namespace quivane::import
