// A fresh Ed25519 key pair as PEM texts, made with OpenSSL at test time.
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
