// AES key expansion, round steps and the three chaining modes.
#include "aes.h"

#include <cstring>

// Enciphers and deciphers whole 16-byte blocks with AES, working byte by byte from lookup tables
// and small field arithmetic. Reset() picks the round count from the key length and expands the
// key; Encrypt() and Decrypt() then copy each block into m_in, let Cipher() or InvCipher() work on
// m_state, and copy m_out to the destination. Chaining lives in m_out and m_prevIn, so blocks must
// go through in order from block 0, and one object can serve only one call at a time.
const unsigned char AES::sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Inverse of sbox: rsbox[sbox[x]] gives x back, so sbox[0x00] = 0x63 and rsbox[0x63] = 0x00. The
// two tables must change together or deciphering breaks.
const unsigned char AES::rsbox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d};

// Indexed by i / nk in KeyExpansion(), which starts at 1, so entry 0 is not read there. A 16-byte
// key goes furthest, up to entry 10.
const unsigned char AES::rcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

namespace {
// The fixed initialisation vector, the same for every object and key.
const unsigned char kFixedIv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// Multiplies by 2 in the AES field: shift left, and when the top bit falls out, fold it back with
// 0x1b. So 0x40 becomes 0x80, and 0x80 becomes 0x1b after the cast drops bit 8.
inline unsigned char xtime(unsigned char x) { return static_cast<unsigned char>((x << 1) ^ (((x >> 7) & 1) * 0x1b)); }

// Multiplies in the same field by shift and add, where adding is XOR: x doubles on each turn and
// joins the result where y has a bit set. For mul(0x02, 0x09), bits 0 and 3 add 0x02 and 0x10,
// giving 0x12.
inline unsigned char mul(unsigned char x, unsigned char y) {
    unsigned char result = 0;
    while (y) {
        if (y & 1) {
            result ^= x;
        }
        x = xtime(x);
        y >>= 1;
    }
    return result;
}
}  // namespace

AES::AES(unsigned char* key, unsigned long keyLength) { Reset(key, keyLength); }

// Rounds the key length down to 32, 24 or 16 bytes and ignores the rest, so a 20-byte key is used
// as its first 16.
void AES::Reset(unsigned char* key, unsigned long keyLength) {
    if (keyLength >= 32) {
        m_rounds = 14;
        m_keyWords = 8;
    } else if (keyLength >= 24) {
        m_rounds = 12;
        m_keyWords = 6;
    } else if (keyLength >= 16) {
        m_rounds = 10;
        m_keyWords = 4;
    } else {
        m_rounds = 0;  // too short: the object has no key and refuses to work
        m_keyWords = 0;
        return;
    }
    std::memset(m_key, 0, sizeof(m_key));
    std::memcpy(m_key, key, m_keyWords * 4);
    KeyExpansion();
    std::memcpy(m_iv, kFixedIv, sizeof(m_iv));
}

bool AES::usable(EnCipherMode mode) const {
    return m_rounds != 0 && (mode == ECB || mode == CBC || mode == CFB);
}

// Builds the schedule word by word, each the XOR of the word nk places back and the previous word,
// which is altered at some positions. A 32-byte key needs 60 words, which fill the 240 bytes of
// m_roundKeys exactly.
void AES::KeyExpansion() {
    const unsigned long nk = m_keyWords;
    const unsigned long total = 4 * (m_rounds + 1);
    std::memcpy(m_roundKeys, m_key, nk * 4);
    unsigned char temp[4];
    for (unsigned long i = nk; i < total; ++i) {
        std::memcpy(temp, &m_roundKeys[(i - 1) * 4], 4);
        if (i % nk == 0) {
            // Kept because temp[0] is overwritten before the rotation needs it for temp[3].
            const unsigned char first = temp[0];
            temp[0] = static_cast<unsigned char>(sbox[temp[1]] ^ rcon[i / nk]);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get here, at words 12, 20, 28 and so on: substituted, but neither
            // rotated nor mixed with rcon.
            for (auto& b : temp) {
                b = sbox[b];
            }
        }
        for (int j = 0; j < 4; ++j) {
            m_roundKeys[i * 4 + j] = static_cast<unsigned char>(m_roundKeys[(i - nk) * 4 + j] ^ temp[j]);
        }
    }
}

