#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// The Material icon font and the glyphs the program draws from it, by their
// Material names ("home", "point_of_sale" ...).
class MaterialIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString family READ family CONSTANT)

public:
    using QObject::QObject;

    // Loads the font once; false when the font file is missing.
    static bool loadFont();
    static QString family();
    // The glyph's character, or an empty text for a name the program does not use.
    static QString glyphFor(const QString &name);
    Q_INVOKABLE QString glyph(const QString &name) const { return glyphFor(name); }
    static char32_t codePoint(const QString &name);
};

// The icons the common controls draw, one glyph each.
class PlatformGlyph : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Glyph { Search, Scanner, Favorite, FavoriteFilled, Play, Pause, Add, Remove, Payment, Back, Logout, Edit, Delete, Sell };
    Q_ENUM(Glyph)

    using QObject::QObject;

    // The Material icon drawn for the glyph.
    static QString materialNameFor(int glyph);
    Q_INVOKABLE QString materialName(int glyph) const { return materialNameFor(glyph); }
    Q_INVOKABLE QString character(int glyph) const { return MaterialIcons::glyphFor(materialNameFor(glyph)); }
};

} // namespace korvane
