// Ed25519 keys for the tests: a fresh pair as PEM texts, made with OpenSSL at
// test time, and fixed public keys whose fingerprints were taken with the
// openssl command, apart from the code under test.
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <string>

struct TEd25519Keys {
    std::string PrivatePem;
    std::string PublicPem;
};

inline TEd25519Keys MakeEd25519Keys()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> Key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!Key)
        throw std::runtime_error("OpenSSL could not make an Ed25519 key");
    auto Pem = [&](bool Private) {
        std::unique_ptr<BIO, decltype(&BIO_free)> Bio(BIO_new(BIO_s_mem()), &BIO_free);
        const int Written = Private ? PEM_write_bio_PrivateKey(Bio.get(), Key.get(), nullptr,
                                                               nullptr, 0, nullptr, nullptr)
                                    : PEM_write_bio_PUBKEY(Bio.get(), Key.get());
        char* Data = nullptr;
        const long Size = BIO_get_mem_data(Bio.get(), &Data);
        if (Written != 1 || Size <= 0)
            throw std::runtime_error("OpenSSL could not write an Ed25519 key");
        return std::string(Data, static_cast<std::size_t>(Size));
    };
    return {Pem(true), Pem(false)};
}

// An Ed25519 public key and its fingerprint, as
//   openssl pkey -pubin -in key.pub -outform DER | tail -c 32 | sha256sum
// prints it.
inline const std::string FixedPublicPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAoM6T88HWVBUuUu2Q7r5g0UfXvZigT7yyWp2iImLJPK0=\n"
    "-----END PUBLIC KEY-----\n";
inline const std::string FixedFingerprint =
    "fe999de3f90aaee24e3fe102f5f13b776260d64b35b4c7380841f6c26d2737ea";

// An X25519 public key: 32 raw bytes as well, but no signing key.
inline const std::string X25519PublicPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VuAyEAvEfIIf2y3ap9qBBmQA/Ig4IkEYDx5JBtGnkB8IKUqik=\n"
    "-----END PUBLIC KEY-----\n";
