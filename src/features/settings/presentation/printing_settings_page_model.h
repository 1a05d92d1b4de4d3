#pragma once

#include "core/controls/document_output.h"
#include "core/controls/page_view_model.h"
#include "core/printing/receipt_printer_profile.h"

namespace korvane {

// The receipt-printer profile (read back when the page opens, since sale
// receipts follow it) and the test page, printed with the values on screen.
class PrintingSettingsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY profileChanged)
    Q_PROPERTY(QString type READ type NOTIFY profileChanged)
    Q_PROPERTY(QString width READ width NOTIFY profileChanged)
    Q_PROPERTY(QString host READ host NOTIFY profileChanged)
    Q_PROPERTY(QString port READ port NOTIFY profileChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

public:
    explicit PrintingSettingsPageModel(QObject *parent = nullptr);
    bool loaded() const { return loaded_; }
    QString type() const { return profile_.type; }
    QString width() const { return profile_.width; }
    QString host() const { return profile_.host; }
    QString port() const { return QString::number(profile_.port); }
    bool sending() const { return sending_; }

    // The receipt printed by the test: one line of 100.00 paid in cash.
    static Receipt testReceipt(Timestamp now);
    static ReceiptPrinterProfile profileOf(const QString &type, const QString &width, const QString &host,
                                           const QString &port);

    Q_INVOKABLE void save(const QString &type, const QString &width, const QString &host, const QString &port);
    Q_INVOKABLE void test(const QString &type, const QString &host, const QString &port);

signals:
    void profileChanged();
    void sendingChanged();

protected:
    void servicesReady() override;

private:
    void setSending(bool sending);
    void finishTest(const Result<PrintOutcome> &result);
    ReceiptPrinterProfile profile_;
    bool loaded_ = false;
    bool sending_ = false;
};

} // namespace korvane
