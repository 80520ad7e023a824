#include "cli/import_json_text.hpp"

#include "cli/import_batch.hpp"

namespace quivane::cli {
namespace {

// The library's own builder, which keeps the position of the first fault instead of throwing
// an exception that, for a number out of range, has none.
class PositionedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    explicit PositionedBuilder(nlohmann::json& result) : json_sax_dom_parser(result, false) {}

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        fault_at = position;
        return false;
    }

    std::size_t fault_at = 0;
};

}  // namespace

nlohmann::json parse_import_json(const std::string& content, const std::string& file) {
    nlohmann::json result;
    PositionedBuilder builder(result);
    if (!nlohmann::json::sax_parse(content, &builder)) {
        // The position counts from 1, the byte after the fault.
        throw ImportError(file, line_at(content, builder.fault_at > 0 ? builder.fault_at - 1 : 0),
                          "JSON mal formé");
    }
    return result;
}

}  // namespace quivane::cli
