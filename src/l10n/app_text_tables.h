#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvane {

// The Portuguese and English label of one status or movement code.
struct StatusLabelPair {
    QString portuguese;
    QString english;
};

// The built-in translation tables, read once from the ":/l10n/" resources.
struct AppTextTables {
    // Whole Portuguese text -> English text.
    QHash<QString, QString> exactPhrases;
    // The screens' own labels and messages (files under screens/), consulted
    // after exactPhrases, which wins where both hold a text.
    QHash<QString, QString> screenPhrases;
    // Portuguese fragment -> English fragment; the order decides which applies.
    QList<std::pair<QString, QString>> fragments;
    // Code -> labels; codes are matched with their letter case.
    QHash<QString, StatusLabelPair> statusLabels;
};

// Loaded on first use; safe to call from any thread.
const AppTextTables &appTextTables();

// Splits a table file into rows of unescaped fields; blank lines are skipped.
QList<QStringList> parseAppTextTsv(const QByteArray &data);

} // namespace korvane
