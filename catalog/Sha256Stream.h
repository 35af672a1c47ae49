// The SHA-256 of bytes that arrive piece by piece: a file read block by block,
// a download as it streams in.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "catalog/CatalogTrust.h"

#include <memory>
#include <string_view>

class TSha256Stream {
public:
    TSha256Stream();
    ~TSha256Stream();
    TSha256Stream(const TSha256Stream&) = delete;
    TSha256Stream& operator=(const TSha256Stream&) = delete;

    void Add(std::string_view Bytes);
    // The digest of everything added; the stream starts afresh afterwards.
    TSha256 Finish();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
