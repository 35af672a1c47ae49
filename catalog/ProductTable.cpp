// The names of a product that are derived from its ProductTable row.
#include "catalog/ProductTable.h"

#include <string_view>

namespace {

constexpr std::string_view TradeMark = "\u2122"; // UTF-8, as the captions are

} // namespace

std::string ProductHintName(const TProductInfo& Row)
{
    if (Row.HintName != nullptr)
        return Row.HintName;
    std::string_view Caption = Row.Caption;
    if (Caption.ends_with(TradeMark))
        Caption.remove_suffix(TradeMark.size());
    return std::string(Caption);
}

std::string ProductShortName(const TProductInfo& Row)
{
    return Row.ShortName != nullptr ? std::string(Row.ShortName) : ProductHintName(Row);
}

bool HasPictureIcon(const TProductInfo& Row)
{
    return std::string_view(Row.Icon).starts_with(":/");
}
