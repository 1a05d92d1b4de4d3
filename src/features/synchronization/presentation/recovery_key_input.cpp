/*
 * Gives the key dialogs static, stateless helpers: key text the cipher rejects as malformed comes
 * back empty instead of throwing into QML, and the others handle the clipboard and spoken
 * grouping.
 */
#include "features/synchronization/presentation/recovery_key_input.h"

#include "core/network/drive_errors.h"
#include "core/sync/vault_cipher.h"

#include <QClipboard>
#include <QGuiApplication>

namespace korvane {

QString RecoveryKeyInput::normalize(const QString &text)
{
    try {
        return VaultCipher::normalizeKey(text);
    } catch (const DriveFormatError &) {
        return {};
    }
}

void RecoveryKeyInput::copy(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString RecoveryKeyInput::pasted()
{
    return QGuiApplication::clipboard()->text().trimmed();
}

QString RecoveryKeyInput::spoken(const QString &key)
{
    QStringList groups;
    // mid stops at the end of the text, so the last group may be shorter: "ABCDEFGHIJ" is read as
    // "ABCD EFGH IJ".
    for (qsizetype at = 0; at < key.size(); at += 4)
        groups << key.mid(at, 4);
    return groups.join(QLatin1Char(' '));
}

} // namespace korvane

#include "moc_recovery_key_input.cpp"
