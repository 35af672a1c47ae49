// Incremental SHA-256 over OpenSSL's EVP interface.
#include "catalog/Sha256Stream.h"

#include <openssl/evp.h>
#include <stdexcept>

// Owns the OpenSSL digest context; since FState exists before the constructor body runs, its
// destructor also frees a context whose set-up later throws.
struct TSha256Stream::TState {
    EVP_MD_CTX* Context = nullptr;
    ~TState() { EVP_MD_CTX_free(Context); }

    void Start()
    {
        if (EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
};

TSha256Stream::TSha256Stream() : FState(std::make_unique<TState>())
{
    FState->Context = EVP_MD_CTX_new();
    if (FState->Context == nullptr)
        throw std::runtime_error("SHA-256 is not available");
    FState->Start();
}

TSha256Stream::~TSha256Stream() = default;

void TSha256Stream::Add(std::string_view Bytes)
{
    // Empty pieces skip OpenSSL and leave the digest as it was.
    if (!Bytes.empty() && EVP_DigestUpdate(FState->Context, Bytes.data(), Bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

TSha256 TSha256Stream::Finish()
{
    TSha256 Digest{};
    unsigned int Length = 0;
    // A length other than the array's size also counts as a failure.
    if (EVP_DigestFinal_ex(FState->Context, Digest.data(), &Length) != 1 || Length != Digest.size())
        throw std::runtime_error("SHA-256 failed");
    // Re-initialising here lets the next Add begin a new digest.
    FState->Start();
    return Digest;
}
