#pragma once

#include "core/controls/page_view_model.h"

#include "core/database/stream_list_model.h"
#include "features/debts/domain/debt_records.h"
#include "features/reports/domain/report_records.h"
#include "features/reports/domain/report_service.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>

namespace korvane {

class AppDatabase;

// The sales report screen: a period of whole local days, its six figures,
// the day-by-day sale lines (the first 200 on screen) and the exports. The
// screen reads the figures and the first rows, then counts the period's
// sales; an export reads the whole report and is built off the window's
// thread with its progress shown, then saved where the user chooses.
class ReportsPageModel : public korvane::PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QDate startDate READ startDate NOTIFY periodChanged)
    Q_PROPERTY(QDate endDate READ endDate NOTIFY periodChanged)
    Q_PROPERTY(QDate today READ today NOTIFY periodChanged)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY periodChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(bool reloading READ reloading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString reportFrom READ reportFrom NOTIFY stateChanged)
    Q_PROPERTY(QString reportTo READ reportTo NOTIFY stateChanged)
    // Both -1 until read, after the first rows.
    Q_PROPERTY(int saleCount READ saleCount NOTIFY stateChanged)
    Q_PROPERTY(int stockCount READ stockCount NOTIFY stateChanged)
    Q_PROPERTY(QStringList headers READ headers NOTIFY stateChanged)
    Q_PROPERTY(bool pdfBusy READ pdfBusy NOTIFY exportChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportChanged)
    Q_PROPERTY(double exportProgress READ exportProgress NOTIFY exportChanged)
    Q_PROPERTY(korvane::StreamListModel *figures READ figures CONSTANT)
    Q_PROPERTY(korvane::StreamListModel *rows READ rows CONSTANT)

public:
    static constexpr int kShownRows = 200;

    explicit ReportsPageModel(QObject *parent = nullptr);
    ~ReportsPageModel() override;

    QDate startDate() const { return startDate_; }
    QDate endDate() const { return endDate_; }
    QDate today() const;
    QString rangeText() const;
    bool hasData() const { return data_ != nullptr; }
    bool reloading() const { return reloading_; }
    QString error() const { return error_; }
    QString reportFrom() const;
    QString reportTo() const;
    int saleCount() const;
    int stockCount() const;
    QStringList headers() const;
    bool pdfBusy() const { return pdfBusy_; }
    bool exporting() const { return exporting_ > 0; }
    double exportProgress() const { return exportProgress_; }
    StreamListModel *figures() { return &figures_; }
    StreamListModel *rows() { return &rows_; }

    // The chips: the last `days` days up to today.
    Q_INVOKABLE void chooseDays(int days);
    // The range picker's days, in either order.
    Q_INVOKABLE void chooseRange(QDate first, QDate last);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void exportCsv();
    Q_INVOKABLE void exportXlsx();
    Q_INVOKABLE void exportPdf();

    // "relatorio-vendas-2026-03-07-2026-03-07.csv" (English: "sales-report-...").
    static QString fileName(QDate start, QDate end, QDate today, const QString &language, const QString &extension);

    struct Data;
    struct Rest;

signals:
    void periodChanged();
    void stateChanged();
    void exportChanged();
    // An export's bytes were saved at path.
    void saved(const QString &path);

protected:
    void servicesReady() override;

private:
    enum class Format { csv, xlsx, pdf };
    void startExport(Format format);
    void build(Format format, const std::shared_ptr<const Data> &data, const QString &lang,
               const QByteArray &watermark, const ReportProgress &progress);
    void finishExport(Format format, const QByteArray &bytes, const QString &cause);
    void save(const QByteArray &bytes, const QString &extension);
    void exportFailed(Format format, const QString &cause);
    void show();
    void showFigures();
    void readRest();

    QDate startDate_;
    QDate endDate_;
    int generation_ = 0;
    // The newest reload's number, read by the worker's jobs too.
    std::shared_ptr<std::atomic<int>> latest_ = std::make_shared<std::atomic<int>>(0);
    bool reloading_ = true;
    QString error_;
    std::shared_ptr<const Data> data_;
    // Read after the first rows; the shop's figures kept from one period to the next.
    std::shared_ptr<const Rest> rest_;
    bool documentsRead_ = false;
    bool pdfBusy_ = false;
    int exporting_ = 0;
    double exportProgress_ = 0;
    StreamListModel figures_;
    StreamListModel rows_;
};

} // namespace korvane
