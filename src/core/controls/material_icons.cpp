#include "core/controls/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include "core/utils/log_categories.h"
#include <QStringList>

namespace korvane {

namespace {

const char *const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString &loadedFamily()
{
    static QString family;
    return family;
}

const QHash<QString, char32_t> &codePoints()
{
    static const QHash<QString, char32_t> map{
        {QStringLiteral("account_balance"), 0xe84f},
        {QStringLiteral("account_balance_wallet"), 0xe850},
        {QStringLiteral("add"), 0xe145},
        {QStringLiteral("add_box"), 0xe146},
        {QStringLiteral("analytics"), 0xef3e},
        {QStringLiteral("arrow_back"), 0xe5c4},
        {QStringLiteral("backup"), 0xe864},
        {QStringLiteral("bolt"), 0xea0b},
        {QStringLiteral("check"), 0xe5ca},
        {QStringLiteral("clear"), 0xe14c},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("content_copy"), 0xe14d},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("healing"), 0xe3f3},
        {QStringLiteral("home"), 0xe88a},
        {QStringLiteral("inventory_2"), 0xe1a1},
        {QStringLiteral("local_shipping"), 0xe558},
        {QStringLiteral("lock_outline"), 0xe899},
        {QStringLiteral("logout"), 0xe9ba},
        {QStringLiteral("more_horiz"), 0xe5d3},
        {QStringLiteral("notifications"), 0xe7f4},
        {QStringLiteral("notifications_none"), 0xe7f5},
        {QStringLiteral("pause"), 0xe034},
        {QStringLiteral("payments"), 0xef63},
        {QStringLiteral("people"), 0xe7fb},
        {QStringLiteral("play_arrow"), 0xe037},
        {QStringLiteral("point_of_sale"), 0xf17e},
        {QStringLiteral("priority_high"), 0xe645},
        {QStringLiteral("qr_code_scanner"), 0xf206},
        {QStringLiteral("refresh"), 0xe5d5},
        {QStringLiteral("remove"), 0xe15b},
        {QStringLiteral("request_quote"), 0xf1b6},
        {QStringLiteral("restore"), 0xe8b3},
        {QStringLiteral("search"), 0xe8b6},
        {QStringLiteral("settings"), 0xe8b8},
        {QStringLiteral("shopping_cart"), 0xe8cc},
        {QStringLiteral("star"), 0xe838},
        {QStringLiteral("star_border"), 0xe83a},
        {QStringLiteral("sync"), 0xe627},
        {QStringLiteral("verified_user"), 0xe8e8},
        {QStringLiteral("visibility"), 0xe8f4},
        {QStringLiteral("visibility_off"), 0xe8f5},
        {QStringLiteral("warehouse"), 0xebb8},
    };
    return map;
}

} // namespace

bool MaterialIcons::loadFont()
{
    if (!loadedFamily().isEmpty())
        return true;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qCWarning(lcIcons, "Material icon font not found at %s", kFontFile);
        return false;
    }
    loadedFamily() = families.first();
    return true;
}

QString MaterialIcons::family()
{
    return loadedFamily().isEmpty() ? QStringLiteral("Material Icons") : loadedFamily();
}

char32_t MaterialIcons::codePoint(const QString &name)
{
    return codePoints().value(name, 0);
}

QString MaterialIcons::glyphFor(const QString &name)
{
    const char32_t cp = codePoint(name);
    return cp ? QString::fromUcs4(&cp, 1) : QString();
}

QString PlatformGlyph::materialNameFor(int glyph)
{
    switch (static_cast<Glyph>(glyph)) {
    case Search: return QStringLiteral("search");
    case Scanner: return QStringLiteral("qr_code_scanner");
    case Favorite: return QStringLiteral("star_border");
    case FavoriteFilled: return QStringLiteral("star");
    case Play: return QStringLiteral("play_arrow");
    case Pause: return QStringLiteral("pause");
    case Add: return QStringLiteral("add");
    case Remove: return QStringLiteral("remove");
    case Payment: return QStringLiteral("payments");
    case Back: return QStringLiteral("arrow_back");
    case Logout: return QStringLiteral("logout");
    }
    return {};
}

} // namespace korvane
