/*
 * Turns icon names into characters of the Material icon font and registers that font with Qt.
 * loadFont stores the family name that family() then returns, while codePoint and glyphFor look
 * names up in a fixed table that works whether or not the font was loaded. PlatformGlyph maps its
 * own glyph numbers to names of the same table, so a glyph number becomes a character in two
 * steps: materialNameFor, then glyphFor. Drawing the character needs both halves, the text from
 * glyphFor and the font from family(), because the codes mean nothing in an ordinary text font.
 */
#include "core/controls/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include "core/utils/log_categories.h"
#include <QStringList>

namespace korvane {

namespace {

// An absolute path to a font installed on the system, not one bundled with the program. Where it
// is absent, loadFont returns false and family() falls back to a fixed name.
const char *const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Holds the family name for the life of the program. Empty means that no font has been loaded yet,
// and both loadFont and family() rely on that. It returns a reference so that loadFont can assign
// through it.
QString &loadedFamily()
{
    static QString family;
    return family;
}

// The table is built on the first call and shared by every later one. Lookups go by hash, so the
// order of the entries has no meaning.
const QHash<QString, char32_t> &codePoints()
{
    // Several names are listed more than once, always with the same number. The list is inserted
    // from top to bottom and a later entry replaces an earlier one, so a changed number must be
    // changed in each place, or the last one decides. The numbers lie in Unicode's private use
    // area, where the font itself defines what is drawn; a new entry must therefore match the font
    // file loaded above.
    static const QHash<QString, char32_t> map{
        {QStringLiteral("account_balance"), 0xe84f},
        {QStringLiteral("account_balance_wallet"), 0xe850},
        {QStringLiteral("add"), 0xe145},
        {QStringLiteral("add_a_photo"), 0xe439},
        {QStringLiteral("add_box"), 0xe146},
        {QStringLiteral("analytics"), 0xef3e},
        {QStringLiteral("arrow_back"), 0xe5c4},
        {QStringLiteral("assignment_return"), 0xe860},
        {QStringLiteral("backup"), 0xe864},
        {QStringLiteral("system_update"), 0xe62a},
        {QStringLiteral("bolt"), 0xea0b},
        {QStringLiteral("cancel"), 0xe5c9},
        {QStringLiteral("calculate"), 0xea5f},
        {QStringLiteral("call_made"), 0xe0b2},
        {QStringLiteral("call_received"), 0xe0b5},
        {QStringLiteral("check"), 0xe5ca},
        {QStringLiteral("check_circle"), 0xe86c},
        {QStringLiteral("clear"), 0xe14c},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("description"), 0xe873},
        {QStringLiteral("arrow_downward"), 0xe5db},
        {QStringLiteral("arrow_upward"), 0xe5d8},
        {QStringLiteral("balance"), 0xeaf6},
        {QStringLiteral("bolt"), 0xea0b},
        {QStringLiteral("broken_image"), 0xe3ad},
        {QStringLiteral("calendar_today"), 0xe935},
        {QStringLiteral("category"), 0xe574},
        {QStringLiteral("check"), 0xe5ca},
        {QStringLiteral("chevron_left"), 0xe5cb},
        {QStringLiteral("chevron_right"), 0xe5cc},
        {QStringLiteral("clear"), 0xe14c},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("delete"), 0xe872},
        {QStringLiteral("edit"), 0xe3c9},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("expand_less"), 0xe5ce},
        {QStringLiteral("expand_more"), 0xe5cf},
        {QStringLiteral("grid_view"), 0xe9b0},
        {QStringLiteral("date_range"), 0xe916},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("file_download"), 0xe2c4},
        {QStringLiteral("history"), 0xe889},
        {QStringLiteral("content_copy"), 0xe14d},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("healing"), 0xe3f3},
        {QStringLiteral("home"), 0xe88a},
        {QStringLiteral("image"), 0xe3f4},
        {QStringLiteral("arrow_downward"), 0xe5db},
        {QStringLiteral("arrow_upward"), 0xe5d8},
        {QStringLiteral("balance"), 0xeaf6},
        {QStringLiteral("bolt"), 0xea0b},
        {QStringLiteral("calendar_today"), 0xe935},
        {QStringLiteral("call_made"), 0xe0b2},
        {QStringLiteral("call_received"), 0xe0b5},
        {QStringLiteral("check"), 0xe5ca},
        {QStringLiteral("check_circle"), 0xe86c},
        {QStringLiteral("checklist"), 0xe6b1},
        {QStringLiteral("chevron_right"), 0xe5cc},
        {QStringLiteral("clear"), 0xe14c},
        {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("date_range"), 0xe916},
        {QStringLiteral("delete"), 0xe872},
        {QStringLiteral("edit"), 0xe3c9},
        {QStringLiteral("error_outline"), 0xe001},
        {QStringLiteral("event"), 0xe878},
        {QStringLiteral("history"), 0xe889},
        {QStringLiteral("home"), 0xe88a},
        {QStringLiteral("inventory"), 0xe179},
        {QStringLiteral("inventory_2"), 0xe1a1},
        {QStringLiteral("label"), 0xe892},
        {QStringLiteral("local_offer"), 0xe54e},
        {QStringLiteral("local_shipping"), 0xe558},
        {QStringLiteral("lock"), 0xe897},
        {QStringLiteral("lock_open"), 0xe898},
        {QStringLiteral("lock_outline"), 0xe899},
        {QStringLiteral("logout"), 0xe9ba},
        {QStringLiteral("more_horiz"), 0xe5d3},
        {QStringLiteral("more_vert"), 0xe5d4},
        {QStringLiteral("north_east"), 0xf1a1},
        {QStringLiteral("notifications"), 0xe7f4},
        {QStringLiteral("notifications_none"), 0xe7f5},
        {QStringLiteral("open_in_new"), 0xe89e},
        {QStringLiteral("pause"), 0xe034},
        {QStringLiteral("payments"), 0xef63},
        {QStringLiteral("people"), 0xe7fb},
        {QStringLiteral("person_add"), 0xe7fe},
        {QStringLiteral("picture_as_pdf"), 0xe415},
        {QStringLiteral("place"), 0xe55f},
        {QStringLiteral("move_to_inbox"), 0xe168},
        {QStringLiteral("notifications"), 0xe7f4},
        {QStringLiteral("notifications_none"), 0xe7f5},
        {QStringLiteral("outbox"), 0xef5f},
        {QStringLiteral("paid"), 0xf041},
        {QStringLiteral("pause"), 0xe034},
        {QStringLiteral("payments"), 0xef63},
        {QStringLiteral("people"), 0xe7fb},
        {QStringLiteral("picture_as_pdf"), 0xe415},
        {QStringLiteral("play_arrow"), 0xe037},
        {QStringLiteral("point_of_sale"), 0xf17e},
        {QStringLiteral("print"), 0xe8ad},
        {QStringLiteral("priority_high"), 0xe645},
        {QStringLiteral("qr_code"), 0xef6b},
        {QStringLiteral("qr_code_scanner"), 0xf206},
        {QStringLiteral("receipt"), 0xe8b0},
        {QStringLiteral("receipt_long"), 0xef6e},
        {QStringLiteral("shopping_basket"), 0xe8cb},
        {QStringLiteral("storefront"), 0xea12},
        {QStringLiteral("manage_accounts"), 0xf02e},
        {QStringLiteral("refresh"), 0xe5d5},
        {QStringLiteral("remove"), 0xe15b},
        {QStringLiteral("remove_shopping_cart"), 0xe928},
        {QStringLiteral("request_quote"), 0xf1b6},
        {QStringLiteral("schedule"), 0xe8b5},
        {QStringLiteral("restore"), 0xe8b3},
        {QStringLiteral("search"), 0xe8b6},
        {QStringLiteral("search_off"), 0xea76},
        {QStringLiteral("settings"), 0xe8b8},
        {QStringLiteral("shield"), 0xe9e0},
        {QStringLiteral("shopping_cart"), 0xe8cc},
        {QStringLiteral("south_west"), 0xf1a5},
        {QStringLiteral("star"), 0xe838},
        {QStringLiteral("star_border"), 0xe83a},
        {QStringLiteral("swap_horiz"), 0xe8d4},
        {QStringLiteral("sync"), 0xe627},
        {QStringLiteral("upload_file"), 0xe9fc},
        {QStringLiteral("view_list"), 0xe8ef},
        {QStringLiteral("tune"), 0xe429},
        {QStringLiteral("verified_user"), 0xe8e8},
        {QStringLiteral("visibility"), 0xe8f4},
        {QStringLiteral("visibility_off"), 0xe8f5},
        {QStringLiteral("warehouse"), 0xebb8},
        {QStringLiteral("warning_amber"), 0xf083},
        {QStringLiteral("table_chart"), 0xe265},
        {QStringLiteral("trending_up"), 0xe8e5},
        {QStringLiteral("visibility"), 0xe8f4},
        {QStringLiteral("visibility_off"), 0xe8f5},
        {QStringLiteral("warehouse"), 0xebb8},
        {QStringLiteral("warning"), 0xe002},
        {QStringLiteral("add_photo_alternate"), 0xe43e},
        {QStringLiteral("brightness_6"), 0xe3ab},
        {QStringLiteral("business"), 0xe0af},
        {QStringLiteral("cloud"), 0xe2bd},
        {QStringLiteral("cloud_done"), 0xe2bf},
        {QStringLiteral("cloud_download"), 0xe2c0},
        {QStringLiteral("cloud_off"), 0xe2c1},
        {QStringLiteral("content_paste"), 0xe14f},
        {QStringLiteral("vpn_key"), 0xe0da},
        {QStringLiteral("color_lens"), 0xe3b7},
        {QStringLiteral("colorize"), 0xe3b8},
        {QStringLiteral("info"), 0xe88e},
        {QStringLiteral("language"), 0xe894},
        {QStringLiteral("power_settings_new"), 0xe8ac},
        {QStringLiteral("radio_button_unchecked"), 0xe836},
        {QStringLiteral("save"), 0xe161},
        {QStringLiteral("science"), 0xea4b},
        {QStringLiteral("security"), 0xe32a},
        {QStringLiteral("system_update"), 0xe62a},
    };
    return map;
}

} // namespace