void AES::AddRoundKey(unsigned long round) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            m_state[c][r] ^= m_roundKeys[round * 16 + c * 4 + r];
        }
    }
}

void AES::SubBytes() {
    for (auto& column : m_state) {
        for (auto& b : column) {
            b = sbox[b];
        }
    }
}

void AES::InvSubBytes() {
    for (auto& column : m_state) {
        for (auto& b : column) {
            b = rsbox[b];
        }
    }
}

void AES::ShiftRows() {
    unsigned char t;
    // row 1: left by 1
    t = m_state[0][1];
    m_state[0][1] = m_state[1][1];
    m_state[1][1] = m_state[2][1];
    m_state[2][1] = m_state[3][1];
    m_state[3][1] = t;
    // row 2: left by 2
    t = m_state[0][2];
    m_state[0][2] = m_state[2][2];
    m_state[2][2] = t;
    t = m_state[1][2];
    m_state[1][2] = m_state[3][2];
    m_state[3][2] = t;
    // row 3: left by 3
    t = m_state[3][3];
    m_state[3][3] = m_state[2][3];
    m_state[2][3] = m_state[1][3];
    m_state[1][3] = m_state[0][3];
    m_state[0][3] = t;
}

// Moves rows 1 and 3 right by 1 and 3, undoing ShiftRows(). Row 2 uses the same swaps both ways,
// since two shifts by 2 make a full turn of 4.
void AES::InvShiftRows() {
    unsigned char t;
    t = m_state[3][1];
    m_state[3][1] = m_state[2][1];
    m_state[2][1] = m_state[1][1];
    m_state[1][1] = m_state[0][1];
    m_state[0][1] = t;
    t = m_state[0][2];
    m_state[0][2] = m_state[2][2];
    m_state[2][2] = t;
    t = m_state[1][2];
    m_state[1][2] = m_state[3][2];
    m_state[3][2] = t;
    t = m_state[0][3];
    m_state[0][3] = m_state[1][3];
    m_state[1][3] = m_state[2][3];
    m_state[2][3] = m_state[3][3];
    m_state[3][3] = t;
}

// Each byte becomes 2 times itself, 3 times the next and the other two, XORed, with a single
// xtime() call. Column 01 00 00 00 has all = 01 and becomes 02 01 01 03.
void AES::MixColumns() {
    for (auto& col : m_state) {
        const unsigned char a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const unsigned char all = static_cast<unsigned char>(a0 ^ a1 ^ a2 ^ a3);
        col[0] = static_cast<unsigned char>(a0 ^ all ^ xtime(static_cast<unsigned char>(a0 ^ a1)));
        col[1] = static_cast<unsigned char>(a1 ^ all ^ xtime(static_cast<unsigned char>(a1 ^ a2)));
        col[2] = static_cast<unsigned char>(a2 ^ all ^ xtime(static_cast<unsigned char>(a2 ^ a3)));
        col[3] = static_cast<unsigned char>(a3 ^ all ^ xtime(static_cast<unsigned char>(a3 ^ a0)));
    }
}

void AES::InvMixColumns() {
    for (auto& col : m_state) {
        const unsigned char a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<unsigned char>(mul(a0, 0x0e) ^ mul(a1, 0x0b) ^ mul(a2, 0x0d) ^ mul(a3, 0x09));
        col[1] = static_cast<unsigned char>(mul(a0, 0x09) ^ mul(a1, 0x0e) ^ mul(a2, 0x0b) ^ mul(a3, 0x0d));
        col[2] = static_cast<unsigned char>(mul(a0, 0x0d) ^ mul(a1, 0x09) ^ mul(a2, 0x0e) ^ mul(a3, 0x0b));
        col[3] = static_cast<unsigned char>(mul(a0, 0x0b) ^ mul(a1, 0x0d) ^ mul(a2, 0x09) ^ mul(a3, 0x0e));
    }
}

void AES::XorArrays(unsigned char (*state)[4], const unsigned char* with) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            state[c][r] ^= with[c * 4 + r];
        }
    }
}

