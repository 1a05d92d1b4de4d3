// The reports screen over a real database file, driven as a user: periods,
// figures, the table, the exports saved through a stand-in save dialog, and
// pictures at three widths in both languages.
#include "app/provider_container.h"
#include "core/controls/theme/theme_controller.h"
#include "core/controls/error_dialog.h"
#include "core/controls/file_save_service.h"
#include "core/utils/money.h"
#include "features/reports/presentation/reports_page_model.h"
#include "ui/support/sales_seed.h"
#include "ui/support/ui_test_support.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

namespace {

QString mt(qint64 minor) { return formatMoneyMinor(minor); }

// The save dialog answering with a file in a test folder.
class FolderPicker : public SaveLocationPicker {
public:
    explicit FolderPicker(QString folder) : folder_(std::move(folder)) {}
    QFuture<std::optional<QUrl>> pick(const QString &title, const QString &suggestedName) override
    {
        titles << title;
        names << suggestedName;
        return QtFuture::makeReadyFuture(std::optional<QUrl>(QUrl::fromLocalFile(folder_ + u'/' + suggestedName)));
    }
    QStringList titles;
    QStringList names;

private:
    QString folder_;
};

// The success alert of a save: shown, then closed with its button.
void closeSavedAlert(AppHarness &app)
{
    QTRY_COMPARE(app.container().alerts()->openCount(), 1);
    QVERIFY(closeNewestAlert(app));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Shop {
    ShopFixture fixture;
    QString user;
    explicit Shop(const QStringList &codes = allPermissionCodes())
    {
        fixture.addCompany(QStringLiteral("Mercearia Tembe"));
        user = fixture.addUser(QStringLiteral("Ana Gomes"), fixture.addRole(QStringLiteral("Administrador"), codes));
        fixture.storeSession(user);
        SalesSeed s{.db = fixture.db(), .companyId = fixture.companyId()};
        s.userId = user;
        s.start();
        s.product(QStringLiteral("p-rice"), QStringLiteral("Arroz"), 500, 2000, 10000);
        s.product(QStringLiteral("p-oil"), QStringLiteral("Óleo"), 1000, 0, 0);
        const Timestamp now = Timestamp::nowUtc();
        s.sale(maputoDay(now, 0), QStringLiteral("p-rice"), QStringLiteral("Arroz agulha 5 kg"), 2000, 8000, 1000);
        s.sale(maputoDay(now, 0, 8), QStringLiteral("p-oil"), QStringLiteral("Óleo; garrafa \"1 L\""), 1500, 3000,
               300, true);
        s.sale(maputoDay(now, 10), QStringLiteral("p-oil"), QStringLiteral("Óleo"), 1000, 20000, 10000);
        s.sale(maputoDay(now, 40), QStringLiteral("p-rice"), QStringLiteral("Arroz"), 1000, 4000, 500);
    }
};

} // namespace

class ReportsPageTest : public UiTestCase {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initUiTestEnvironment();
        folder_ = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR",
                                       QStringLiteral(KORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(folder_));
    }
    void fileNames()
    {
        const QDate day(2026, 3, 7);
        QCOMPARE(ReportsPageModel::fileName(day, day, day, QStringLiteral("pt"), QStringLiteral("csv")),
                 QStringLiteral("relatorio-vendas-2026-03-07-2026-03-07.csv"));
        QCOMPARE(ReportsPageModel::fileName(QDate(2026, 2, 6), day, day, QStringLiteral("en"), QStringLiteral("pdf")),
                 QStringLiteral("sales-report-2026-02-06-a-2026-03-07-2026-03-07.pdf"));
    }

