/*
 * Turns the receipt printer's settings into stored JSON and back, and builds the network printer
 * from them. Reading starts from a default profile and replaces a field only when the stored value
 * is acceptable, so damaged text still gives a usable profile.
 */
#include "core/printing/receipt_printer_profile.h"

#include "core/printing/escpos_receipt_printer.h"
#include "core/utils/json.h"

namespace korvane {

// Surrounding spaces are ignored: " 9101 " gives 9101, while "0", "70000" and "abc" give 9100. A
// number too large for int fails in toInt and falls back as well.
quint16 ReceiptPrinterProfile::portFrom(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : quint16(9100);
}

QString ReceiptPrinterProfile::settingText() const
{
    return JsonValue(JsonObject{{QStringLiteral("type"), type},
                                {QStringLiteral("width"), width},
                                {QStringLiteral("host"), host.trimmed()},
                                {QStringLiteral("port"), qint64(port)}})
        .toJsonText();
}

ReceiptPrinterProfile ReceiptPrinterProfile::fromSetting(const QString &text)
{
    ReceiptPrinterProfile profile;
    const JsonValue json = parseJson(text);
    if (!json.isObject())
        return profile;
    const QString type = json.value(u"type").toString();
    // An unknown type keeps the default, the system printer.
    if (type == kNetwork || type == kSystem)
        profile.type = type;
    const QString width = json.value(u"width").toString();
    if (width == u"58" || width == u"80")
        profile.width = width;
    profile.host = json.value(u"host").toString().trimmed();
    const JsonValue port = json.value(u"port");
    // Goes through portFrom so that stored and typed ports obey the same range; a stored 70000
    // becomes 9100.
    if (port.isInteger())
        profile.port = portFrom(QString::number(port.toInteger()));
    return profile;
}

std::unique_ptr<ReceiptPrinter> ReceiptPrinterProfile::networkPrinter() const
{
    if (!isNetwork())
        return nullptr;
    return std::make_unique<EscPosReceiptPrinter>(NetworkPrinterTransport(host.trimmed(), port,
                                                                          std::chrono::seconds(5)),
                                                  EscPosEncoder(42));
}

} // namespace korvane
