// AES (FIPS-197) block cipher over whole 16-byte blocks in ECB, CBC or CFB-128 mode, no padding.
#pragma once

#include <cstdint>

class AES {
public:
    enum EnCipherMode { ECB = 0, CBC = 1, CFB = 2 };

    AES(unsigned char* key, unsigned long keyLength);

    // Sets up a new key, exactly as the constructor does.
    void Reset(unsigned char* key, unsigned long keyLength);

    // Encipher or decipher the whole 16-byte blocks of `length` bytes; trailing bytes are left
    // as they are. Each call is one message: the chain starts from the fixed IV. An object keyed
    // with fewer than 16 bytes, or an unknown mode, leaves the data untouched.
    void Encrypt(unsigned char* data, unsigned long length, EnCipherMode mode);
    void Encrypt(unsigned char* dest, const unsigned char* src, unsigned long length, EnCipherMode mode);
    void Decrypt(unsigned char* data, unsigned long length, EnCipherMode mode);
    void Decrypt(unsigned char* dest, const unsigned char* src, unsigned long length, EnCipherMode mode);

    // FIPS-197 steps on the state.
    void KeyExpansion();
    void AddRoundKey(unsigned long round);
    void SubBytes();
    void InvSubBytes();
    void ShiftRows();
    void InvShiftRows();
    void MixColumns();
    void InvMixColumns();
    void Cipher(EnCipherMode mode, unsigned long block);
    void InvCipher(EnCipherMode mode, unsigned long block);
    void XorArrays(unsigned char (*state)[4], const unsigned char* with);
    void CheckParams(unsigned char* dest, const unsigned char* src, unsigned long length, EnCipherMode mode);

    static const unsigned char sbox[256];
    static const unsigned char rsbox[256];
    static const unsigned char rcon[11];

private:
    bool usable(EnCipherMode mode) const;
    void runForward();  // the forward cipher over m_state

    std::uint64_t m_rounds = 0;
    std::uint64_t m_keyWords = 0;
    unsigned char m_in[16] = {};
    unsigned char m_out[16] = {};
    unsigned char m_iv[16] = {};
    unsigned char m_prevIn[16] = {};
    unsigned char m_state[4][4] = {};  // [column][row]
    unsigned char m_roundKeys[240] = {};
    unsigned char m_key[32] = {};
};