    // Reading the report is not exporting it: without the right the exports
    // are not offered, and a call writes no file.
    void exportNeedsItsRight()
    {
        QStringList codes = allPermissionCodes();
        codes.removeAll(QStringLiteral("reports.export"));
        Shop shop(codes);
        TempFolder saves;
        auto picker = std::make_shared<FolderPicker>(saves.path());
        AppHarness app(shop.fixture);
        app.container().setSaveLocationPicker(picker);
        QSignalSpy alerts(app.container().alerts(), &AppAlerts::requested);
        app.go(QStringLiteral("/reports"));
        QVERIFY(app.waitForPage(QStringLiteral("ReportsPage")));
        auto *vm = app.currentPage()->findChild<ReportsPageModel *>();
        QVERIFY(vm);
        QTRY_VERIFY(vm->rows()->rowCount() > 0);
        QTRY_VERIFY(!vm->reloading());
        for (const char *name : {"reportsExportCsv", "reportsExportXlsx", "reportsExportPdf"})
            QVERIFY2(!app.find(QLatin1String(name))->isVisible(), name);
        vm->exportCsv();
        vm->exportPdf();
        QTRY_COMPARE(alerts.size(), 2);
        QCOMPARE(alerts.last().at(3).toString(), QStringLiteral("Não possui permissão para esta operação."));
        for (int i = 0; i < alerts.size(); ++i)
            app.container().alerts()->finished(alerts.at(i).at(0).toInt());
        QVERIFY(!vm->exporting());
        QVERIFY(picker->names.isEmpty());
        QCOMPARE(QDir(saves.path()).entryList(QDir::Files), QStringList());
    }

