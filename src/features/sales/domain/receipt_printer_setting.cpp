/*
 * Reads the stored JSON setting into a printer choice, falling back to defaults instead of
 * reporting bad values.
 */
#include "features/sales/domain/receipt_printer_setting.h"

#include "core/database/app_database.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace korvane {

ReceiptPrinterSetting ReceiptPrinterSetting::parse(const QString &valueJson)
{
    ReceiptPrinterSetting setting;
    // Invalid JSON gives an empty object, whose missing type then selects the system dialog.
    const QJsonObject object = QJsonDocument::fromJson(valueJson.toUtf8()).object();
    if (object.value(QStringLiteral("type")).toString() != QLatin1String("network"))
        return setting;
    setting.network = true;
    setting.host = object.value(QStringLiteral("host")).toString().trimmed();
    // A missing or non-numeric port becomes -1 and fails the range test, as 9100.5 fails the
    // whole-number test, so the default stays.
    const double port = object.value(QStringLiteral("port")).toDouble(-1);
    if (port >= 1 && port <= 65535 && std::floor(port) == port)
        setting.port = static_cast<quint16>(port);
    return setting;
}

ReceiptPrinterSetting ReceiptPrinterSetting::read(AppDatabase &db)
{
    const auto row = db.selectFirst(QStringLiteral("SELECT value_json FROM app_settings WHERE key = ?"),
                                    {QString::fromLatin1(kKey)});
    return row ? parse(row->at(0).toText()) : ReceiptPrinterSetting();
}

} // namespace korvane
