// What the web classes take from the head of an HTTP answer: its status, the
// body length it announces, and whether it is the final answer. One policy
// serves header queries and downloads alike, so that what a header query says
// about an address the download of that address agrees with.
//
// The head arrives one line at a time, as libcurl hands the lines over: the
// heads of interim (1xx) answers and of redirects come before the final one,
// each from its status line to its blank line.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class THttpAnswer {
public:
    // One line of a head, with or without its line end.
    void Line(std::string_view Text);

    // The head of the final answer is complete: not an interim answer and no
    // redirect (a 3xx with a Location, which the transfer follows).
    bool Final() const { return FFinal; }
    // The status of the latest head; 0 before any status line.
    int Status() const { return FStatus; }
    // The body length the latest head announced, or -1 when it announced none
    // that can be used: no Content-Length, a value that is not digits, values
    // that differ, or a transfer coding beside or instead of it. A list of
    // equal values ("5, 5") counts as that value.
    std::int64_t Length() const;

    // The latest head's Content-Range of a partial answer, "bytes F-L/T":
    // nothing when it sent none, or one that is not of that form with
    // F <= L < T.
    struct TRange {
        std::uint64_t First = 0;
        std::uint64_t Last = 0;
        std::uint64_t Total = 0;
    };
    std::optional<TRange> ContentRange() const;
    // What identifies the version of the file the latest head describes: its
    // ETag (a strong one, as sent, quotes included), else its Last-Modified;
    // empty when it sent neither. A weak ETag cannot vouch for bytes.
    std::string Validator() const;
    // Last-Modified of the latest head as sent; empty when none.
    const std::string& LastModified() const { return FLastModified; }
    // Retry-After of the latest head as sent; empty when none.
    const std::string& RetryAfter() const { return FRetryAfter; }

private:
    enum class TField { Other, Length, Coding };

    void StartHead(int Status);
    void Field(std::string_view Name, std::string_view Value);
    void AddLengths(std::string_view Value);

    int FStatus = 0;
    bool FInHead = false;
    bool FFinal = false;
    bool FHasLocation = false;
    bool FCoded = false;
    bool FLengthBad = false;
    std::int64_t FLength = -1;
    TField FLastField = TField::Other;
    std::string FContentRange;
    std::string FETag;
    std::string FLastModified;
    std::string FRetryAfter;
};
