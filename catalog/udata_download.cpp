// Product downloads.
//
// PLACEHOLDER: minimal stand-ins so that everything links until the product
// downloads are written here. They download nothing, run nothing and answer
// false.
#include "catalog/udata.h"

bool tConfigData::DownloadAndRun(int /*Slot*/)
{
    return false;
}

bool tConfigData::DownloadFix(std::string& Data)
{
    Data.clear();
    return false;
}

void DownloadProgress(const std::string& /*FileName*/, std::uint32_t /*Done*/,
                      std::uint32_t /*Total*/, bool& /*Cancel*/)
{
}
