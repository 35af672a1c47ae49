// The head of an HTTP/1.x answer (status line and header fields), as far as a
// download needs it: the status, the announced length, whether another
// transfer coding frames the body, and where a redirect leads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct THttpHead {
    bool Valid = false; // a status line of HTTP/1.x and well-formed fields
    int Status = 0;
    // Content-Length: -1 when absent or unusable (not digits, two different
    // values, beyond 2^63); the download treats both alike.
    std::int64_t ContentLength = -1;
    bool TransferCoded = false; // a Transfer-Encoding field: the body is framed otherwise
    std::string Location;       // of a redirect; empty when absent
};

// Where the head ends in Data: the offset just past its blank line (CRLF CRLF,
// or LF LF from a lax server), or npos while it has not all arrived.
std::size_t FindHeadEnd(std::string_view Data);

// Parses a head up to (not including) its blank line.
THttpHead ParseHttpHead(std::string_view Head);

// Whether a status asks the client to fetch Location instead.
bool IsRedirectStatus(int Status);