// May be called repeatedly: after a success it returns true at once, and after a failure the next
// call tries again, because nothing is stored until a family is known. It needs a running
// QGuiApplication, as QFontDatabase does.
bool MaterialIcons::loadFont()
{
    // Without this, every call would register the same file with Qt again.
    if (!loadedFamily().isEmpty())
        return true;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    // addApplicationFont gives -1 when the file is missing or cannot be used as a font. No
    // families are asked for then, so that case and a font without families both end in the check
    // below.
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qCWarning(lcIcons, "Material icon font not found at %s", kFontFile);
        return false;
    }
    // The name is taken from the font itself, so it is right even where the file calls its family
    // something other than the fallback in family().
    loadedFamily() = families.first();
    return true;
}

// Never empty. Before loadFont, or after it failed, the usual name is returned, which still finds
// the font if the system has it installed under that name.
QString MaterialIcons::family()
{
    return loadedFamily().isEmpty() ? QStringLiteral("Material Icons") : loadedFamily();
}

// Zero stands for an unknown name, which works because no entry has that value. Names are matched
// exactly, case included: "search" gives 0xe8b6, "Search" gives 0.
char32_t MaterialIcons::codePoint(const QString &name)
{
    return codePoints().value(name, 0);
}

// An unknown name gives an empty string, so nothing is drawn, rather than a string holding a null
// character. "add" gives 0xe145 as a string of one character.
QString MaterialIcons::glyphFor(const QString &name)
{
    const char32_t cp = codePoint(name);
    // The length 1 is needed because cp is a single value with no terminating zero after it.
    return cp ? QString::fromUcs4(&cp, 1) : QString();
}

// Every name returned here has an entry in codePoints(), and a new case needs one too, or glyphFor
// gives an empty string for it. Favorite, for example, gives "star_border" and from there 0xe83a,
// while FavoriteFilled gives "star" and 0xe838.
QString PlatformGlyph::materialNameFor(int glyph)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // out a glyph added without a name.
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
    case Edit: return QStringLiteral("edit");
    case Delete: return QStringLiteral("delete");
    case Sell: return QStringLiteral("point_of_sale");
    }
    // Reached for a number that matches none of the cases. The empty name is not in the table
    // either, so glyphFor turns it into an empty string.
    return {};
}

} // namespace korvane

#include "moc_material_icons.cpp"
