#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

#include "vault.hpp"

namespace quivane {
namespace {

using Field = std::string Entry::*;
constexpr std::array<std::pair<std::string_view, Field>, 6> FIELDS{{
    {"service", &Entry::service},
    {"login", &Entry::login},
    {"password", &Entry::password},
    {"url", &Entry::url},
    {"expiration", &Entry::expiration},
    {"note", &Entry::note},
}};

// Accepts exactly one flat object whose members are payload fields with string values.
// A SAX reader refuses anything else at its first token, and never builds nested values that
// a damaged payload could make arbitrarily deep.
class PayloadReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    Entry entry;
    bool has_service = false;
    std::string problem;

    bool null() override { return refuse("valeur non textuelle"); }
    bool boolean(bool) override { return refuse("valeur non textuelle"); }
    bool number_integer(number_integer_t) override { return refuse("valeur non textuelle"); }
    bool number_unsigned(number_unsigned_t) override { return refuse("valeur non textuelle"); }
    bool number_float(number_float_t, const string_t&) override {
        return refuse("valeur non textuelle");
    }
    bool binary(binary_t&) override { return refuse("valeur non textuelle"); }
    bool string(string_t& value) override {
        if (depth_ != 1 || current_ == nullptr) {
            return refuse("le contenu n'est pas un objet");
        }
        entry.*current_ = std::move(value);
        current_ = nullptr;
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth_ != 0 || started_) {
            return refuse("objet imbriqué");
        }
        started_ = true;
        depth_ = 1;
        return true;
    }
    bool key(string_t& name) override {
        for (const auto& [field_name, field] : FIELDS) {
            if (name == field_name) {
                current_ = field;
                has_service = has_service || field == &Entry::service;
                return true;
            }
        }
        return refuse("membre inconnu");
    }
    bool end_object() override {
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) override { return refuse("tableau"); }
    bool end_array() override { return refuse("tableau"); }
    // The library's message quotes the text it read last, which is the entry's decrypted
    // content; the error chain reaches the standard error stream, so only the offset is kept.
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        return refuse("JSON invalide vers l'octet " + std::to_string(position));
    }

  private:
    bool refuse(std::string why) {
        if (problem.empty()) {
            problem = std::move(why);
        }
        return false;
    }

    int depth_ = 0;
    bool started_ = false;
    Field current_ = nullptr;
};

}  // namespace

std::string entry_payload(const Entry& entry) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    for (const auto& [name, field] : FIELDS) {
        payload[std::string(name)] = entry.*field;
    }
    return payload.dump();
}

Entry parse_entry_payload(std::string_view payload) {
    // JSON text never holds a NUL byte, but the parser takes one for the end of its input and
    // would accept any bytes after it.
    if (payload.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("contenu de fiche invalide: octet nul");
    }
    PayloadReader reader;
    const bool ok = nlohmann::json::sax_parse(payload, &reader);
    if (!ok || !reader.problem.empty()) {
        throw std::invalid_argument("contenu de fiche invalide: " + reader.problem);
    }
    if (!reader.has_service) {
        throw std::invalid_argument("contenu de fiche sans service");
    }
    return std::move(reader.entry);
}

}  // namespace quivane