    void userReadsAndExportsTheReport()
    {
        Shop shop;
        TempFolder saves;
        auto picker = std::make_shared<FolderPicker>(saves.path());
        AppHarness app(shop.fixture);
        app.container().setSaveLocationPicker(picker);
        app.resize(1280, 900);
        app.go(QStringLiteral("/reports"));
        QVERIFY(app.waitForPage(QStringLiteral("ReportsPage")));
        auto *vm = app.currentPage()->findChild<ReportsPageModel *>();
        QVERIFY(vm);
        QAbstractItemModelTester rowsTester(vm->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester figuresTester(vm->figures(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto text = [&](const QString &name) {
            QQuickItem *item = app.find(name);
            return item ? item->property("text").toString() : QString();
        };

        // The last 30 days: three sales, credit included; the sale 40 days ago is not.
        QTRY_COMPARE(text(QStringLiteral("reportsFigureValue_revenue")), mt(31000));
        QCOMPARE(text(QStringLiteral("reportsFigureValue_cost")), mt(11300));
        QCOMPARE(text(QStringLiteral("reportsFigureValue_profit")), mt(19700));
        QCOMPARE(text(QStringLiteral("reportsFigureValue_average")), mt(31000 / 3));
        // Counted after the first rows are in.
        QTRY_COMPARE(text(QStringLiteral("reportsSalesHeading")), QStringLiteral("Vendas no período (3)"));
        QTRY_COMPARE(text(QStringLiteral("reportsStockLine")), QStringLiteral("2 produtos/armazéns com saldo registado."));
        // 28 days without sales as one row each, and three lines.
        QCOMPARE(vm->rows()->count(), 31);
        QCOMPARE(vm->rangeText(), vm->startDate().toString(u"dd/MM/yyyy") + QStringLiteral(" - ")
                                      + vm->today().toString(u"dd/MM/yyyy"));

        // The range picker says what it is for and waits for "Aplicar".
        const QDate first = vm->startDate();
        app.click(app.find(QStringLiteral("reportsRangeButton")));
        QTRY_VERIFY(popupShown(app, "reportsRangePicker"));
        QCOMPARE(text(QStringLiteral("datePickerHelp")), QStringLiteral("Selecionar intervalo do relatório"));
        const QString firstDay = QStringLiteral("day:%1").arg(first.day());
        QTRY_VERIFY(app.find(firstDay));
        app.click(app.find(firstDay));
        app.click(app.find(firstDay));
        QVERIFY(popupShown(app, "reportsRangePicker"));
        app.click(app.find(QStringLiteral("datePickerApply")));
        QTRY_VERIFY(!popupShown(app, "reportsRangePicker"));
        QTRY_COMPARE(vm->endDate(), first);
        QCOMPARE(vm->startDate(), first);
        QTRY_VERIFY(!vm->reloading());

        app.click(app.find(QStringLiteral("reportsChip_1")));
        QTRY_COMPARE(text(QStringLiteral("reportsFigureValue_revenue")), mt(11000));
        QCOMPARE(vm->startDate(), vm->endDate());
        QCOMPARE(vm->rows()->count(), 2);
        QTRY_VERIFY(!vm->reloading());

        // CSV: saved under the day's name, a byte-order mark first, credit line quoted.
        app.click(app.find(QStringLiteral("reportsExportCsv")));
        const QString day = vm->today().toString(u"yyyy-MM-dd");
        const QString csvName = QStringLiteral("relatorio-vendas-%1-%1.csv").arg(day);
        QTRY_VERIFY(QFile::exists(saves.file(csvName)));
        QTRY_VERIFY(readAll(saves.file(csvName)).size() > 3);
        const QByteArray csv = readAll(saves.file(csvName));
        QVERIFY(csv.startsWith("\xEF\xBB\xBF" "Per\xC3\xADodo;"));
        QVERIFY(csv.contains("\"\xC3\x93leo; garrafa \"\"1 L\"\"\";N\xC3\xA3o pago"));
        QCOMPARE(picker->titles.last(), QStringLiteral("Guardar relatório de vendas"));
        closeSavedAlert(app);

        // PDF: pressed twice in a row, built once. The two presses come back to
        // back, as a double tap does: waiting for a frame between them lets a
        // fast machine finish the first export before the second press.
        const int asked = picker->names.size();
        QQuickItem *pdfButton = app.find(QStringLiteral("reportsExportPdf"));
        QVERIFY(pdfButton);
        QTRY_VERIFY(pdfButton->isEnabled());
        const QPoint pdfAt = pdfButton->mapToScene(QPointF(pdfButton->width() / 2, pdfButton->height() / 2)).toPoint();
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, pdfAt);
        QVERIFY(vm->pdfBusy());
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, pdfAt);
        QTRY_VERIFY(QFile::exists(saves.file(QStringLiteral("relatorio-vendas-%1-%1.pdf").arg(day))));
        QTRY_VERIFY(!vm->pdfBusy());
        QVERIFY(readAll(saves.file(QStringLiteral("relatorio-vendas-%1-%1.pdf").arg(day))).startsWith("%PDF"));
        QTest::qWait(200);
        QCOMPARE(picker->names.size(), asked + 1);
        closeSavedAlert(app);

        app.click(app.find(QStringLiteral("reportsExportXlsx")));
        QTRY_VERIFY(QFile::exists(saves.file(QStringLiteral("relatorio-vendas-%1-%1.xlsx").arg(day))));
        closeSavedAlert(app);

        // A slow older period never replaces a newer one.
        vm->chooseDays(7);
        vm->chooseDays(30);
        QTRY_VERIFY(!vm->reloading());
        QCOMPARE(text(QStringLiteral("reportsFigureValue_revenue")), mt(31000));
        QCOMPARE(vm->rows()->count(), 31);
        QTRY_COMPARE(vm->saleCount(), 3);

        // More than 200 rows: the table shows 200, the export holds all 301
        // (297 days without sales and 4 lines), each on a line of its own
        // after the period line, an empty line and the headers.
        vm->chooseRange(vm->today().addDays(-299), vm->today());
        QTRY_VERIFY(!vm->reloading());
        QCOMPARE(vm->rows()->count(), ReportsPageModel::kShownRows);
        QCOMPARE(text(QStringLiteral("reportsFigureValue_revenue")), mt(35000));
        QTRY_COMPARE(vm->saleCount(), 4);
        // Only the rows in sight are made; the page scrolled to its end shows
        // the last row inside the window, with its own day.
        QVERIFY(app.findAll(QStringLiteral("reportsRow_")).size() < ReportsPageModel::kShownRows / 2);
        QQuickItem *scroll = app.find(QStringLiteral("reportsScroll"));
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        const QString lastRow = QStringLiteral("reportsRow_%1").arg(ReportsPageModel::kShownRows - 1);
        QTRY_VERIFY(app.find(lastRow) && app.find(lastRow)->isVisible());
        {
            QQuickItem *row = app.find(lastRow);
            const QRectF box = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            const QRectF view = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
            QVERIFY(box.top() >= view.top() && box.bottom() <= view.bottom() + 1);
            QStringList texts;
            for (QQuickItem *cell : row->childItems().value(0)->childItems())
                texts << cell->property("text").toString();
            QVERIFY(texts.contains(
                vm->rows()->get(ReportsPageModel::kShownRows - 1).value(QStringLiteral("c0")).toString()));
        }
        scroll->setProperty("contentY", 0);
        app.click(app.find(QStringLiteral("reportsExportCsv")));
        const QString longName = QStringLiteral("relatorio-vendas-%1-a-%2-%2.csv")
                                     .arg(vm->startDate().toString(u"yyyy-MM-dd"), day);
        QTRY_VERIFY(readAll(saves.file(longName)).size() > 3);
        QCOMPARE(readAll(saves.file(longName)).count("\r\n"), 2 + 301);
        closeSavedAlert(app);
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        for (int width : {600, 900, 1280}) {
            for (const char *language : {"pt", "en"})
                QTest::addRow("%d-%s", width, language) << width << QString::fromLatin1(language);
        }
    }

    void screenshots()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        Shop shop;
        // Numbers as a shop's computer makes them, its own mark at the end.
        shop.fixture.db()->execute(QStringLiteral("UPDATE sales SET document_number = document_number || '-2789'"));
        AppHarness app(shop.fixture);
        app.container().theme()->setLanguage(language);
        app.resize(width, 900);
        app.go(QStringLiteral("/reports"));
        QVERIFY(app.waitForPage(QStringLiteral("ReportsPage")));
        QTRY_VERIFY(app.find(QStringLiteral("reportsRow_0")));
        // Date and time, document and state are read whole, at every width.
        for (QQuickItem *row : app.findAll(QStringLiteral("reportsRow_"))) {
            QList<QQuickItem *> cells;
            for (QQuickItem *item : row->childItems())
                cells += item->childItems();
            std::sort(cells.begin(), cells.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
            QVERIFY(cells.size() >= 6);
            for (int column : {0, 1, 3})
                QVERIFY2(!cells[column]->property("truncated").toBool(),
                         qPrintable(cells[column]->property("text").toString()));
        }
        // The table's money reads as the cards' in both languages.
        auto *vm = app.currentPage()->findChild<ReportsPageModel *>();
        QStringList amounts;
        for (int i = 0; i < vm->rows()->count(); ++i) {
            if (!vm->rows()->get(i).value(QStringLiteral("c1")).toString().isEmpty())
                amounts << vm->rows()->get(i).value(QStringLiteral("c5")).toString();
        }
        QCOMPARE(amounts, (QStringList{mt(20000), mt(3000), mt(8000)}));
        // Once the page has settled, every figure lies inside the window.
        QImage image = grabSettled(app.window());
        for (QQuickItem *tile : app.findAll(QStringLiteral("reportsFigure_"))) {
            const QRectF box = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
            QVERIFY(box.left() >= 0 && box.right() <= width);
        }
        QVERIFY(!image.isNull());
        image.save(QDir(folder_).filePath(QStringLiteral("reports-%1-%2.png").arg(width).arg(language)));
        QQuickItem *scroll = app.find(QStringLiteral("reportsScroll"));
        scroll->setProperty("contentY", 520);
        image = grabSettled(app.window());
        image.save(QDir(folder_).filePath(QStringLiteral("reports-table-%1-%2.png").arg(width).arg(language)));
    }

private:
    QString folder_;
};

QTEST_MAIN(ReportsPageTest)
#include "test_reports_page.moc"
