// The header policy that judges every answer's head, fed line by line as
// libcurl hands the lines over.
#include "web/HttpAnswer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One answer head, fed line by line: Final, Status and Length are what THttpAnswer must report
// after the last line has been given, and a Length of -1 means the head left no usable length.
struct AnswerCase {
    const char* Name;
    std::vector<std::string> Lines; // with their line ends
    bool Final;
    int Status;
    std::int64_t Length;
};

// Lets gtest print a failing parameter by its Name instead of dumping the bytes of the struct.
void PrintTo(const AnswerCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class HttpAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswer, Judges)
{
    const AnswerCase& c = GetParam();
    // A fresh answer for each case. It keeps state from one Line call to the next, so the lines
    // must reach it in the order the server sent them.
    THttpAnswer answer;
    for (const std::string& line : c.Lines)
        answer.Line(line);
    // Final is expected only once a blank line has closed a head that is neither interim nor a
    // redirect that carries a Location; an unended head or a 1xx head leaves it false.
    EXPECT_EQ(answer.Final(), c.Final);
    EXPECT_EQ(answer.Status(), c.Status);
    EXPECT_EQ(answer.Length(), c.Length);
}

// Shared by most cases: Ok is a status line, and End is the blank line that closes a head.
const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string End = "\r\n";

// Taken together, the rows expect the following. A list of equal values, or empty list elements,
// still gives one length. Differing values, a sign, more than 63 bits, a transfer coding, or a
// folded continuation of Content-Length all give -1. A new status line drops whatever the interim
// or redirect head before it set. The name lambda names each instance after Case.Name, so names
// must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Heads, HttpAnswer,
    ::testing::Values(
        AnswerCase{"Plain", {Ok, "Content-Length: 3000\r\n", End}, true, 200, 3000},
        AnswerCase{"NotYetEnded", {Ok, "Content-Length: 3000\r\n"}, false, 200, 3000},
        AnswerCase{
            "NameInAnyCaseValueTrimmed", {Ok, "content-LENGTH:\t12 \r\n", End}, true, 200, 12},
        AnswerCase{
            "Http2StatusLine", {"HTTP/2 200 \r\n", "content-length: 7\r\n", End}, true, 200, 7},
        AnswerCase{"NoLength", {Ok, End}, true, 200, -1},
        AnswerCase{"ListOfEqualValues", {Ok, "Content-Length: 5, 5,5\r\n", End}, true, 200, 5},
        AnswerCase{
            "EmptyListElementsCarryNothing", {Ok, "Content-Length: ,5, ,\r\n", End}, true, 200, 5},
        AnswerCase{"OnlyCommas", {Ok, "Content-Length: ,\r\n", End}, true, 200, -1},
        AnswerCase{"SameFieldTwice",
                   {Ok, "Content-Length: 5\r\n", "Content-Length: 5\r\n", End},
                   true,
                   200,
                   5},
        AnswerCase{"DifferentFields",
                   {Ok, "Content-Length: 5\r\n", "Content-Length: 6\r\n", End},
                   true,
                   200,
                   -1},
        AnswerCase{"DifferentInAList", {Ok, "Content-Length: 5, 6\r\n", End}, true, 200, -1},
        AnswerCase{"PlusSign", {Ok, "Content-Length: +5\r\n", End}, true, 200, -1},
        AnswerCase{"Negative", {Ok, "Content-Length: -5\r\n", End}, true, 200, -1},
        AnswerCase{
            "Beyond63Bits", {Ok, "Content-Length: 99999999999999999999\r\n", End}, true, 200, -1},
        AnswerCase{"TransferCoding",
                   {Ok, "Transfer-Encoding: chunked\r\n", "Content-Length: 5\r\n", End},
                   true,
                   200,
                   -1},
        AnswerCase{"FoldedLength", {Ok, "Content-Length: 5\r\n", " 6\r\n", End}, true, 200, -1},
        AnswerCase{"FoldedOtherFieldIsHarmless",
                   {Ok, "X-A: 1\r\n", " 2\r\n", "Content-Length: 5\r\n", End},
                   true,
                   200,
                   5},
        AnswerCase{"InterimThenFinal",
                   {"HTTP/1.1 100 Continue\r\n", End, "HTTP/1.1 103 Early Hints\r\n",
                    "Content-Length: 9\r\n", End, Ok, "Content-Length: 5\r\n", End},
                   true,
                   200,
                   5},
        AnswerCase{"InterimOnly", {"HTTP/1.1 100 Continue\r\n", End}, false, 100, -1},
        AnswerCase{"RedirectIsNotFinal",
                   {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "Content-Length: 5\r\n", End},
                   false,
                   302,
                   5},
        AnswerCase{
            "RedirectWithoutLocationIsFinal", {"HTTP/1.1 302 Found\r\n", End}, true, 302, -1},
        AnswerCase{"RedirectThenFinalForgetsTheFirstHead",
                   {"HTTP/1.1 301 Moved\r\n", "Location: /x\r\n", "Transfer-Encoding: chunked\r\n",
                    End, Ok, "Content-Length: 5\r\n", End},
                   true,
                   200,
                   5},
        AnswerCase{"LinesBeforeAnyStatusIgnored", {"Content-Length: 5\r\n", End}, false, 0, -1},
        AnswerCase{"BareLineFeeds",
                   {"HTTP/1.0 404 Not Found\n", "Content-Length: 7\n", "\n"},
                   true,
                   404,
                   7}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return param.param.Name; });

} // namespace
