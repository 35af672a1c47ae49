#include "platform/Errors.h"
#include "support/Resources.h"

#include <QIODevice>
#include <gtest/gtest.h>

// The resource library is linked into this program: its resources must be
// registered without any call of ours, and found in any casing.
TEST(Resources, FoundByNameInAnyCase)
{
    const std::string Bytes = ReadRCData("RCTIPS");
    ASSERT_GT(Bytes.size(), 1000u);
    EXPECT_EQ(Bytes.substr(0, 4), "PK\x03\x04");
    for (const char* Name : {"rctips", "RcTips", "RCTIPS"}) {
        SCOPED_TRACE(Name);
        const std::unique_ptr<QIODevice> Stream = OpenRCData(Name);
        ASSERT_TRUE(Stream->isOpen());
        EXPECT_FALSE(Stream->isSequential());
        EXPECT_EQ(Stream->readAll().toStdString(), Bytes);
    }
}

TEST(Resources, MissingNamesRaise)
{
    for (const char* Name : {"rctip", "rctips ", "", "../rcdata/RCTIPS"}) {
        SCOPED_TRACE(Name);
        EXPECT_THROW(OpenRCData(Name), EResNotFound);
        EXPECT_THROW(ReadRCData(Name), EResNotFound);
    }
}
