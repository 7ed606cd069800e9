#include "platform/Crypto.h"

#include "platform/DynamicLibrary.h"

namespace {
const CryptoEntryPoints* testTable = nullptr;

CryptoEntryPoints LoadCrypto() {
    // Never unloaded: libcrypto registers its own clean-up to run at process
    // exit, which must still find the library mapped.
    static const DynamicLibrary* library = new DynamicLibrary("libcrypto.so.3");
    CryptoEntryPoints table;
    library->Bind(table.EVP_MD_CTX_new, "EVP_MD_CTX_new");
    library->Bind(table.EVP_MD_CTX_free, "EVP_MD_CTX_free");
    library->Bind(table.EVP_md5, "EVP_md5");
    library->Bind(table.EVP_DigestInit_ex, "EVP_DigestInit_ex");
    library->Bind(table.EVP_DigestUpdate, "EVP_DigestUpdate");
    library->Bind(table.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
    library->Bind(table.EVP_MD_get_size, "EVP_MD_get_size");
    return table;
}
}  // namespace

const CryptoEntryPoints& Crypto() {
    if (testTable) return *testTable;
    static const CryptoEntryPoints table = LoadCrypto();
    return table;
}

void SetCryptoForTest(const CryptoEntryPoints* table) { testTable = table; }
