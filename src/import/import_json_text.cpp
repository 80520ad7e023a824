#include "import/import_json_text.hpp"

#include <memory>

#include "import/import_batch.hpp"

namespace quivane::import {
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

// Follows the parser's events: the items of a list at the top are built one at a time by the
// library's builder and handed on; a text whose value is not a list is only read through.
class ItemStream {
  public:
    using Json = nlohmann::json;
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    explicit ItemStream(const std::function<void(Json&&, std::size_t)>& on_item)
        : on_item_(on_item) {}

    bool null() { return builder_ ? builder_->null() : scalar(Json(nullptr)); }
    bool boolean(bool value) { return builder_ ? builder_->boolean(value) : scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) {
        return builder_ ? builder_->number_integer(value) : scalar(Json(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return builder_ ? builder_->number_unsigned(value) : scalar(Json(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_ ? builder_->number_float(value, text) : scalar(Json(value));
    }
    bool string(Json::string_t& value) {
        return builder_ ? builder_->string(value) : scalar(Json(std::move(value)));
    }
    bool binary(Json::binary_t& value) {
        return builder_ ? builder_->binary(value) : scalar(Json(std::move(value)));
    }
    bool key(Json::string_t& name) { return builder_ ? builder_->key(name) : true; }

    bool start_object(std::size_t size) { return open() ? builder_->start_object(size) : true; }
    bool start_array(std::size_t size) {
        if (top_ == Top::unknown) {
            top_ = Top::list;
            return true;
        }
        return open() ? builder_->start_array(size) : true;
    }
    bool end_object() { return close(builder_ ? builder_->end_object() : true); }
    bool end_array() { return close(builder_ ? builder_->end_array() : true); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        fault_at = position;
        return false;
    }

    bool is_list() const { return top_ == Top::list; }
    std::size_t fault_at = 0;

  private:
    enum class Top { unknown, list, other };

    // A value that is not a container: an item of the list, or the whole text's value.
    bool scalar(Json&& value) {
        if (top_ == Top::list) {
            on_item_(std::move(value), index_++);
        } else {
            top_ = Top::other;
        }
        return true;
    }

    // A container opens: inside an item (or as a new item) the builder takes it.
    bool open() {
        if (top_ != Top::list) {
            top_ = Top::other;
            return false;
        }
        if (!builder_) {
            item_ = Json();
            builder_ = std::make_unique<Builder>(item_, false);
        }
        ++depth_;
        return true;
    }

    bool close(bool built) {
        if (builder_ && --depth_ == 0) {
            builder_.reset();
            on_item_(std::move(item_), index_++);
        }
        return built;
    }

    const std::function<void(Json&&, std::size_t)>& on_item_;
    Top top_ = Top::unknown;
    std::unique_ptr<Builder> builder_;
    Json item_;
    std::size_t depth_ = 0;  // the containers open inside the current item
    std::size_t index_ = 0;
};

}  // namespace

bool for_each_json_item(const std::string& content, const std::string& file,
                        const std::function<void(nlohmann::json&&, std::size_t)>& on_item) {
    ItemStream stream(on_item);
    if (!nlohmann::json::sax_parse(content, &stream)) {
        throw ImportError(file, line_at(content, stream.fault_at > 0 ? stream.fault_at - 1 : 0),
                          "JSON mal formé");
    }
    return stream.is_list();
}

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

}  // namespace quivane::import
