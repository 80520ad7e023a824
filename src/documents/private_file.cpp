/*
 * Hands the bytes to write_private_file and turns its std::system_error into a std::runtime_error
 * whose text holds the path and the system's reason; other exceptions pass through unchanged.
 */
#include "documents/private_file.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "files/private_files.hpp"

namespace quivane {

void write_owner_only_file(const std::filesystem::path& path, const QByteArray& content) {
    try {
        write_private_file(
            path, std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
    } catch (const std::system_error& error) {
        throw std::runtime_error("Impossible d'écrire le fichier " + path.string() + " : " +
                                 error.code().message());
    }
}

}  // namespace quivane
