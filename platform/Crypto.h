#pragma once
// libcrypto's message-digest interface, loaded at run time: only a forwarded
// Digest Authorization needs it, and a plain request must not pay for mapping it.
#include <openssl/evp.h>

#include <memory>

// The entry points the gateway calls, typed from OpenSSL's own declarations so a
// mismatch with the headers fails to compile instead of at run time.
struct CryptoEntryPoints {
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_md5) EVP_md5 = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
    decltype(&::EVP_MD_get_size) EVP_MD_get_size = nullptr;
};

// Loads libcrypto.so.3 on the first call and binds the table; later calls return
// the same table. Throws PlatformError("LibraryError", <loader's message>) when
// the library or an entry point is missing (a later call tries again).
const CryptoEntryPoints& Crypto();

// Tests: route Crypto() to `table` (failure injection); nullptr restores libcrypto.
void SetCryptoForTest(const CryptoEntryPoints* table);

// Freed by the same table that created it.
struct DigestContextFree {
    decltype(&::EVP_MD_CTX_free) free = nullptr;
    void operator()(EVP_MD_CTX* context) const { free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;
