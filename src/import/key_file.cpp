/*
 * Turns the content of a KeePass key file into key bytes by trying the known forms in a fixed
 * order: XML, 32 raw bytes, 64 hexadecimal digits, and last the SHA-256 of the whole content. An
 * empty result from the XML step means "not this form" and lets the next one try, while a
 * recognised XML key file with bad content throws.
 */
#include <sodium.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "import/kdbx.hpp"

namespace quivane::import {
namespace {

bool all_hex(std::span<const unsigned char> text) {
    // The unsigned char parameter matters: isxdigit is undefined for negative values, which a
    // plain char could give for bytes from 0x80.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Failure is an empty result, so callers check the size. No separators are skipped: "0aff" gives
// two bytes, "0a ff" gives none.
Bytes from_hex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) {
        return {};
    }
    Bytes bytes(text.size() / 2);
    std::size_t length = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                       nullptr) != 0 ||
        length != bytes.size()) {
        return {};
    }
    return bytes;
}

[[noreturn]] void bad_key_file(const std::string& why) {
    throw KdbxError(KdbxError::Kind::wrong_key,
                    "Le fichier clé est un fichier clé XML de KeePass mal formé (" + why +
                        ") ; rien n'a été importé.");
}

// An XML key file: version 1.0 holds the key in Base64, 2.0 in hexadecimal with the first
// four bytes of its SHA-256 beside it. Empty when the file is not such a key file.
Bytes xml_key(std::span<const unsigned char> content) {
    pugi::xml_document document;
    if (!document.load_buffer(content.data(), content.size(), pugi::parse_default,
                              pugi::encoding_utf8)) {
        return {};
    }
    const pugi::xml_node root = document.child("KeyFile");
    // From here on the file counts as an XML key file and its faults are errors. Falling back to
    // the hash would yield a key that merely fails to open the database.
    if (!root) {
        return {};
    }
    const std::string version = root.child("Meta").child_value("Version");
    const pugi::xml_node data = root.child("Key").child("Data");
    std::string text = data.child_value();
    // Neither decoder below is told to ignore whitespace, so line breaks and digit groups are
    // removed first.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    if (version.starts_with("1.")) {
        Bytes key(text.size() + 1);
        std::size_t length = 0;
        if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length != 32) {
            bad_key_file("clé en Base64 illisible");
        }
        key.resize(length);
        return key;
    }
    if (version.starts_with("2.")) {
        Bytes key = from_hex(text);
        if (key.size() != 32) {
            bad_key_file("clé hexadécimale illisible");
        }
        // A missing attribute reads as empty and fails the size test below. The hash covers the 32
        // decoded bytes, not their text.
        const Bytes hash = from_hex(data.attribute("Hash").value());
        unsigned char actual[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(actual, key.data(), key.size());
        if (hash.size() != 4 || std::memcmp(hash.data(), actual, 4) != 0) {
            bad_key_file("l'empreinte de la clé ne correspond pas : fichier altéré");
        }
        return key;
    }
    // A missing version ends here too, as an empty string.
    bad_key_file("version « " + version + " » inconnue");
}

}  // namespace

Bytes key_file_bytes(std::span<const unsigned char> content) {
    if (Bytes key = xml_key(content); !key.empty()) {
        return key;
    }
    if (content.size() == 32) {
        return Bytes(content.begin(), content.end());
    }
    // The length must be exact: 64 digits followed by a newline make 65 bytes, which are hashed
    // instead.
    if (content.size() == 64 && all_hex(content)) {
        return from_hex(to_string(content));
    }
    Bytes hash(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(hash.data(), content.data(), content.size());
    return hash;
}

}  // namespace quivane::import
