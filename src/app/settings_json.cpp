/*
 * Reads JSON text into an ordered value and writes it back in a fixed layout without rounding
 * numbers. The parser sends events to BoundedBuilder, which grows the value in place and stops the
 * parse when nesting goes too deep. Numbers that do not fit a 64-bit integer travel as tagged
 * binary values, which write_value must recognise to put their text back.
 */
#include "app/settings_json.hpp"

#include <utility>
#include <vector>

namespace quivane {
namespace {

using Json = nlohmann::ordered_json;

// Builds the value from the reader's events, refusing nesting beyond the bound before it is
// built. Only the open containers are held: a child is complete before its parent grows again,
// so the pointers stay valid.
class BoundedBuilder {
  public:
    explicit BoundedBuilder(Json& root) : root_(root) {}

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value) != nullptr; }
    // The parser passes the number's source text along with the double, and only the text is kept:
    // 1.50 stays "1.50", where a double would be written as 1.5.
    bool number_float(Json::number_float_t, const Json::string_t& text) {
        return add(Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()),
                                NUMBER_TEXT_SUBTYPE)) != nullptr;
    }
    bool string(Json::string_t& value) { return add(std::move(value)) != nullptr; }
    // Binary values come only from binary formats, never from JSON text.
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        // Held until the next value arrives. A nested object may overwrite it, because that object
        // was already attached under its name when it was opened.
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // Stores the value in the innermost open container, or as the root when none is open, and
    // returns where it now lives, so that open can keep filling it there.
    Json* add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_object()) {
            // A repeated name keeps its first place and takes the last value, as Qt and
            // JavaScript read it.
            Json& member = parent[key_];
            member = std::move(value);
            return &member;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }

    bool open(Json container) {
        // Checked before anything is added: the 128th nested container is accepted, the 129th
        // refused. Returning false makes the parser stop.
        if (open_.size() >= SETTINGS_MAX_DEPTH) {
            return false;
        }
        open_.push_back(add(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json::string_t key_;
};

bool is_number_text(const Json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == NUMBER_TEXT_SUBTYPE;
}

void write_value(const Json& value, std::size_t indent, std::string& out);

void write_line_start(std::size_t indent, std::string& out) {
    out += '\n';
    out.append(indent, ' ');
}

void write_value(const Json& value, std::size_t indent, std::string& out) {
    // This test must come first: the library's dump would write a binary value as an object
    // listing its bytes.
    if (is_number_text(value)) {
        const auto& bytes = value.get_binary();
        out.append(bytes.begin(), bytes.end());
    } else if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            out += first ? "" : ",";
            first = false;
            write_line_start(indent + 2, out);
            // Dumping the name as a JSON string adds the quotes and escapes; the last argument
            // leaves characters outside ASCII unescaped.
            out += Json(name).dump(-1, ' ', false);
            out += ": ";
            write_value(member, indent + 2, out);
        }
        write_line_start(indent, out);
        out += '}';
    } else if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            out += first ? "" : ",";
            first = false;
            write_line_start(indent + 2, out);
            write_value(element, indent + 2, out);
        }
        write_line_start(indent, out);
        out += ']';
    } else {
        // Scalars and empty containers as the JSON library writes them.
        out += value.dump(-1, ' ', false);
    }
}

}  // namespace

std::optional<nlohmann::ordered_json> read_settings_json(std::string_view text) {
    Json result;
    BoundedBuilder builder(result);
    // False for a syntax error as well as for a refusal by the builder; the partly built value is
    // then dropped.
    if (!Json::sax_parse(text, &builder)) {
        return std::nullopt;
    }
    return result;
}

// Dumping throws on a string that is not valid UTF-8, which a caller can meet with values it put
// in itself.
std::string write_settings_json(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(value, 0, out);
    return out;
}

}  // namespace quivane
