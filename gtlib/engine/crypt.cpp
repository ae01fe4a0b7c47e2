/*
 * Keeps the three cipher keys in step with the plain bytes and checks a decrypted header against
 * its zero check byte.
 */
#include "gtlib/engine/crypt.h"

#include "gtlib/engine/crc32.h"
#include "gtlib/engine/records.h"

namespace gtlib {

void CryptKeys::Init(std::string_view code) {
    k0 = 305419896u;
    k1 = 591751049u;
    k2 = 878082192u;
    for (char c : code) Update(static_cast<std::uint8_t>(c));
}

void CryptKeys::Update(std::uint8_t plain) {
    k0 = Crc32Step(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1u;
    k2 = Crc32Step(k2, static_cast<std::uint8_t>(k1 >> 24));
}

void CryptKeys::Encrypt(std::uint8_t* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t t = StreamByte();
        // The stream byte is taken before the keys see the plain byte, and Decrypt updates after
        // recovering it, so both sides update with the same plain bytes.
        Update(buf[i]);
        buf[i] ^= t;
    }
}

void CryptKeys::Decrypt(std::uint8_t* buf, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        buf[i] ^= StreamByte();
        Update(buf[i]);
    }
}

bool ValidEncryptCode(std::string_view code) { return !code.empty() && code.size() <= kMaxEncryptCode; }

int CheckEncryptionRequest(int mode, bool encryptFlag, std::string_view code) {
    // Without the flag the code is not checked at all, so an empty code passes.
    if (!encryptFlag) return GTE_OK;
    if (!ValidEncryptCode(code)) return GTE_PARMS;
    if (mode == 2) return GTE_PARMS;
    return GTE_OK;
}

bool CheckEncryptionHeader(std::string_view code, CryptKeys& keys, std::uint8_t header[kCryptHeaderSize]) {
    keys.Init(code);
    keys.Decrypt(header, kCryptHeaderSize);
    return header[kCryptHeaderSize - 1] == 0;
}

}  // namespace gtlib