void AES::CheckParams(unsigned char*, const unsigned char*, unsigned long, EnCipherMode) {}

void AES::runForward() {
    AddRoundKey(0);
    for (unsigned long round = 1; round < m_rounds; ++round) {
        SubBytes();
        ShiftRows();
        MixColumns();
        AddRoundKey(round);
    }
    // The last round has no MixColumns(), which is why InvCipher() adds the last round key without
    // an InvMixColumns() after it.
    SubBytes();
    ShiftRows();
    AddRoundKey(m_rounds);
}

// Enciphers m_in into m_out. CBC mixes the chain into the input before the rounds; CFB enciphers
// the chain itself and XORs the result with the input.
void AES::Cipher(EnCipherMode mode, unsigned long block) {
    // After block 0, m_out still holds the previous ciphertext block, so it must not change
    // between the blocks of one message.
    const unsigned char* chain = block == 0 ? m_iv : m_out;
    switch (mode) {
    case ECB:
        std::memcpy(m_state, m_in, 16);
        break;
    case CBC:
        std::memcpy(m_state, m_in, 16);
        XorArrays(m_state, chain);
        break;
    case CFB:
        std::memcpy(m_state, chain, 16);
        break;
    }
    runForward();
    if (mode == CFB) {
        XorArrays(m_state, m_in);
    }
    std::memcpy(m_out, m_state, 16);
}

// Deciphers m_in into m_out. CFB runs the forward cipher here too, to make the same key stream as
// Cipher().
void AES::InvCipher(EnCipherMode mode, unsigned long block) {
    const unsigned char* chain = block == 0 ? m_iv : m_prevIn;
    if (mode == CFB) {
        std::memcpy(m_state, chain, 16);
        runForward();
    } else {
        std::memcpy(m_state, m_in, 16);
        AddRoundKey(m_rounds);
        // Undoes the rounds from last to first. The unsigned count relies on Decrypt() having
        // turned away m_rounds 0, where m_rounds - 1 would wrap.
        for (unsigned long round = m_rounds - 1; round > 0; --round) {
            InvShiftRows();
            InvSubBytes();
            // Before InvMixColumns(), because the round key was added after MixColumns() when
            // enciphering.
            AddRoundKey(round);
            InvMixColumns();
        }
        InvShiftRows();
        InvSubBytes();
        AddRoundKey(0);
    }
    if (mode == CBC || mode == CFB) {
        XorArrays(m_state, mode == CBC ? chain : m_in);
        // Must follow the XOR: from block 1 on, chain points at m_prevIn, and CBC still needs the
        // older ciphertext there. The copy also serves in-place calls, where the source block is
        // about to be overwritten.
        std::memcpy(m_prevIn, m_in, 16);
    }
    std::memcpy(m_out, m_state, 16);
}

void AES::Encrypt(unsigned char* data, unsigned long length, EnCipherMode mode) { Encrypt(data, data, length, mode); }

// A length of 40 gives two blocks and leaves bytes 32 to 39 of dest unwritten.
void AES::Encrypt(unsigned char* dest, const unsigned char* src, unsigned long length, EnCipherMode mode) {
    CheckParams(dest, src, length, mode);
    if (!usable(mode)) {
        return;
    }
    for (unsigned long block = 0; block < length / 16; ++block) {
        std::memcpy(m_in, src + block * 16, 16);
        Cipher(mode, block);
        std::memcpy(dest + block * 16, m_out, 16);
    }
}

void AES::Decrypt(unsigned char* data, unsigned long length, EnCipherMode mode) { Decrypt(data, data, length, mode); }

// A CBC or CFB message must be passed whole, because each call starts again at block 0 and so at
// m_iv.
void AES::Decrypt(unsigned char* dest, const unsigned char* src, unsigned long length, EnCipherMode mode) {
    CheckParams(dest, src, length, mode);
    if (!usable(mode)) {
        return;
    }
    for (unsigned long block = 0; block < length / 16; ++block) {
        std::memcpy(m_in, src + block * 16, 16);
        InvCipher(mode, block);
        std::memcpy(dest + block * 16, m_out, 16);
    }
}
