#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string_view>

namespace korvane {

// The one rule for searching names: a name and what is typed are compared
// by their search keys, in which accents, letter case and compatibility
// forms do not matter ("jose" finds "José", "acucar" "AÇÚCAR", "fio" "ﬁo").
// The database has it too, as the SQL function search_key(text).
QString searchKey(QStringView text);
// The same over UTF-8, as the engine and the search indexes hold texts; plain
// ASCII takes a short way.
std::string searchKeyUtf8(std::string_view utf8);

// "%<key>%" for LIKE ... ESCAPE '\': the typed text, trimmed, as a search key
// with the wildcards "%" and "_" (and "\") taken literally.
QString searchKeyPattern(const QString &typed);

} // namespace korvane
