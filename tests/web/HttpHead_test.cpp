// The answer heads a download reads for itself: status, length, framing, redirect.
#include "web/HttpHead.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// One whole head as a single string, status line first. Fields after Valid are checked only when
// Valid is true, so rows for invalid heads fill them with zeros.
struct HeadCase {
    const char* Name;
    std::string Head; // without the blank line
    bool Valid;
    int Status;
    std::int64_t Length;
    bool TransferCoded;
    std::string Location;
};

// Gives gtest the case's Name to show for a failing parameter.
void PrintTo(const HeadCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class HttpHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HttpHead, Parses)
{
    const HeadCase& c = GetParam();
    // Unlike THttpAnswer, which is fed line by line, ParseHttpHead takes the head in one piece.
    const THttpHead head = ParseHttpHead(c.Head);
    EXPECT_EQ(head.Valid, c.Valid);
    // For an invalid head the other fields are left unchecked, so their zero values in the rows
    // constrain nothing.
    if (!c.Valid)
        return;
    EXPECT_EQ(head.Status, c.Status);
    EXPECT_EQ(head.ContentLength, c.Length);
    EXPECT_EQ(head.TransferCoded, c.TransferCoded);
    EXPECT_EQ(head.Location, c.Location);
}

// This parser is stricter than THttpAnswer. The list "5, 5" gives -1 here, an "HTTP/2" status line
// makes the head invalid, and a Transfer-Encoding beside a length keeps the length while setting
// TransferCoded. A field without a colon, a blank before the colon, or a fold on the first field
// invalidates the whole head, while a fold after Content-Length only makes the length unusable.
INSTANTIATE_TEST_SUITE_P(
    Heads, HttpHead,
    ::testing::Values(
        HeadCase{"Plain", "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n", true, 200, 3000, false,
                 ""},
        HeadCase{"NamesInAnyCaseValuesTrimmed",
                 "HTTP/1.0 404 Not Found\r\ncontent-LENGTH:\t12 \r\n", true, 404, 12, false, ""},
        HeadCase{"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 7\n", true, 200, 7, false, ""},
        HeadCase{"StatusWithoutReason", "HTTP/1.1 204\r\n", true, 204, -1, false, ""},
        HeadCase{"SameLengthTwice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n",
                 true, 200, 5, false, ""},
        HeadCase{"DifferentLengths",
                 "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n", true, 200, -1,
                 false, ""},
        HeadCase{"LengthNotDigits", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n", true, 200, -1,
                 false, ""},
        HeadCase{"LengthList", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n", true, 200, -1, false,
                 ""},
        HeadCase{"LengthBeyond63Bits",
                 "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n", true, 200, -1,
                 false, ""},
        HeadCase{"FoldedLengthIsUnusable", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n 6\r\n", true,
                 200, -1, false, ""},
        HeadCase{"TransferEncodingBesideLength",
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n", true,
                 200, 5, true, ""},
        HeadCase{"Redirect", "HTTP/1.1 302 Found\r\nLocation: /moved/file.bin\r\n", true, 302, -1,
                 false, "/moved/file.bin"},
        HeadCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", false, 0, 0, false, ""},
        HeadCase{"Http2StatusLine", "HTTP/2 200\r\n", false, 0, 0, false, ""},
        HeadCase{"StatusNotThreeDigits", "HTTP/1.1 20 OK\r\n", false, 0, 0, false, ""},
        HeadCase{"FieldWithoutColon", "HTTP/1.1 200 OK\r\nContent-Length 5\r\n", false, 0, 0, false,
                 ""},
        HeadCase{"BlankBeforeColon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n", false, 0, 0,
                 false, ""},
        HeadCase{"FoldOnTheFirstField", "HTTP/1.1 200 OK\r\n Content-Length: 5\r\n", false, 0, 0,
                 false, ""}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return param.param.Name; });

TEST(HttpHeadEnd, FindsTheBlankLineWhicheverLineEndsComeBeforeIt)
{
    // The result is the offset just past the blank line, where the body starts. "HTTP/1.1 200
    // OK\r\n" is 17 bytes and "A: b\r\n" brings it to 23, so the closing "\r\n" ends at 25; with
    // bare line feeds it is 16 + 5 + 1 = 22.
    EXPECT_EQ(FindHeadEnd("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody"), 25u);
    EXPECT_EQ(FindHeadEnd("HTTP/1.1 200 OK\nA: b\n\nbody"), 22u);
    // A trailing CR without its LF is not yet a blank line, so the end is not found until more
    // bytes come. A head with no blank line at all, or empty input, gives npos.
    EXPECT_EQ(FindHeadEnd("HTTP/1.1 200 OK\r\nA: b\r\n\r"), std::string_view::npos);
    EXPECT_EQ(FindHeadEnd("HTTP/1.1 200 OK\r\nA: b\r\n"), std::string_view::npos);
    EXPECT_EQ(FindHeadEnd(""), std::string_view::npos);
}

} // namespace
