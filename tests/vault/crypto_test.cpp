/*
 * Holds key derivation, AES-256-GCM and base64 to published results, and to what they must refuse.
 * The scrypt and GCM tests turn hexadecimal digits into bytes with one helper and compare whole
 * buffers, so a wrong length fails as surely as a wrong byte. The memo tests watch counters before
 * and after derivations, which makes the order of their calls part of what they check. The GCM
 * tests run once per pair of engines, one sealing and one opening. The base64 tests go both ways
 * with random data, then feed the decoder near misses.
 */
#include <gtest/gtest.h>

#include <string>

#include "vault/base64.hpp"
#include "vault/cipher.hpp"
#include "vault/kdf.hpp"
#include "vault/vault.hpp"

namespace quivane {
namespace {

// Reads two digits at a time, so "0fff" gives the bytes 15 and 255. The bound i + 1 < size() drops
// a last digit without a partner and makes an empty text give no bytes. std::stoi throws when a
// pair does not start with a number.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

struct ScryptVector {
    std::string password;
    std::string salt;
    unsigned long long n;
    unsigned r;
    unsigned p;
    // The 128 digits of each vector stand for 64 bytes, the size of the buffer the test derives
    // into.
    std::string expected;
};

// RFC 7914 section 12 (the fourth vector needs 1 GiB and is left out).
TEST(Scrypt, MatchesRfc7914Vectors) {
    const ScryptVector vectors[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
         "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
         "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const auto& v : vectors) {
        Bytes out(64);
        // The size of out decides how many bytes are derived, so it must be 64 here. The ceiling
        // of 1 GiB leaves ample room: the largest vector needs about 128 * 8 * 16384 bytes, which
        // is 16 MiB.
        scrypt(as_bytes(v.password), as_bytes(v.salt), v.n, v.r, v.p, 1ull << 30, out);
        EXPECT_EQ(out, hex(v.expected)) << v.password;
    }
}

TEST(Scrypt, RefusesParametersAboveTheMemoryCeiling) {
    Bytes out(32);
    // N = 65536, r = 8 needs 64 MiB + 2 KiB for V alone: just above the ceiling.
    EXPECT_THROW(scrypt(as_bytes("pw"), as_bytes("salt"), 65536, 8, 1, 64ull << 20, out),
                 std::invalid_argument);
    // Half the N under the same ceiling: 128 * 8 * 32768 bytes is 32 MiB, so the refusal above
    // comes from the size and not from the other arguments.
    EXPECT_NO_THROW(scrypt(as_bytes("pw"), as_bytes("salt"), 32768, 8, 1, 64ull << 20, out));
}

// The memo gives a key again only for the very same password and salt, and gives the key that
// the full derivation gives.
TEST(DerivationMemo, GivesAgainOnlyTheSameDerivation) {
    const Bytes salt(SALT_BYTES, 7);
    const Bytes other_salt(SALT_BYTES, 8);
    const DerivationMemo memo;
    // Gives the memo its first derivation. The case expected to be recalled comes first in the
    // table, so it does not depend on how many derivations a memo can hold.
    Vault::derive_key("maître", salt);
    const struct {
        const char* what;
        std::string password;
        // A reference to one of the two salts above, which must outlive the table.
        const Bytes& salt;
        std::size_t recalled;
    } cases[] = {
        {"the same", "maître", salt, 1},
        {"another salt", "maître", other_salt, 0},
        {"another password", "maîtres", salt, 0},
        {"a shorter password", "maîtr", salt, 0},
    };
    for (const auto& c : cases) {
        // The counter runs on through the whole loop, so each case is judged by the difference it
        // makes.
        const std::size_t before = memo.recalled();
        const Key key = Vault::derive_key(c.password, c.salt);
        EXPECT_EQ(memo.recalled() - before, c.recalled) << c.what;
        Key full{};
        // Derives the key again without derive_key, after the counter was checked, so that this
        // call cannot affect the count.
        scrypt(as_bytes(c.password), c.salt, SCRYPT_N, SCRYPT_R, SCRYPT_P, SCRYPT_MAX_MEMORY, full);
        EXPECT_EQ(key, full) << c.what;
    }
}

// A memo made while another lives answers alone until it goes; then the other answers again.
TEST(DerivationMemo, NestedMemosAnswerNewestFirst) {
    const Bytes salt(SALT_BYTES, 9);
    const DerivationMemo outer;
    Vault::derive_key("maître", salt);
    {
        // Starts with nothing derived, although the outer memo already has this very key. It goes
        // at the closing brace, before the third derivation.
        const DerivationMemo inner;
        Vault::derive_key("maître", salt);
        EXPECT_EQ(inner.derived(), 1u);
        EXPECT_EQ(inner.recalled(), 0u);
    }
    Vault::derive_key("maître", salt);
    // Three calls were made, but the outer memo counts two: the first as derived and the last as
    // recalled. Had the middle one reached it, recalled() would be 2.
    EXPECT_EQ(outer.derived(), 1u);
    EXPECT_EQ(outer.recalled(), 1u);
}

// Each implementation alone, and values sealed by one opened by the other: the vault's
// values must read the same whichever the processor allows.
class AesGcm : public ::testing::TestWithParam<std::pair<GcmEngine, GcmEngine>> {
  protected:
    GcmEngine sealing() const { return GetParam().first; }
    GcmEngine opening() const { return GetParam().second; }
};

// Two pairs use one engine for both steps and two cross them. The crossed pairs would show a
// difference in layout or tag that an engine agreeing with itself would hide.
INSTANTIATE_TEST_SUITE_P(SealedThenOpened, AesGcm,
                         ::testing::Values(std::pair{GcmEngine::fastest, GcmEngine::fastest},
                                           std::pair{GcmEngine::openssl, GcmEngine::openssl},
                                           std::pair{GcmEngine::fastest, GcmEngine::openssl},
                                           std::pair{GcmEngine::openssl, GcmEngine::fastest}));

// NIST GCM test cases 13, 14 and 16 (AES-256) from McGrew and Viega's GCM paper.
TEST_P(AesGcm, MatchesNistVectors) {
    struct Vector {
        std::string key, nonce, plain, aad, cipher, tag;
    };
    const std::string k16 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const Vector vectors[] = {
        {std::string(64, '0'), std::string(24, '0'), "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
         "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {k16, "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
         "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& v : vectors) {
        // A sealed value is the ciphertext followed directly by its 16-byte tag. With an empty
        // plaintext, as in the first vector, it is the tag alone.
        Bytes expected = hex(v.cipher + v.tag);
        const Bytes sealed =
            aes_gcm_seal(hex(v.key), hex(v.nonce), hex(v.plain), hex(v.aad), sealing());
        EXPECT_EQ(sealed, expected);
        EXPECT_EQ(aes_gcm_open(hex(v.key), hex(v.nonce), sealed, hex(v.aad), opening()),
                  hex(v.plain));
        // The opener takes the key once and then only nonce, sealed value and associated data; it
        // must agree with the one-shot function.
        GcmOpener opener(hex(v.key), opening());
        EXPECT_EQ(opener.open(hex(v.nonce), sealed, hex(v.aad)), hex(v.plain));
    }
}

TEST_P(AesGcm, RejectsAnyAlteration) {
    const Bytes key(32, 7), nonce(12, 9);
    const Bytes sealed = aes_gcm_seal(key, nonce, as_bytes("secret"), as_bytes("aad"), sealing());
    GcmOpener opener(key, opening());
    // "secret" seals to 6 + 16 = 22 bytes, so the loop flips the lowest bit of each ciphertext
    // byte and then of each tag byte.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes damaged = sealed;
        damaged[i] ^= 1;
        EXPECT_THROW(aes_gcm_open(key, nonce, damaged, as_bytes("aad"), opening()),
                     AuthenticationError)
            << i;
        EXPECT_THROW(opener.open_kept(nonce, damaged, as_bytes("aad")), AuthenticationError) << i;
        // The opener is used again after a failure, as the listing's is.
        const auto plain = opener.open_kept(nonce, sealed, as_bytes("aad"));
        EXPECT_EQ(std::string(plain.begin(), plain.end()), "secret") << i;
    }
    EXPECT_THROW(aes_gcm_open(key, nonce, sealed, as_bytes("other"), opening()),
                 AuthenticationError);
    EXPECT_THROW(aes_gcm_open(Bytes(32, 8), nonce, sealed, as_bytes("aad"), opening()),
                 AuthenticationError);
    // One byte too short to hold a tag. This counts as a failed authentication, whereas a nonce or
    // key of the wrong length below is an invalid argument.
    EXPECT_THROW(aes_gcm_open(key, nonce, Bytes(15, 0), as_bytes("aad"), opening()),
                 AuthenticationError);
    EXPECT_THROW(aes_gcm_open(key, Bytes(11, 9), sealed, as_bytes("aad"), opening()),
                 std::invalid_argument);
    // 16 bytes would be a valid AES-128 key, but sealing and opening take 32-byte keys here.
    EXPECT_THROW(aes_gcm_seal(Bytes(16, 1), nonce, sealed, as_bytes("aad"), sealing()),
                 std::invalid_argument);
    EXPECT_THROW(GcmOpener(Bytes(16, 1), opening()), std::invalid_argument);
}

TEST(Base64, EncodesTheVaultFieldLengths) {
    const struct {
        std::size_t bytes, chars, padding;
    } cases[] = {{16, 24, 2}, {12, 16, 0}, {43, 60, 2}, {0, 0, 0}, {1, 4, 2}, {2, 4, 1}};
    for (const auto& c : cases) {
        const Bytes data = random_bytes(c.bytes);
        const std::string text = b64encode(data);
        EXPECT_EQ(text.size(), c.chars);
        // For 16 bytes the last character that is not padding is at 21, and 24 - 21 - 1 = 2. For
        // an empty text find_last_not_of gives npos, and the unsigned arithmetic wraps round to 0.
        EXPECT_EQ(text.size() - text.find_last_not_of('=') - 1, c.chars ? c.padding : 0);
        EXPECT_EQ(b64decode(text), data);
        EXPECT_EQ(b64decode(as_bytes(text)), data);
    }
}

TEST(Base64, UsesTheUrlSafeAlphabet) {
    // These 24 bits split into the six-bit values 62, 63, 62, 63, the two places where the
    // URL-safe alphabet differs from the standard one.
    const Bytes data{0xfb, 0xff, 0xbf};
    EXPECT_EQ(b64encode(data), "-_-_");
    EXPECT_EQ(b64decode(std::string_view("-_-_")), data);
}

TEST(Base64, RejectsEverythingButItsOwnForm) {
    // Refusing non-zero padding bits leaves one written form per value: "AB==" would otherwise
    // decode to the same zero byte as "AA==".
    const char* invalid[] = {
        "abc",               // not a multiple of four
        "ab+/",              // the standard alphabet's characters
        "ab=c",              // padding inside a group
        "a===",              // three padding characters
        "ab==abcd",          // padding before the last group
        "AB==",              // non-zero padding bits
        "ab c",              // white space
        "\xc3\xa9\xc3\xa9",  // non-ASCII
        "AAA\x80",           // one byte above 0x7F, last
    };
    for (const char* text : invalid) {
        EXPECT_THROW(b64decode(std::string_view(text)), std::invalid_argument) << text;
    }
}

}  // namespace
}  // namespace quivane
