/*
 * Builds the starting inputs for the import targets in memory; writing them out is left to the
 * caller. CSV exports are generated from the column lists of the known formats, so a format added
 * there gets a seed without a change here. The JSON and XML samples are fixed texts, apart from
 * one JSON made by the program's own export code.
 */
#include "import_seeds.hpp"

#include "import/csv_formats.hpp"
#include "import/export_format.hpp"

namespace quivane::fuzz {
namespace {

// A value for a column of `target`, quoted for CSV: passwords carry the '|' that the check's
// telling passwords need.
std::string value_for(import::Target target, int row) {
    // Row 0 is a full entry; row 1 has an empty password and address, so both cases occur under
    // each header that has these columns.
    switch (target) {
        case import::Target::password:
            // Reads back as p|w,"1" once the outer quotes go and the doubled ones are halved. The
            // comma makes the quoting necessary.
            return row == 0 ? "\"p|w,\"\"1\"\"\"" : "";
        case import::Target::url:
        case import::Target::urls:
            // Two addresses in a single field, split by a comma that the quotes keep from ending
            // the column.
            return row == 0 ? "\"https://é.example/a,https://b.example\"" : "";
        case import::Target::time:
            return "1700000000000";
        case import::Target::folder:
            return row == 0 ? "Root/Internet" : "Root/Recycle Bin";
        case import::Target::expiration:
            return "2030-12-31";
        default:
            // The quoted value holds a line break, so this record covers two lines of the file and
            // line numbers run ahead of record numbers.
            return row == 0 ? "\"Crédit \"\"A\"\", ligne\nsuite\"" : "Note seule";
    }
}

std::string csv_of(const import::CsvFormat& format, char separator) {
    std::string text;
    // Row -1 is the header line; rows 0 and 1 hold values.
    for (int row = -1; row < 2; ++row) {
        for (std::size_t i = 0; i < format.columns.size(); ++i) {
            const import::Column& column = format.columns[i];
            // The separator goes before each column but the first, so no line ends with one.
            // Commas inside values are quoted, so the same values serve for semicolons and tabs.
            text += (i == 0 ? "" : std::string(1, separator)) +
                    (row < 0 ? std::string(column.header) : value_for(column.target, row));
        }
        text += "\r\n";
    }
    return text;
}

// One item for each of the types 1 to 5. The login's password has a '|' and appears once in the
// text, as telling() requires in the import check.
constexpr const char* BITWARDEN = R"({"encrypted": false,
 "folders": [{"id": "f1", "name": "Finances, perso"}],
 "items": [
  {"id": "a1", "folderId": "f1", "type": 1, "name": "Crédit \"Mutuel\"", "notes": "a\nb",
   "favorite": true,
   "fields": [{"name": "Client", "value": "12", "type": 0},
              {"name": "PIN", "value": "0000", "type": 1}],
   "login": {"uris": [{"uri": "https://cm.example"}, {"uri": "https://m.cm.example"}],
             "username": "anne", "password": "p|w1", "totp": "JBSW"},
   "passwordHistory": [{"password": "old|1"}]},
  {"id": "a2", "type": 2, "name": "Note", "notes": "4321", "secureNote": {"type": 0}},
  {"id": "a3", "type": 3, "name": "Carte", "card": {"cardholderName": "A", "brand": "Visa",
   "number": "4242|4242", "expMonth": "4", "expYear": "2029", "code": "123"}},
  {"id": "a4", "type": 4, "name": "Identité", "identity": {"firstName": "Anne", "city": "Brest"}},
  {"id": "a5", "type": 5, "name": "Clé", "sshKey": {"privateKey": "k|1", "publicKey": "ssh"}}
 ]})";

// The RecycleBinUUID equals the UUID of the inner group, so one entry lies in the bin and one
// outside. The break inside Notes is data: indenting that line would change the value.
constexpr const char* KEEPASS = R"(<?xml version="1.0" encoding="utf-8"?>
<KeePassFile>
 <Meta><RecycleBinUUID>cmVj</RecycleBinUUID></Meta>
 <Root><Group><UUID>cm9v</UUID><Name>Racine</Name>
  <Entry>
   <String><Key>Title</Key><Value>Crédit &amp; co</Value></String>
   <String><Key>UserName</Key><Value>paul</Value></String>
   <String><Key>Password</Key><Value ProtectInMemory="True">p|w1</Value></String>
   <String><Key>URL</Key><Value>https://ca.example</Value></String>
   <String><Key>Notes</Key><Value>a
b</Value></String>
   <String><Key>PIN</Key><Value ProtectInMemory="True">0000</Value></String>
   <String><Key>Code</Key><Value>12</Value></String>
   <Tags>banque</Tags>
   <Times><Expires>True</Expires><ExpiryTime>2027-06-30T22:00:00Z</ExpiryTime></Times>
  </Entry>
  <Group><UUID>cmVj</UUID><Name>Corbeille</Name>
   <Entry><String><Key>Title</Key><Value>Supprimée</Value></String></Entry>
  </Group>
 </Group></Root>
</KeePassFile>
)";

}  // namespace

std::vector<ImportSeed> import_seeds() {
    std::vector<ImportSeed> seeds;
    for (const import::CsvFormat& format : import::csv_formats()) {
        // The target becomes a folder and the name a file in it, so names must differ within one
        // target.
        seeds.push_back({"import_csv", format.name, csv_of(format, ',')});
    }
    // front() and back() need at least one known format.
    seeds.push_back({"import_csv", "semicolons", csv_of(import::csv_formats().front(), ';')});
    seeds.push_back({"import_csv", "tabs", csv_of(import::csv_formats().back(), '\t')});
    // The first entry fills the text fields, with quotes, an accent and a line break; the second
    // has just a service and a note.
    seeds.push_back(
        {"import_json", "own",
         import::entries_json({Entry{"Crédit \"A\"", "anne", "p|w1", "https://a.example",
                                     "2030-12-31", "a\nb", std::nullopt},
                               Entry{"Note", "", "", "", "", "seule", std::nullopt}})});
    seeds.push_back({"import_json", "bitwarden", BITWARDEN});
    seeds.push_back({"import_xml", "keepass", KEEPASS});
    return seeds;
}

}  // namespace quivane::fuzz
