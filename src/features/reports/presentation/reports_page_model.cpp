/*
 * Reads the sales report for a range of shop-local days, shows it, and turns it into CSV, workbook
 * or PDF bytes to be saved. A new period goes through chooseRange to reload, which has the
 * database worker read the figures and first rows, publishes them with show, and then lets
 * readRest fetch the slower counts and debts. An export runs through startExport, build,
 * finishExport and save, with the full report read on the worker and built on a pool. A generation
 * number ties each screen reading to the request that started it, so late results are dropped.
 * Readings are held as shared pointers to const data, which a reload replaces instead of editing.
 */
#include "features/reports/presentation/reports_page_model.h"

#include "core/controls/shell_services.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/database/app_database.h"
#include "core/network/async.h"
#include "core/network/drive_errors.h"
#include "core/utils/log_categories.h"
#include "core/utils/money.h"
#include "features/debts/domain/debt_service.h"
#include "core/database/shop_company.h"
#include "core/shop/shop_context.h"
#include "features/reports/domain/report_days.h"
#include "features/reports/domain/report_service.h"
#include "features/reports/domain/sales_report_pdf.h"
#include "features/reports/domain/sales_report_text.h"
#include "l10n/localized_text.h"

#include <QFile>
#include <QSet>

namespace korvane {

// One period's reading, used both for the screen and for an export. On screen debts keeps its
// default value, because the debt tiles take theirs from Rest.
struct ReportsPageModel::Data {
    Company company;
    QTimeZone zone;
    DebtSummary debts; // read for an export
    Timestamp from;
    Timestamp to;
    SalesKpis kpis;
    // Grouped by day: on screen the first kShownRows; an export reads them all.
    std::vector<SalesReportRow> sales;
};

// What the screen shows besides the period's figures and rows, read after them.
struct ReportsPageModel::Rest {
    // Goes stale as soon as another period is shown, unlike the two members below, so saleCount
    // also checks documentsRead_.
    qint64 documents = 0; // of the period
    // Of the whole shop, whatever the period.
    DebtSummary debts;
    qint64 stockRows = 0;
};

namespace {

// Stands in as the PDF watermark when the company has no logo path or the file at that path is
// gone.
constexpr const char *kLogo = ":/assets/branding/korvane_logo_transparent.png";

// The period's figures and its first rows, read without the period's other
// lines (a year holds a million of them).
std::shared_ptr<const ReportsPageModel::Data> loadReport(AppDatabase &db, QDate first, QDate last)
{
    auto data = std::make_shared<ReportsPageModel::Data>();
    data->company = requireSoleCompany(db);
    const QString &id = data->company.id;
    data->zone = ShopContext(db).timeZone(id);
    // The picked days are the shop's, while the queries take instants. In a zone two hours ahead
    // of UTC, 7 March starts at 22:00 UTC on 6 March, so the company's zone has to be known before
    // the window can be worked out.
    data->from = reportDayStartUtc(first, data->zone);
    data->to = reportDayEndUtc(last, data->zone);
    ReportService reports(db);
    data->sales = reports.firstRowsByDay(id, data->from, data->to, data->zone, ReportsPageModel::kShownRows);
    data->kpis = reports.salesKpis(id, data->from, data->to);
    return data;
}

ReportsPageModel::Rest loadRest(DebtService debts, AppDatabase &db, const QString &companyId, Timestamp from, Timestamp to)
{
    ReportService reports(db);
    // Filled by position in the order of Rest's members. The first and last are both qint64, so
    // swapping them would still compile.
    return {reports.documentCount(companyId, from, to), debts.summary(companyId),
            reports.stockCount(companyId)};
}

// The whole report of the shown period for an export: every row, with the
// figures of the same reading.
std::shared_ptr<const ReportsPageModel::Data> loadWholeReport(DebtService debts, AppDatabase &db,
                                                              const ReportsPageModel::Data &shown)
{
    // The copy keeps the company, zone and window that are on screen, so the export covers exactly
    // that period. The first rows copied along with them are overwritten below, as are the figures
    // and debts.
    auto data = std::make_shared<ReportsPageModel::Data>(shown);
    ReportService reports(db);
    const QString &id = data->company.id;
    data->sales = salesReportRowsByDay(reports.sales(id, data->from, data->to), data->from, data->to, data->zone);
    data->kpis = reports.salesKpis(id, data->from, data->to);
    data->debts = debts.summary(id);
    return data;
}

} // namespace

// The role names are the same ones that showFigures and show use as keys in their pairs, so a
// change here has to be made there too.
ReportsPageModel::ReportsPageModel(QObject *parent)
    : PageViewModel(parent),
      figures_({QStringLiteral("key"), QStringLiteral("label"), QStringLiteral("value")}, QStringLiteral("key")),
      rows_({QStringLiteral("index"), QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"),
             QStringLiteral("c3"), QStringLiteral("c4"), QStringLiteral("c5"), QStringLiteral("placeholder")},
            QStringLiteral("index"))
{
}

ReportsPageModel::~ReportsPageModel() = default;

void ReportsPageModel::servicesReady()
{
    // The opening period, and with it the first reading: chooseDays ends in reload.
    chooseDays(30);
}

QDate ReportsPageModel::today() const
{
    // The shop's calendar, in which the report cuts its days: the computer's
    // may already be on another day (or still on the last one). No day before
    // the shell hands its clock (the page's first bindings).
    if (!handle())
        return {};
    // Before the first reading there is no data_, so the zone comes from shopZone().
    return QDateTime::fromMSecsSinceEpoch(clock().nowUtc().millis(), data_ ? data_->zone : shopZone()).date();
}

QString ReportsPageModel::rangeText() const
{
    return startDate_.toString(u"dd/MM/yyyy") + QStringLiteral(" - ") + endDate_.toString(u"dd/MM/yyyy");
}

void ReportsPageModel::chooseDays(int days)
{
    // Today is the shell's clock's: nothing to count back from without it.
    if (!handle())
        return;
    const QDate last = today();
    // Today counts as one of the days: 30 days up to 30 March go back 29, to 1 March. Zero or a
    // negative count is raised to 1, which gives today alone.
    chooseRange(last.addDays(-(std::max(days, 1) - 1)), last);
}

void ReportsPageModel::chooseRange(QDate first, QDate last)
{
    // An invalid date leaves the present period and its rows as they are.
    if (!first.isValid() || !last.isValid())
        return;
    if (last < first)
        std::swap(first, last);
    startDate_ = first;
    endDate_ = last;
    // Sent before the reading starts, so the range shown follows the choice at once while the old
    // rows stay until the new ones arrive.
    emit periodChanged();
    reload();
}

void ReportsPageModel::reload()
{
    if (!db() || !isStarted())
        return;
    // generation_ is compared in the callbacks and latest_ in the worker's jobs. The job holds its
    // own share of latest_, so it can check the number without touching the model.
    const int generation = ++generation_;
    reloading_ = true;
    error_.clear();
    emit stateChanged();
    const QDate first = startDate_;
    const QDate last = endDate_;
    *latest_ = generation;
    // A period asked for past is not read: the worker goes on to the newest.
    async::onOwner(db()->run([first, last, generation, latest = latest_](AppDatabase &db) {
        // Throwing is just the way out of the job. The callback for this generation returns before
        // it asks for the result, so the message never reaches error_.
        if (*latest != generation)
            throw std::runtime_error("a newer period was asked for");
        return loadReport(db, first, last);
    }),
        this, [this, generation](QFuture<std::shared_ptr<const Data>> done) {
            // Must come before anything is changed: an outdated callback that went on would clear
            // reloading_ while the newer reading is still under way.
            if (generation != generation_)
                return; // a newer period was asked for meanwhile
            try {
                data_ = done.result();
                // The shop's figures stay until read again; the period's count goes.
                documentsRead_ = false;
                // data_ has to be set first, since show and readRest both dereference it.
                show();
                readRest();
            } catch (const std::exception &e) {
                error_ = errorMessage(e);
                // error_ was emptied when the reload began, so a failure without a message needs
                // some text to be told apart from no error.
                if (error_.isEmpty())
                    error_ = QStringLiteral("?");
            }
            reloading_ = false;
            emit stateChanged();
        });
}

void ReportsPageModel::readRest()
{
    // After the first rows: these read every sale of the period, every debt
    // and every balance.
    const int generation = generation_;
    // Taken from data_ and not from the chosen dates, so the counts cover the very window whose
    // rows were just shown.
    const QString company = data_->company.id;
    const Timestamp from = data_->from;
    const Timestamp to = data_->to;
    // uuids and clock are captured by reference, so both must outlive the queued job. The company
    // and window are copies.
    async::onOwner(db()->run([company, from, to, generation, latest = latest_, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
        if (*latest != generation)
            throw std::runtime_error("a newer period was asked for");
        return loadRest(DebtService(db, uuids, clock), db, company, from, to);
    }),
                   this,
                   [this, generation](QFuture<Rest> done) {
                       if (generation != generation_)
                           return;
                       // A failure here is logged and not put in error_, since the rows are
                       // already on screen. rest_ keeps its earlier value, while documentsRead_
                       // stays false and saleCount keeps returning -1.
                       try {
                           rest_ = std::make_shared<const Rest>(done.result());
                           documentsRead_ = true;
                       } catch (const std::exception &e) {
                           qCWarning(lcReports) << "the report's other figures were not read:" << errorMessage(e);
                       }
                       // Draws all six tiles again, because the two debt tiles may now have values
                       // to show in place of "…".
                       showFigures();
                       emit stateChanged();
                   });
}

void ReportsPageModel::showFigures()
{
    // Requires data_. Both callers, show and the readRest callback, run only after a reading has
    // succeeded.
    const Data &d = *data_;
    const SalesReportText text(language(), d.company.currencyCode, d.zone);
    const QString lang = language();
    // An amount that is not known yet shows as "…", which keeps it distinct from a real zero.
    const auto tile = [&text, &lang](const char *key, const char *label, std::optional<qint64> minor) {
        return ResultRow::fromPairs(
            {{QStringLiteral("key"), key},
             {QStringLiteral("label"), translateAppText(lang, QString::fromUtf8(label))},
             {QStringLiteral("value"),
              minor ? formatMoneyMinor(*minor, u"pt_MZ", text.currencySymbol()) : QStringLiteral("…")}});
    };
    // Takes a pointer to a DebtSummary member, so one lambda serves both debt tiles. It yields no
    // value until the first Rest has been read.
    const auto debt = [this](qint64 DebtSummary::*figure) {
        return rest_ ? std::optional<qint64>(rest_->debts.*figure) : std::nullopt;
    };
    figures_.setRows({tile("revenue", "Receita", d.kpis.revenueMinor),
                      tile("cost", "Custo dos produtos vendidos", d.kpis.costMinor),
                      tile("profit", "Lucro bruto", d.kpis.grossProfitMinor()),
                      tile("average", "Valor médio por venda", d.kpis.averageSaleMinor()),
                      tile("paid", "Valor liquidado", debt(&DebtSummary::paidMinor)),
                      tile("outstanding", "Saldo a receber", debt(&DebtSummary::outstandingMinor))});
}

void ReportsPageModel::show()
{
    const Data &d = *data_;
    const SalesReportText text(language(), d.company.currencyCode, d.zone);
    showFigures();
    std::vector<ResultRow> rows;
    // loadReport already asks for kShownRows rows; this bound keeps the loop within both the limit
    // and the rows actually held.
    const size_t shown = std::min<size_t>(d.sales.size(), kShownRows);
    rows.reserve(shown);
    for (size_t i = 0; i < shown; ++i) {
        // Positions 4 and 5 are quantity and total in the order of SalesReportText::cells.
        // Reordering the columns there would make the two overrides below hit the wrong cells.
        QStringList cells = text.cells(d.sales[i]);
        // On screen the figures read as on the cards above and on every other
        // page; the exports keep their own form.
        cells[4] = formatQuantity(d.sales[i].quantityMilli);
        cells[5] = formatMoneyMinor(d.sales[i].totalMinor, u"pt_MZ", text.currencySymbol());
        rows.push_back(ResultRow::fromPairs({{QStringLiteral("index"), qint64(i)},
                                             {QStringLiteral("c0"), cells[0]},
                                             {QStringLiteral("c1"), cells[1]},
                                             {QStringLiteral("c2"), cells[2]},
                                             {QStringLiteral("c3"), cells[3]},
                                             {QStringLiteral("c4"), cells[4]},
                                             {QStringLiteral("c5"), cells[5]},
                                             {QStringLiteral("placeholder"), d.sales[i].isPlaceholder()}}));
    }
    rows_.setRows(std::move(rows));
}

QString ReportsPageModel::reportFrom() const
{
    // Comes from the data on screen and not from startDate_, so during a reload, or after a failed
    // one, it still names the period the visible rows belong to.
    return data_ ? SalesReportText(language(), {}, data_->zone).firstDay(data_->from) : QString();
}

QString ReportsPageModel::reportTo() const
{
    return data_ ? SalesReportText(language(), {}, data_->zone).lastDay(data_->to) : QString();
}

int ReportsPageModel::saleCount() const
{
    // Both conditions are needed: rest_ survives a change of period, and its document count would
    // then be the previous period's.
    return rest_ && documentsRead_ ? int(rest_->documents) : -1;
}

int ReportsPageModel::stockCount() const { return rest_ ? int(rest_->stockRows) : -1; }

QStringList ReportsPageModel::headers() const
{
    // Column titles depend on the language alone, so an empty currency and UTC will do, and they
    // are available before any data is read.
    return SalesReportText(language(), {}, QTimeZone::utc()).headers();
}

QString ReportsPageModel::fileName(QDate start, QDate end, QDate today, const QString &language,
                                   const QString &extension)
{
    const auto day = [](QDate d) { return d.toString(u"yyyy-MM-dd"); };
    // A single day is written once. From 1 to 7 March 2026, exported on the 8th, the Portuguese
    // CSV is "relatorio-vendas-2026-03-01-a-2026-03-07-2026-03-08.csv".
    const QString period = start == end ? day(start) : day(start) + QStringLiteral("-a-") + day(end);
    const QString stem = language == u"en" ? QStringLiteral("sales-report-") : QStringLiteral("relatorio-vendas-");
    return stem + period + u'-' + day(today) + u'.' + extension;
}

void ReportsPageModel::exportCsv() { startExport(Format::csv); }
void ReportsPageModel::exportXlsx() { startExport(Format::xlsx); }

void ReportsPageModel::exportPdf()
{
    // Only one PDF at a time. The flag is set in startExport and cleared in finishExport.
    if (pdfBusy_)
        return;
    startExport(Format::pdf);
}

void ReportsPageModel::startExport(Format format)
{
    if (!data_ || !allow(QStringLiteral("reports.export")))
        return;
    if (format == Format::pdf)
        pdfBusy_ = true;
    // A count and not a flag, because CSV and workbook exports can overlap. Each start needs
    // exactly one finishExport, on failure as well, or exporting() would stay true.
    ++exporting_;
    exportProgress_ = 0;
    emit exportChanged();

    // Holds on to the reading now on screen. A reload swaps data_ for another object, so picking a
    // new period does not alter an export already begun.
    const std::shared_ptr<const Data> data = data_;
    const QString lang = language();
    QByteArray watermark;
    if (format == Format::pdf) {
        // Only a PDF uses the watermark, so the other formats skip the file reading. If the chosen
        // file cannot be opened, the bytes stay empty.
        const QString logo = data->company.logoPath.value_or(QString());
        QFile file(!logo.isEmpty() && QFile::exists(logo) ? logo : QString::fromLatin1(kLogo));
        if (file.open(QIODevice::ReadOnly))
            watermark = file.readAll();
    }
    QPointer<ReportsPageModel> self(this);
    const ReportProgress progress = [self](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(self.data(), [self, done, total] {
            // A total of zero would divide by zero. With 50 done of 200 the progress becomes 0.25.
            if (self && total > 0) {
                self->exportProgress_ = double(done) / double(total);
                emit self->exportChanged();
            }
        });
    };
    // Read on the worker, then built off the window's thread: a long period has many rows.
    async::onOwner(db()->run([shown = data_, &uuids = uuids(), &clock = clock()](AppDatabase &db) {
                       return loadWholeReport(DebtService(db, uuids, clock), db, *shown);
                   }), this,
                   [this, format, lang, watermark, progress](QFuture<std::shared_ptr<const Data>> read) {
        std::shared_ptr<const Data> whole;
        try {
            whole = read.result();
        } catch (const std::exception &e) {
            // Nothing was built, but the export still has to be closed, so the counter and the PDF
            // flag are reset on this path too.
            finishExport(format, {}, errorMessage(e));
            return;
        }
        build(format, whole, lang, watermark, progress);
    });
}

void ReportsPageModel::build(Format format, const std::shared_ptr<const Data> &data, const QString &lang,
                             const QByteArray &watermark, const ReportProgress &progress)
{
    // The job copies the shared pointer, which keeps the rows alive until the bytes are ready,
    // whatever the model shows by then.
    async::onOwner(async::onPool([format, data, lang, watermark, progress]() -> QByteArray {
        const QString currency = data->company.currencyCode;
        switch (format) {
        case Format::csv:
            return ReportService::salesCsv(data->sales, currency, data->from, lang, data->to, data->zone, progress)
                .toUtf8();
        case Format::xlsx:
            return ReportService::salesXlsx(data->sales, currency, data->from, lang, data->to, data->zone, progress);
        case Format::pdf:
            // Filled by position in the order of SalesReportPdfInput's members. from and to share
            // a type, as do several of the strings, so a mix-up would still compile. The rows are
            // copied out of the const data.
            return buildSalesReportPdf({data->sales, data->company.tradeName, data->from, data->to, currency,
                                        data->debts, data->kpis, lang, data->zone, watermark},
                                       progress);
        }
        return {};
    }), this, [this, format](QFuture<QByteArray> done) {
        QByteArray bytes;
        QString cause;
        try {
            // result() rethrows what the job threw, which is how a failed build arrives here as a
            // cause.
            bytes = done.result();
        } catch (const std::exception &e) {
            cause = errorMessage(e);
        }
        finishExport(format, bytes, cause);
    });
}

void ReportsPageModel::finishExport(Format format, const QByteArray &bytes, const QString &cause)
{
    // Closes the export before any dialog opens, so the screen stops showing it as running while
    // the user is still choosing where to save.
    --exporting_;
    if (format == Format::pdf)
        pdfBusy_ = false;
    emit exportChanged();
    if (!cause.isEmpty()) {
        exportFailed(format, cause);
        return;
    }
    save(bytes, format == Format::csv ? QStringLiteral("csv") : format == Format::xlsx ? QStringLiteral("xlsx")
                                                                                           : QStringLiteral("pdf"));
}

void ReportsPageModel::exportFailed(Format format, const QString &cause)
{
    // A PDF failure gets its own message about generating the report; the other formats share the
    // one about saving. The cause goes only to the debug log.
    if (format == Format::pdf) {
        qCDebug(lcReports) << "Falha ao gerar relatório PDF:" << cause;
        if (services())
            services()->alerts()->showAppError(this, QStringLiteral("Não foi possível gerar o relatório PDF. Tente novamente."));
        return;
    }
    qCDebug(lcReports) << "Falha ao guardar relatório:" << cause;
    if (services())
        services()->alerts()->showAppError(this, QStringLiteral("Não foi possível guardar o relatório."));
}

void ReportsPageModel::save(const QByteArray &bytes, const QString &extension)
{
    // Saving needs the services for the dialog and the shell handle for today's date in the file
    // name.
    if (!services() || !handle())
        return;
    const QString lang = language();
    const QString title =
        lang == u"en" ? QStringLiteral("Save sales report") : QStringLiteral("Guardar relatório de vendas");
    async::onOwner(services()->fileSaveService()
        .save(bytes, title, fileName(startDate_, endDate_, today(), lang, extension)),
        this, [this, lang](QFuture<Result<std::optional<QUrl>>> done) {
            try {
                const Result<std::optional<QUrl>> outcome = done.result();
                // There are three outcomes: a failure is shown, an empty value means the user
                // cancelled and nothing is said, and a URL means the bytes were saved.
                if (outcome.isFailure()) {
                    services()->alerts()->showAppFailure(this, outcome.failure());
                    return;
                }
                if (!outcome.value())
                    return; // cancelled
                const QUrl &where = *outcome.value();
                // Picks the form to show the user: a plain path for a local file or a URL without
                // a scheme, and the whole URL for any other scheme, where the path alone would not
                // identify the place.
                const QString path = where.isLocalFile() ? where.toLocalFile()
                                     : where.scheme().isEmpty() ? where.path()
                                                                : where.toString();
                emit saved(path);
                services()->alerts()->showTranslatedAlert(
                    this, translateAppText(lang, QStringLiteral("Relatório guardado em %1")).arg(path));
            } catch (const std::exception &e) {
                // csv is passed whatever the format was, because it selects the message about
                // saving. The PDF one speaks of generating the report, and by now the bytes have
                // been built.
                exportFailed(Format::csv, errorMessage(e));
            }
        });
}

} // namespace korvane

#include "moc_reports_page_model.cpp"
