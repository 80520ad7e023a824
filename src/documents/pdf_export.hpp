#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "documents/page_layout.hpp"
#include "vault/entry.hpp"

namespace quivane {

inline constexpr const char* PDF_TITLE = "Quivane - Copie confidentielle";
inline constexpr const char* PDF_AUTHOR = "Quivane";
inline constexpr const char* PDF_SANS = "QuivaneSans";
inline constexpr const char* PDF_SANS_BOLD = "QuivaneSansBold";

// Writes an A4 listing of the entries, passwords in clear, to `destination` (mode 0600 on
// POSIX), in the order given: the vault's listing order (folded service names, then ids), as
// list_entries and the window's list have it already. Missing parent folders are made the
// user's alone (0700), once the document is laid out. Every failure passes to the caller as an
// exception.
void export_entries_pdf(const std::vector<Entry>& entries,
                        const std::filesystem::path& destination);

namespace detail {

// A field value as paragraph markup that prints each character as itself; line feeds start new
// lines.
QString pdf_text(std::optional<std::string_view> value);

// Registers QuivaneSans and QuivaneSansBold from the compiled-in Bitstream Vera files, each only
// when it is not registered yet.
void register_pdf_fonts();

// The page callback: the confidentiality notice and the page number in the bottom margin.
void footer(layout::PageSurface& page);

}  // namespace detail

}  // namespace quivane
