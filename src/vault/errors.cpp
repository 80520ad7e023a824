#include "errors.hpp"

namespace quivane {

std::string damaged_entry_message(std::int64_t id) {
    return "La fiche numéro " + std::to_string(id) + " est endommagée.";
}

}  // namespace quivane
