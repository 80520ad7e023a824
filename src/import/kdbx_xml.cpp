/*
 * Turns the decrypted payload into plain XML: one function inflates gzip data, the other parses
 * the document, checks its header hash, unmasks its protected values and writes it out again. The
 * unmasking is a tree walk that feeds each protected value to the shared InnerCipher, whose
 * keystream advances with every call. The order of the walk is therefore part of the decoding, and
 * a cipher serves one pass over one document.
 */
#include "import/kdbx_xml.hpp"

#include <sodium.h>
#include <zlib.h>
#include <pugixml.hpp>

#include <cstring>
#include <limits>

namespace quivane::import::kdbx {
namespace {

Bytes base64_decoded(const char* text, const char* what) {
    const std::size_t size = std::strlen(text);
    // Room for the decoded bytes at any length, rounded up: 44 characters reserve 36 bytes and
    // decode to 32. An empty text still gets a valid buffer and yields no bytes.
    Bytes bytes(size / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text, size, " \t\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        damaged(what);
    }
    bytes.resize(length);
    return bytes;
}

struct Unprotecting : pugi::xml_tree_walker {
    InnerCipher& cipher;
    explicit Unprotecting(InnerCipher& inner) : cipher(inner) {}

    // Returning true keeps the walk going; false would stop it and leave later values masked.
    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element) {
            return true;
        }
        pugi::xml_attribute flag = node.attribute("Protected");
        if (!flag || !flag.as_bool()) {
            return true;
        }
        Bytes value = base64_decoded(node.child_value(), "valeur protégée mal formée");
        // Has to run for each protected value, once and in document order: skipping one that holds
        // data would shift the keystream for those after it.
        cipher.apply(value);
        const std::string text(value.begin(), value.end());
        sodium_memzero(value.data(), value.size());
        // The value is now clear, so the old mark must go, or a reader would take the text for
        // masked Base64.
        node.remove_attribute(flag);
        node.append_attribute("ProtectInMemory") = "True";
        if (!node.text().set(text.c_str())) {
            throw std::bad_alloc();
        }
        return true;
    }
};

// pugixml hands over its output in several chunks, so each is appended.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

Bytes gunzip(std::span<const unsigned char> compressed) {
    z_stream stream{};
    // Adding 16 makes zlib expect a gzip wrapper, whose checksum it then verifies at the end of
    // the stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
    Bytes out;
    // The first guess is four times the input and at least 4096 bytes: 1000 bytes start at 4096,
    // 2000 at 8000. The loop doubles it when it is full.
    out.resize(std::max<std::size_t>(compressed.size() * 4, 4096));
    stream.next_in = const_cast<unsigned char*>(compressed.data());
    int status = Z_OK;
    std::size_t fed = 0;
    while (status != Z_STREAM_END) {
        if (stream.total_out == out.size()) {
            const Bytes bigger = [&] {
                Bytes grown(out.size() * 2);
                std::memcpy(grown.data(), out.data(), out.size());
                sodium_memzero(out.data(), out.size());
                return grown;
            }();
            out = bigger;
        }
        // zlib counts in uInt, which may be narrower than size_t, so input and output are offered
        // in capped portions and `fed` tracks what was consumed.
        const std::size_t in_chunk =
            std::min<std::size_t>(compressed.size() - fed, std::numeric_limits<uInt>::max());
        stream.avail_in = static_cast<uInt>(in_chunk);
        stream.next_in = const_cast<unsigned char*>(compressed.data() + fed);
        const std::size_t room =
            std::min<std::size_t>(out.size() - stream.total_out, std::numeric_limits<uInt>::max());
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(room);
        const std::size_t before_in = stream.avail_in;
        status = inflate(&stream, Z_NO_FLUSH);
        fed += before_in - stream.avail_in;
        if (status == Z_BUF_ERROR && stream.avail_out != 0) {
            // Nothing more to read and no end: the data was cut short.
            inflateEnd(&stream);
            damaged("données compressées tronquées");
        }
        // Z_BUF_ERROR gets past this test only when the output is full; the next turn then
        // enlarges the buffer and goes on.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            inflateEnd(&stream);
            damaged("données compressées altérées");
        }
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

std::string unprotected_xml(std::string xml, InnerCipher& cipher,
                            std::span<const unsigned char> header_hash) {
    pugi::xml_document document;
    // Parsed in place: the clear text is not copied once more.
    if (!document.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default,
                                      pugi::encoding_utf8)) {
        damaged("XML interne illisible");
    }
    const pugi::xml_node meta = document.child("KeePassFile").child("Meta");
    if (!header_hash.empty()) {
        const char* copy = meta.child_value("HeaderHash");
        // A missing node or element reads as an empty string in pugixml, so a document without the
        // hash skips the comparison.
        if (*copy != '\0') {
            const Bytes expected = base64_decoded(copy, "empreinte de l'en-tête mal formée");
            if (expected.size() != header_hash.size() ||
                sodium_memcmp(expected.data(), header_hash.data(), expected.size()) != 0) {
                damaged("en-tête altéré");
            }
        }
    }
    Unprotecting walker(cipher);
    // Depth first, parents before children, which is document order.
    document.traverse(walker);
    StringWriter writer;
    writer.out.reserve(xml.size());
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // Only after saving, because the nodes of a document parsed in place still point into this
    // buffer.
    sodium_memzero(xml.data(), xml.size());
    return std::move(writer.out);
}

}  // namespace quivane::import::kdbx
