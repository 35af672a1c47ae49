/*
 * Builds QFonts for the design faces. Families gives each face an ordered list of family names to
 * try, and NaturalWeight gives the weight the face name implies. MakeFont combines the two with
 * the pixel size, bold and underline flags. A style hint acts as the last fallback when none of
 * the listed families is installed.
 */
#include "widgets/Fonts.h"

#include <QStringList>

namespace {

QStringList Families(TFontFace Face)
{
    // The first entry is the family the design names; the entries after it are tried in order when
    // it is missing.
    switch (Face) {
    case TFontFace::SegoeUI:
        return {"Segoe UI", "Liberation Sans", "DejaVu Sans", "Arial"};
    case TFontFace::SegoeUISemibold:
        return {"Segoe UI Semibold", "Segoe UI", "Liberation Sans", "DejaVu Sans", "Arial"};
    case TFontFace::SegoeUIBlack:
        return {"Segoe UI Black", "Segoe UI", "Liberation Sans", "DejaVu Sans", "Arial"};
    case TFontFace::Arial:
        return {"Arial", "Liberation Sans", "DejaVu Sans"};
    case TFontFace::ArialBlack:
        return {"Arial Black", "DejaVu Sans", "Liberation Sans", "Arial"};
    case TFontFace::Tahoma:
        return {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans"};
    case TFontFace::Verdana:
        return {"Verdana", "DejaVu Sans", "Liberation Sans"};
    case TFontFace::LucidaConsole:
        return {"Lucida Console", "Liberation Mono", "DejaVu Sans Mono", "Monospace"};
    }
    return {};
}

// The weight the face itself carries, so "Semibold" and "Black" faces still look right when only
// the base family, for example "Segoe UI", is found.
QFont::Weight NaturalWeight(TFontFace Face)
{
    switch (Face) {
    case TFontFace::SegoeUISemibold:
        return QFont::DemiBold;
    case TFontFace::SegoeUIBlack:
    case TFontFace::ArialBlack:
        return QFont::Black;
    default:
        return QFont::Normal;
    }
}

} // namespace

QFont MakeFont(TFontFace Face, int PixelSize, bool Bold, bool Underline)
{
    QFont Font;
    const QStringList List = Families(Face);
    // setFamily sets the primary name, and setFamilies adds the full fallback order on top of it.
    Font.setFamily(List.front());
    Font.setFamilies(List);
    Font.setPixelSize(PixelSize);
    QFont::Weight Weight = NaturalWeight(Face);
    // Bold only ever raises the weight: for example, SegoeUIBlack with Bold keeps QFont::Black and
    // is not lowered to Bold.
    if (Bold && Weight < QFont::Bold)
        Weight = QFont::Bold;
    Font.setWeight(Weight);
    Font.setUnderline(Underline);
    // Used only when no family in the list is available: a monospace font for the console face, a
    // sans-serif font for every other face.
    if (Face == TFontFace::LucidaConsole)
        Font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    else
        Font.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
    return Font;
}
