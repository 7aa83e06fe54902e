// AES: FIPS-197 and NIST SP 800-38A known answers, key lengths, partial blocks, the modes.
#include "common/aes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the AES class on byte buffers made by two small helpers, one parsing hex text and one
// counting up from zero. Each test keys its own objects, runs them over a buffer and compares the
// whole result with a published answer, with a second run that must agree, or with the untouched
// input. Most calls work in place, so a decryption starts from the bytes the encryption just left.
std::vector<unsigned char> hex(const std::string& text) {
    std::vector<unsigned char> bytes;
    // Testing i + 1 drops an odd last digit ("abc" gives only 0xab) and keeps empty text from
    // underflowing, as size() - 1 would.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<unsigned char> sequence(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    return bytes;
}

TEST(Aes, Fips197KnownAnswers) {
    struct Case {
        size_t keyLength;
        const char* cipher;
    };
    const Case cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                          {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                          {32, "8ea2b7ca516745bfeafc49904b496089"}};
    for (const auto& c : cases) {
        // The published keys are the bytes 00, 01, 02 and so on, so the length alone selects the
        // right key for each answer.
        auto key = sequence(c.keyLength);
        AES aes(key.data(), key.size());
        auto data = hex("00112233445566778899aabbccddeeff");
        aes.Encrypt(data.data(), data.size(), AES::ECB);
        EXPECT_EQ(data, hex(c.cipher)) << c.keyLength;
        aes.Decrypt(data.data(), data.size(), AES::ECB);
        EXPECT_EQ(data, hex("00112233445566778899aabbccddeeff")) << c.keyLength;
    }
}

TEST(Aes, Sp80038aFirstBlockInEveryMode) {
    auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto plain = hex("6bc1bee22e409f96e93d7e117393172a");
    // The CBC and CFB answers hold only for a chain that starts from the bytes 00 to 0f. No start
    // vector is passed here, so the class must supply that one itself.
    const std::pair<AES::EnCipherMode, const char*> cases[] = {{AES::ECB, "3ad77bb40d7a3660a89ecaf32466ef97"},
                                                               {AES::CBC, "7649abac8119b246cee98e9b12e9197d"},
                                                               {AES::CFB, "3b3fd92eb72dad20333449f8e83cfb4a"}};
    for (const auto& [mode, cipher] : cases) {
        AES aes(key.data(), key.size());
        auto data = plain;
        aes.Encrypt(data.data(), data.size(), mode);
        EXPECT_EQ(data, hex(cipher)) << mode;
        // The same object decrypts, so this also fails if the chaining value left by Encrypt leaks
        // into the next call.
        aes.Decrypt(data.data(), data.size(), mode);
        EXPECT_EQ(data, plain) << mode;
    }
}

TEST(Aes, KeyLengthSelectsTheUsedPrefix) {
    // Each pair is the length given and the length used, rounded down to the nearest of 16, 24 and
    // 32: 31 bytes must act as a 24-byte key.
    const std::pair<size_t, size_t> cases[] = {{17, 16}, {31, 24}, {40, 32}};
    for (const auto& [given, used] : cases) {
        auto longKey = sequence(given);
        auto shortKey = sequence(used);
        AES a(longKey.data(), longKey.size());
        AES b(shortKey.data(), shortKey.size());
        auto x = sequence(32);
        auto y = sequence(32);
        a.Encrypt(x.data(), x.size(), AES::CBC);
        b.Encrypt(y.data(), y.size(), AES::CBC);
        EXPECT_EQ(x, y) << given;
    }
}

TEST(Aes, OnlyWholeBlocksAreTouched) {
    auto key = sequence(16);
    AES aes(key.data(), key.size());
    auto twenty = sequence(20);
    aes.Encrypt(twenty.data(), twenty.size(), AES::ECB);
    // Twenty bytes hold one whole block: bytes 0 to 15 must change, while the tail 16 to 19 stays
    // as it was, without padding.
    EXPECT_NE(std::vector<unsigned char>(twenty.begin(), twenty.begin() + 16), std::vector<unsigned char>(sequence(16)));
    EXPECT_EQ(std::vector<unsigned char>(twenty.begin() + 16, twenty.end()), (std::vector<unsigned char>{16, 17, 18, 19}));
    auto fifteen = sequence(15);
    aes.Encrypt(fifteen.data(), fifteen.size(), AES::ECB);
    EXPECT_EQ(fifteen, sequence(15));
}

// Regression: an object keyed with fewer than 16 bytes, or asked for an unknown mode, must not
// run over a key schedule it never built.
TEST(Aes, UnkeyedObjectOrUnknownModeLeavesDataUntouched) {
    auto shortKey = sequence(15);
    AES unkeyed(shortKey.data(), shortKey.size());
    auto data = sequence(48);
    unkeyed.Encrypt(data.data(), data.size(), AES::ECB);
    unkeyed.Decrypt(data.data(), data.size(), AES::CBC);
    EXPECT_EQ(data, sequence(48));

    auto key = sequence(16);
    AES keyed(key.data(), key.size());
    keyed.Encrypt(data.data(), data.size(), static_cast<AES::EnCipherMode>(7));
    EXPECT_EQ(data, sequence(48));
    // The object held a valid 16-byte key until now. A Reset that kept the old schedule after
    // rejecting 15 bytes would encrypt the data below.
    keyed.Reset(shortKey.data(), shortKey.size());
    keyed.Encrypt(data.data(), data.size(), AES::ECB);
    EXPECT_EQ(data, sequence(48));
}

TEST(Aes, ChainingModes) {
    auto key = sequence(16);
    for (auto mode : {AES::ECB, AES::CBC, AES::CFB}) {
        AES aes(key.data(), key.size());
        // Two equal blocks expose chaining: ECB encrypts both alike, while CBC and CFB feed the
        // first result into the second block.
        std::vector<unsigned char> twoEqual(32, 0x5A);
        aes.Encrypt(twoEqual.data(), twoEqual.size(), mode);
        const bool blocksDiffer = !std::equal(twoEqual.begin(), twoEqual.begin() + 16, twoEqual.begin() + 16);
        EXPECT_EQ(blocksDiffer, mode != AES::ECB) << mode;

        std::vector<unsigned char> once(16, 0x33), twice(16, 0x33);
        aes.Encrypt(once.data(), once.size(), mode);
        aes.Encrypt(twice.data(), twice.size(), mode);
        EXPECT_EQ(once, twice) << "the chain restarts at every call, mode " << mode;

        const auto source = sequence(48);
        std::vector<unsigned char> outOfPlace(48);
        auto inPlace = source;
        // This overload takes the destination first. It must match the in-place result and leave
        // the source unchanged.
        aes.Encrypt(outOfPlace.data(), source.data(), source.size(), mode);
        aes.Encrypt(inPlace.data(), inPlace.size(), mode);
        EXPECT_EQ(outOfPlace, inPlace) << mode;
        EXPECT_EQ(source, sequence(48));
        aes.Decrypt(inPlace.data(), inPlace.size(), mode);
        EXPECT_EQ(inPlace, source) << mode;
    }
}

}  // namespace
