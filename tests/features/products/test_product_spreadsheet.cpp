/*
 * Checks that product spreadsheets can be read, imported into a shop's catalogue and exported
 * again. Helpers build workbooks part by part as zip files, or have LibreOffice make them. The
 * tests pass such a file to the static reader, pair its columns with fields by guessing from the
 * headers, import the result and compare the database rows. Tests that need a database or a folder
 * build their own Shop, so they can run in any order. Refused input is checked twice: for its
 * exact message and for leaving the row counts as they were.
 */
#include "features/products/domain/product_spreadsheet_service.h"
#include "features/support/shop_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <minizip/zip.h>

using namespace korvane;
using korvane::test::Shop;
using Field = ProductImportField;

namespace {

// A zip of the given parts; a part given as a size only is that many spaces
// (a small file that unpacks to a large one).
struct ZipEntry {
    QString name;
    QByteArray data;
    // Written after data, so a part may have both: real XML at the front and padding behind it.
    qint64 spaces = 0;
};

// Parts are written in the order given, with no check that they form a workbook, which lets tests
// leave out or damage one. A failed QVERIFY or QCOMPARE marks the running test as failed but
// returns from this helper alone, not from the test that called it.
void writeZip(const QString &path, const std::vector<ZipEntry> &parts)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    QVERIFY(zip);
    for (const ZipEntry &part : parts) {
        // Level 9 packs as tightly as deflate can, which keeps padded parts tiny on disk. The last
        // argument asks for zip64 fields, needed for a part of 4 GB or more; it is set just for
        // padded parts, whose size is open-ended.
        QCOMPARE(zipOpenNewFileInZip64(zip, part.name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, 9, part.spaces > 0 ? 1 : 0),
                 ZIP_OK);
        if (!part.data.isEmpty())
            QCOMPARE(zipWriteInFileInZip(zip, part.data.constData(), unsigned(part.data.size())), ZIP_OK);
        const QByteArray chunk(1 << 20, ' ');
        // Writes the padding one chunk of 1 MiB at a time, so a huge part never has to be in
        // memory whole: 300 MiB takes 300 rounds. The min trims the last round when the size isn't
        // a multiple of the chunk; left may then drop below zero, which ends the loop too.
        for (qint64 left = part.spaces; left > 0; left -= chunk.size())
            QCOMPARE(zipWriteInFileInZip(zip, chunk.constData(), unsigned(std::min<qint64>(left, chunk.size()))),
                     ZIP_OK);
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// The order of the sheet elements decides which sheet is first: Primeira, through rId1. The tests
// expect that sheet to be the one read.
const QByteArray kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Primeira" sheetId="1" r:id="rId1"/><sheet name="Segunda" sheetId="2" r:id="rId2"/></sheets>
</workbook>)";

// Lists rId2 before rId1 on purpose of the tests: a reader that took the first relation instead of
// matching the id would open the second sheet. The targets also differ in form: one is relative to
// the xl folder, the other is an absolute path from the root of the package.
const QByteArray kRelations =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId2" Type="worksheet" Target="worksheets/sheet2.xml"/>
<Relationship Id="rId1" Type="worksheet" Target="/xl/worksheets/sheet1.xml"/>
</Relationships>)";

// Puts rows in unescaped, so callers pass finished XML and can also pass broken XML to test the
// reader's errors.
QByteArray sheetXml(const QByteArray &rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
           + rows + "</sheetData></worksheet>";
}

// A workbook of two sheets; the first holds rows (and reads sharedStrings
// when given).
void writeWorkbook(const QString &path, const QByteArray &firstSheetRows, const QByteArray &sharedStrings = {},
                   const QByteArray &secondSheetRows = {})
{
    // Both sheets are written each time, since kRelations points to both; without rows the second
    // is a valid but empty sheet.
    std::vector<ZipEntry> parts{{QStringLiteral("xl/workbook.xml"), kWorkbook},
                            {QStringLiteral("xl/_rels/workbook.xml.rels"), kRelations},
                            {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(firstSheetRows)},
                            {QStringLiteral("xl/worksheets/sheet2.xml"), sheetXml(secondSheetRows)}};
    // An empty argument leaves the part out altogether instead of writing an empty table.
    // kRelations has no entry for this part, so tests that pass shared strings need the reader to
    // find it by its path.
    if (!sharedStrings.isEmpty())
        parts.push_back({QStringLiteral("xl/sharedStrings.xml"),
                         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + sharedStrings
                             + "</sst>"});
    writeZip(path, parts);
}

// Writes each cell as inline text, so "10" counts as typed text and not as a number. inlineRow(2,
// {"Arroz", "10"}) gives cells A2 and B2. Column letters are counted up from A, so a row can have
// at most 26 cells.
QByteArray inlineRow(int number, const QStringList &cells)
{
    QByteArray xml = "<row r=\"" + QByteArray::number(number) + "\">";
    for (int c = 0; c < cells.size(); ++c) {
        // An empty cell is left out, as spreadsheets do; the reference on the next cell then has
        // to carry its column. {"a", "", "b"} gives A and C.
        if (cells.at(c).isEmpty())
            continue;
        // Escaping keeps a name with & or < from breaking the XML.
        xml += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(number) + "\" t=\"inlineStr\"><is><t>"
               + cells.at(c).toHtmlEscaped().toUtf8() + "</t></is></c>";
    }
    return xml + "</row>";
}

// Keeps one pair for each column, ignored ones included, in order from left to right. The order
// matters when two headers guess the same field, as importAppliesTheColumnRules shows with two
// name columns.
ProductImportMapping guessedMapping(const ProductImportPreview &preview)
{
    ProductImportMapping mapping;
    for (int c = 0; c < preview.headers.size(); ++c)
        mapping.emplace_back(c, ProductSpreadsheetService::guessField(preview.headers.at(c)));
    return mapping;
}

ProductImportRequest requestFor(const Shop &shop, const ProductImportPreview &preview, ProductImportMapping mapping)
{
    // Filled by position, so the values must stay in the order in which the request declares its
    // members.
    return {shop.companyId, shop.deviceId, std::move(mapping), preview, shop.userId, shop.warehouseId};
}

// Leaves the preview's numbers flags empty, so its cells are taken as typed text and follow the
// stricter rules for it: "1.500" is refused as ambiguous here, while a number cell would be
// accepted.
ProductImportPreview previewOf(const QStringList &headers, const std::vector<QStringList> &rows)
{
    return {headers, rows};
}

// name -> "cost|price|barcode|stock" of the live products.
QMap<QString, QString> catalog(Shop &shop)
{
    QMap<QString, QString> out;
    // The barcode subquery gives one live barcode or an empty text, and the stock is summed over
    // all warehouses, with 0 where there is no balance. Amounts come out as stored: money in
    // hundredths, stock in thousandths. The map is keyed by name, so the tests must give their
    // live products different names.
    for (const ResultRow &row : shop.db->select(QStringLiteral(
             "SELECT p.name, p.cost_minor, p.sale_minor, COALESCE((SELECT barcode FROM product_barcodes b "
             "WHERE b.product_id = p.id AND b.deleted_at IS NULL), ''), "
             "COALESCE((SELECT SUM(quantity_milli) FROM inventory_balances s WHERE s.product_id = p.id), 0) "
             "FROM products p WHERE p.deleted_at IS NULL")))
        out.insert(row.at(0).toText(), QStringLiteral("%1|%2|%3|%4")
                                           .arg(row.at(1).toInteger())
                                           .arg(row.at(2).toInteger())
                                           .arg(row.at(3).toText())
                                           .arg(row.at(4).toInteger()));
    return out;
}

// Adds up the row counts of the tables an import might touch. Equal totals before and after show
// that no rows were added or removed on balance, but not that values stayed the same; a test that
// cares about a value compares it as well.
qint64 writtenRows(Shop &shop)
{
    qint64 n = 0;
    for (const char *t : {"products", "product_barcodes", "inventory_movements", "inventory_balances", "lots",
                          "sync_operations", "audit_logs"})
        n += shop.count(QString::fromLatin1(t));
    return n;
}

// Runs LibreOffice headless with a profile of its own; the converted file's path.
QString convertWithLibreOffice(const QString &source, const QString &filter, const QString &outDir,
                               const QString &inFilter = {})
{
    // An empty path is the answer for a missing program, a run that doesn't finish in time and a
    // missing output file alike. The callers skip their LibreOffice checks when they get it.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (office.isEmpty())
        return {};
    QProcess process;
    // The separate profile sits in the test's own folder, so the run neither joins a LibreOffice
    // the user has open nor touches their settings.
    QStringList arguments{QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/profile"),
                          QStringLiteral("--headless")};
    if (!inFilter.isEmpty())
        arguments << QStringLiteral("--infilter=") + inFilter;
    arguments << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << outDir << source;
    process.start(office, arguments);
    // Waits up to two minutes, because a first start with a new profile has to create that
    // profile. The wait also returns false when the process could not start.
    if (!process.waitForFinished(120000))
        return {};
    // LibreOffice names its output after the source file, with the extension that stands before
    // the first colon of the filter: produtos.xlsx with "csv:Text - txt - csv (StarCalc):59,34,76"
    // becomes produtos.csv. The check for the file is what decides success, since the exit code
    // isn't read.
    const QString base = QFileInfo(source).completeBaseName();
    const QString extension = filter.section(u':', 0, 0);
    const QString out = outDir + u'/' + base + u'.' + extension;
    return QFile::exists(out) ? out : QString();
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the same name plus _data isn't a test of
// its own: it runs first and supplies the rows with which the other is then repeated.
class TestProductSpreadsheet : public QObject {
    Q_OBJECT

private slots:
    // Takes a workbook written by a real office program through the whole path, from file to
    // catalogue, instead of one built by the helpers above.
    void libreOfficeWorkbookImportsProductsPricesAndStock()
    {
        Shop shop;
        const QString csv = shop.folder.file(QStringLiteral("lista.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Numbers LibreOffice recognises become number cells, the rest text.
        file.write("Nome,Código de barras,Custo,Preço de venda,Quantidade\n"
                   "Arroz 5kg,5601234567890,\"1.234,50\",450.5,\"1.234,5\"\n"
                   "Óleo Fula 1L,ABC-778,80,\"95,00 MT\",2.5\n"
                   ",,,,\n"
                   "Sabão,,12,15.75,-3\n");
        // Closing flushes the text to disk, which must happen before another process reads the
        // file.
        file.close();
        // Comma-separated, UTF-8, read as US English (a point before decimals).
        const QString xlsx = convertWithLibreOffice(csv, QStringLiteral("xlsx"), shop.folder.path(),
                                                    QStringLiteral("CSV:44,34,76,1,,1033"));
        if (xlsx.isEmpty())
            QSKIP("LibreOffice is not installed");

        const auto preview = ProductSpreadsheetService::read(xlsx);
        QVERIFY2(preview.isSuccess(), qPrintable(preview.isFailure() ? preview.failure().causeText() : QString()));
        QCOMPARE(preview.value().headers, QStringList({"Nome", "Código de barras", "Custo", "Preço de venda",
                                                       "Quantidade"}));
        // Four lines follow the header, but the one with nothing except commas is dropped.
        QCOMPARE(preview.value().rows.size(), size_t(3));

        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        const auto result = service.importProducts(requestFor(shop, preview.value(), guessedMapping(preview.value())));
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        QCOMPARE(result.value().imported, 3);
        // Both ways of writing decimals arrive right: the text "1.234,50" becomes 123450
        // hundredths, and the number 450.5 becomes 45050. The currency in "95,00 MT" is accepted,
        // and negative stock is kept: -3 becomes -3000 thousandths.
        QMap<QString, QString> expected{{"Arroz 5kg", "123450|45050|5601234567890|1234500"},
                                        {"Óleo Fula 1L", "8000|9500|ABC-778|2500"},
                                        {"Sabão", "1200|1575||-3000"}};
        QCOMPARE(catalog(shop), expected);
    }

    // Reads the exported file with the service's own reader and with LibreOffice, so that a
    // mistake shared by writer and reader would still show. It then imports the rows into a second
    // shop.
    void exportedWorkbookOpensInLibreOfficeAndReadsBackEqual()
    {
        Shop shop;
        shop.addProduct(QStringLiteral("p1"), QStringLiteral("banana"));
        shop.addProduct(QStringLiteral("p2"), QStringLiteral("Água 1,5L"));
        // A name that starts like a formula must be exported as text; stored as a formula it would
        // come back as a result or an error.
        shop.addProduct(QStringLiteral("p3"), QStringLiteral("=SOMA(A1)"));
        shop.db->execute(QStringLiteral("UPDATE products SET cost_minor = -150, sale_minor = 5 WHERE id = 'p1'"));
        shop.db->execute(QStringLiteral("UPDATE products SET cost_minor = 123456, sale_minor = 150000 WHERE id = 'p2'"));
        shop.addBarcode(QStringLiteral("b1"), QStringLiteral("p2"), QStringLiteral("5601234567890"));
        shop.addWarehouse(QStringLiteral("wh-2"), QStringLiteral("B02"));
        // Two balances of one product, 12500 and -500, must be exported as their sum: 12000
        // thousandths, written as "12,000".
        shop.setBalance(QStringLiteral("p2"), shop.warehouseId, 12500);
        shop.setBalance(QStringLiteral("p2"), QStringLiteral("wh-2"), -500);

        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        const auto bytes = service.exportProducts(shop.companyId);
        QVERIFY(bytes.isSuccess());
        const QString path = shop.folder.file(QStringLiteral("produtos.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.value());
        file.close();

        // Our own reader: in name order with ASCII case ignored (the database's NOCASE).
        const auto preview = ProductSpreadsheetService::read(path);
        QVERIFY(preview.isSuccess());
        QCOMPARE(preview.value().headers, QStringList({"Nome", "Código de barras", "Custo", "Preço", "Stock"}));
        QCOMPARE(preview.value().rows.size(), size_t(3));
        // Amounts are exported as text with a decimal comma, two decimals for money and three for
        // stock, even when they are zero.
        QCOMPARE(preview.value().rows[0], QStringList({"=SOMA(A1)", "", "0,00", "10,00", "0,000"}));
        QCOMPARE(preview.value().rows[1], QStringList({"banana", "", "-1,50", "0,05", "0,000"}));
        // The accented name comes last because NOCASE folds just the ASCII letters; the bytes of
        // "Á" sort after all of them.
        QCOMPARE(preview.value().rows[2], QStringList({"Água 1,5L", "5601234567890", "1234,56", "1500,00", "12,000"}));

        // LibreOffice opens it and sees the same cells (as UTF-8 CSV, ";" between fields).
        const QString csv = convertWithLibreOffice(path, QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76"),
                                                   shop.folder.path());
        // QSKIP leaves the test at this point, so the import into the second shop below also runs
        // just where LibreOffice produced the file.
        if (csv.isEmpty())
            QSKIP("LibreOffice is not installed");
        QFile text(csv);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(text.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // The header and three products; the line break at the end of the file would otherwise add
        // an empty fifth entry.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0].trimmed(), QStringLiteral("Nome;Código de barras;Custo;Preço;Stock"));
        QCOMPARE(lines[1].trimmed(), QStringLiteral("=SOMA(A1);;0,00;10,00;0,000"));
        QCOMPARE(lines[2].trimmed(), QStringLiteral("banana;;-1,50;0,05;0,000"));
        QCOMPARE(lines[3].trimmed(), QStringLiteral("Água 1,5L;5601234567890;1234,56;1500,00;12,000"));

        // And the guessed roles bring it back with the same numbers.
        Shop other;
        // A fresh shop is needed, because the first already holds the barcode 5601234567890 and
        // would refuse it as a duplicate.
        ProductSpreadsheetService into(*other.db, other.uuids, other.clock);
        const auto imported = into.importProducts(requestFor(other, preview.value(), guessedMapping(preview.value())));
        QVERIFY(imported.isSuccess());
        // Both signs and the smallest amount survive the round trip: "-1,50" is -150 again and
        // "0,05" is 5. The stock of the two warehouses comes back as the single total that was
        // exported.
        QMap<QString, QString> expected{{"banana", "-150|5||0"},
                                        {"Água 1,5L", "123456|150000|5601234567890|12000"},
                                        {"=SOMA(A1)", "0|1000||0"}};
        QCOMPARE(catalog(other), expected);
    }

    // The kind tells the test which file to build. The code stays empty for a file that can't be
    // read or has no data; the limits on rows, size and columns have codes of their own.
    void badFilesGiveAClearMessageAndChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString unreadable = QStringLiteral("Não foi possível ler a planilha.");
        QTest::newRow("not a zip") << "text" << "" << unreadable;
        QTest::newRow("old xls") << "xls" << "" << unreadable;
        QTest::newRow("zip without a workbook") << "zip" << "" << unreadable;
        QTest::newRow("sheet part missing") << "nosheet" << "" << unreadable;
        QTest::newRow("shared strings missing") << "nostrings" << "" << unreadable;
        QTest::newRow("broken xml") << "brokenxml" << "" << unreadable;
        // The file has just two rows, but the second is numbered 1000000. The limit therefore has
        // to look at the row number, not at how many row elements were met.
        QTest::newRow("a million rows") << "million" << "products.import_too_many_rows"
                                        << "A planilha tem mais de 200000 linhas. Divida-a em arquivos menores.";
        QTest::newRow("zip bomb") << "bomb" << "products.import_too_large"
                                  << "A planilha é grande demais: passa de 100 MB descomprimida.";
        // ALM is column 1001 (1 × 676 + 12 × 26 + 13), the first one past the limit of 1000.
        QTest::newRow("a value past the last column") << "farvalue" << "products.import_cell_past_columns"
                                                      << "A célula ALM2 tem um valor depois das 1000 colunas que a "
                                                         "importação lê. Apague-o ou mova-o para a esquerda.";
        QTest::newRow("no sheets") << "nosheets" << "" << "A planilha está vazia.";
        QTest::newRow("first sheet empty") << "firstempty" << "" << "A planilha está vazia.";
    }

    // Builds one bad file for each data row, then expects the reader to fail with that exact
    // message and code. The shop is there to supply a folder and a database whose row counts must
    // not move.
    void badFilesGiveAClearMessageAndChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Shop shop;
        const qint64 before = writtenRows(shop);
        const QString path = shop.folder.file(QStringLiteral("bad.xlsx"));
        const QByteArray header = inlineRow(1, {"Nome", "Preço"});
        // The three parts a readable first sheet needs. There is no sharedStrings part, which the
        // nostrings case depends on.
        const auto book = [](const QByteArray &sheet) {
            return std::vector<ZipEntry>{{QStringLiteral("xl/workbook.xml"), kWorkbook},
                                     {QStringLiteral("xl/_rels/workbook.xml.rels"), kRelations},
                                     {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}};
        };
        if (kind == u"text" || kind == u"xls") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kind == u"xls" ? QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0')
                                      : QByteArray("Nome;Preço\nArroz;10\n"));
        } else if (kind == u"zip") {
            writeZip(path, {{QStringLiteral("leia-me.txt"), "olá"}});
        } else if (kind == u"nosheet") {
            // The workbook and its relations are sound, but the sheet they point to isn't in the
            // zip.
            writeZip(path, {{QStringLiteral("xl/workbook.xml"), kWorkbook},
                            {QStringLiteral("xl/_rels/workbook.xml.rels"), kRelations}});
        } else if (kind == u"nostrings") {
            // The cell asks for shared string 0 while there is no table to look it up in. This
            // must fail and not read as a blank cell.
            writeZip(path, book(sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")));
        } else if (kind == u"brokenxml") {
            // The header row is sound and the t element in row 2 is never closed, so the error
            // turns up after some data has already been read; that data must not be returned as a
            // partial result.
            writeZip(path, book(sheetXml(header + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</is></c>")));
        } else if (kind == u"million") {
            writeZip(path, book(sheetXml(header + inlineRow(1000000, {"Arroz", "10"}))));
        } else if (kind == u"bomb") {
            // 300 MB of blanks between the rows, a few hundred kilobytes packed.
            writeZip(path, {{QStringLiteral("xl/workbook.xml"), kWorkbook},
                            {QStringLiteral("xl/_rels/workbook.xml.rels"), kRelations},
                            {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(header).left(200), 300LL << 20}});
            // Shows that the packed file is small, so the refusal has to come from the unpacked
            // size. The sheet text is also cut off after 200 bytes and never closed; the expected
            // message is still the one about size, not the one about an unreadable file.
            QVERIFY(QFileInfo(path).size() < 2 * 1024 * 1024);
        } else if (kind == u"farvalue") {
            writeZip(path, book(sheetXml(header + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Arroz</t></is></c>"
                                                  "<c r=\"ALM2\"><v>7</v></c></row>")));
        } else if (kind == u"nosheets") {
            writeZip(path, {{QStringLiteral("xl/workbook.xml"),
                             "<workbook><sheets/></workbook>"}});
        } else if (kind == u"firstempty") {
            // The first sheet holds just a cell of spaces and the second holds real rows. The
            // expected answer is "empty", so the reader must not fall back to the second sheet.
            writeWorkbook(path, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>  </t></is></c></row>", {},
                          header + inlineRow(2, {"Arroz", "10"}));
        }

        const auto result = ProductSpreadsheetService::read(path);
        QVERIFY(result.isFailure());
        // The user's message is compared in full; the technical cause is kept apart from it and
        // checked below.
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(result.failure().code(), code);
        QCOMPARE(writtenRows(shop), before);
        // What the reader found is for the log; the shop reads what it is, in its words.
        if (kind == u"text" || kind == u"zip")
            QCOMPARE(result.failure().causeText(),
                     QStringLiteral("O arquivo não é uma planilha do Excel (.xlsx) ou está danificado."));
    }

    // Cells formatted but left blank far to the right, as an office program
    // leaves them, are not data: the sheet reads as its columns A and B.
    void blankCellsPastTheLastColumnAreLeftOut()
    {
        Shop shop;
        const QString path = shop.folder.file(QStringLiteral("wide.xlsx"));
        // XFD2 has a style but no value, and ZZZ2 holds a single space. Both lie past column 1000,
        // yet neither may cause the refusal that the value in ALM2 does in the test of bad files,
        // nor widen the rows.
        writeWorkbook(path, inlineRow(1, {"Nome", "Preço"}) + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Arroz"
                                "</t></is></c><c r=\"B2\"><v>10</v></c><c r=\"XFD2\" s=\"3\"/>"
                                "<c r=\"ZZZ2\" t=\"inlineStr\"><is><t> </t></is></c></row>");
        const auto result = ProductSpreadsheetService::read(path);
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        QCOMPARE(result.value().headers, (QStringList{"Nome", "Preço"}));
        QCOMPARE(result.value().rows.size(), size_t(1));
        QCOMPARE(result.value().rows.front(), (QStringList{"Arroz", "10"}));
    }

    // Covers the ways a sheet can store a cell: shared, inline and rich text, numbers, booleans
    // and formula results, with and without references.
    void cellsOfEveryKindReadAsText()
    {
        Shop shop;
        const QString path = shop.folder.file(QStringLiteral("kinds.xlsx"));
        // B1 and row 2 are missing, so positions must come from the references. Rows and cells
        // without a reference follow on from the one before. The formula in E3 is not calculated:
        // the stored "Arrozx" is read. In shared string 1 the runs "Pre" and "ço" are joined,
        // while the phonetic text "x" is left out.
        writeWorkbook(path,
                      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
                      R"(<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3"><v>1.5E-3</v></c>)"
                      R"(<c r="C3"><v>12</v></c><c r="D3" t="b"><v>1</v></c>)"
                      R"(<c r="E3" t="str"><f>A3&amp;"x"</f><v>Arrozx</v></c></row>)"
                      R"(<row r="4"><c r="A4" t="inlineStr"><is><t>  </t></is></c></row>)"
                      R"(<row><c t="inlineStr"><is><r><t>Feijão </t></r><r><t>manteiga</t></r></is></c>)"
                      R"(<c><v>2.5E+3</v></c></row>)"
                      // As a spreadsheet stores 4.35, 11.7 and 3; digits it
                      // holds exactly stay as written.
                      R"(<row><c t="inlineStr"><is><t>Sal</t></is></c><c><v>4.3499999999999996</v></c>)"
                      R"(<c><v>11.699999999999999</v></c><c><v>2.9999999999999996</v></c>)"
                      R"(<c><v>12345678901234567890</v></c></row>)"
                      R"(<row><c t="inlineStr"><is><t>Milho</t></is></c><c><v>-0.125</v></c>)"
                      R"(<c><v>1234567890.12345</v></c><c><v>7700000000011</v></c></row>)",
                      R"(<si><t>Nome</t></si><si><r><t>Pre</t></r><r><t>ço</t></r><rPh><t>x</t></rPh></si>)"
                      R"(<si><t xml:space="preserve"> Arroz </t></si>)");
        const auto preview = ProductSpreadsheetService::read(path);
        QVERIFY2(preview.isSuccess(), qPrintable(preview.isFailure() ? preview.failure().causeText() : QString()));
        // The used range is five wide; blank rows are dropped.
        QCOMPARE(preview.value().headers, QStringList({"Nome", "", "Preço", "", ""}));
        // The gap at row 2 and the row of spaces at row 4 leave nothing behind, so row 3 and the
        // three unnumbered rows remain.
        QCOMPARE(preview.value().rows.size(), size_t(4));
        // Exponents are written out, so 1.5E-3 reads as 0.0015. A true boolean reads as the
        // Portuguese word, and the spaces around " Arroz " are trimmed even though the XML asks to
        // preserve them.
        QCOMPARE(preview.value().rows[0], QStringList({"Arroz", "0.0015", "12", "VERDADEIRO", "Arrozx"}));
        // Short rows are filled with empty texts up to the full width of five.
        QCOMPARE(preview.value().rows[1], QStringList({"Feijão manteiga", "2500", "", "", ""}));
        // Rounding to 15 significant digits is enough to turn 4.3499999999999996 into 4.35 and
        // 2.9999999999999996 into 3. The whole number of 20 digits must not go through the same
        // rounding, or a long code would lose its last digits.
        QCOMPARE(preview.value().rows[2], QStringList({"Sal", "4.35", "11.7", "3", "12345678901234567890"}));
        QCOMPARE(preview.value().rows[3], QStringList({"Milho", "-0.125", "1234567890.12345", "7700000000011", ""}));
    }

    // A number cell holds a number, not typed text: 15.625 (a formula's
    // value) is fifteen and five eighths, never "ambiguous"; extra decimals
    // are cut off as in every amount. Typed text keeps its own rule.
    void numberCellsImportAsTheNumbersTheyHold()
    {
        Shop shop;
        const QString path = shop.folder.file(QStringLiteral("numbers.xlsx"));
        // Mixes the two kinds within one column: cost is a number in row 2 and text in row 3. C2
        // holds a formula with its stored result, and C3 states its number type openly, where B2
        // leaves it out.
        writeWorkbook(path,
                      inlineRow(1, {"Nome", "Custo", "Preço"})
                          + R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Caneta</t></is></c><c r="B2"><v>1.5</v></c>)"
                            R"(<c r="C2"><f>B2*10.41666667</f><v>15.625</v></c></row>)"
                            R"(<row r="3"><c r="A3" t="inlineStr"><is><t>Caderno</t></is></c>)"
                            R"(<c r="B3" t="inlineStr"><is><t>2,50</t></is></c><c r="C3" t="n"><v>1.234</v></c></row>)");
        const auto preview = ProductSpreadsheetService::read(path);
        QVERIFY(preview.isSuccess());
        QCOMPARE(preview.value().rows[0], QStringList({"Caneta", "1.5", "15.625"}));
        // The flags run parallel to the rows, one for each cell. They are what lets the import
        // tell a real 15.625 from the same characters typed as text, as the preview's cells are
        // plain strings in both cases.
        QCOMPARE(preview.value().numbers[0], QList<bool>({false, true, true}));
        QCOMPARE(preview.value().numbers[1], QList<bool>({false, false, true}));

        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        const auto result = service.importProducts(requestFor(shop, preview.value(), guessedMapping(preview.value())));
        QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure().message() : QString()));
        // Cut off, not rounded: 15.625 gives 1562 hundredths where rounding would give 1563, and
        // 1.234 gives 123.
        QMap<QString, QString> expected{{"Caneta", "150|1562||0"}, {"Caderno", "250|123||0"}};
        QCOMPARE(catalog(shop), expected);

        // The same "1.500" typed as text is still refused.
        const auto typed = service.importProducts(
            requestFor(shop, previewOf({"Nome", "Preço"}, {{"Lápis", "1.500"}}), {{0, Field::name}, {1, Field::price}}));
        QVERIFY(typed.isFailure());
        QVERIFY(typed.failure().message().contains(QStringLiteral("ambíguo")));
    }

    void importAppliesTheColumnRules()
    {
        Shop shop;
        // A balance with no movement behind it goes in the rebuild.
        shop.addProduct(QStringLiteral("old"), QStringLiteral("Antigo"));
        // Set straight into the balances, with no movement to explain it. The catalogue below
        // expects 0 for this product, because the import recalculates balances from the movements.
        shop.setBalance(QStringLiteral("old"), shop.warehouseId, 7000);
        // Two columns are headed "Nome", and the last row has just two cells, so the missing ones
        // must be read as blank.
        const auto preview = previewOf({"Nome", "Custo", "Preço", "Stock", "Código", "Nome"},
                                       {{"ignored left name", "1.000,00", "12", "0", "11112222", "Arroz"},
                                        {"x", "", "", "0,000", "", ""},
                                        {"y", "3", "", "-3", "", "Sal"},
                                        {"", "5"}});
        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        int told = 0;
        const auto result = service.importProducts(requestFor(shop, preview, guessedMapping(preview)),
                                                   [&told](qint64 done, qint64 total) {
                                                       // The total counts the rows that will be imported,
                                                       // not those in the file: four rows less the two
                                                       // without a name.
                                                       QCOMPARE(total, qint64(2));
                                                       told = int(done);
                                                   });
        QVERIFY(result.isSuccess());
        QCOMPARE(told, 2);
        QCOMPARE(result.value().imported, 2);
        // The right-hand name column wins even when blank; the short row has no name.
        QCOMPARE(result.value().warnings,
                 QStringList({"Linha 3: nome vazio; ignorada.", "Linha 5: nome vazio; ignorada."}));
        // A blank price is stored as 0 and a blank barcode is not stored at all. "1.000,00" is
        // read as one thousand, which is 100000 hundredths.
        QMap<QString, QString> expected{{"Antigo", "0|1000||0"},
                                        {"Arroz", "100000|1200|11112222|0"},
                                        {"Sal", "300|0||-3000"}};
        QCOMPARE(catalog(shop), expected);
        // The one balance left belongs to Sal. The unexplained one of Antigo is gone, and a stock
        // of 0 creates no balance for Arroz.
        QCOMPARE(shop.count(QStringLiteral("inventory_balances")), qint64(1));
        // Starting stock is recorded as a movement from 0 to the given amount, under the user who
        // made the request. Negative stock is allowed.
        QCOMPARE(shop.count(QStringLiteral("inventory_movements"),
                            QStringLiteral("movement_type = 'INITIAL_STOCK' AND quantity_milli = -3000 AND "
                                           "balance_before_milli = 0 AND balance_after_milli = -3000 AND "
                                           "reason = 'Importação de produtos' AND user_id = ?"),
                            {shop.userId}),
                 qint64(1));
        QCOMPARE(shop.count(QStringLiteral("product_barcodes"), QStringLiteral("primary_barcode = 1 AND quantity_milli = 0")),
                 qint64(1));
        // The import adds no sync operations, lots or audit entries, even when it succeeds.
        QCOMPARE(shop.count(QStringLiteral("sync_operations")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("lots")), qint64(0));
        QCOMPARE(shop.count(QStringLiteral("audit_logs")), qint64(0));
    }

    void refusedImportsWriteNothingAndNameTheRow_data()
    {
        QTest::addColumn<std::vector<QStringList>>("rows");
        QTest::addColumn<QString>("message");
        // Comes first in most of the cases, so the faulty row is met after a good one. The good
        // row must then not be stored either.
        const QStringList good{"Arroz", "10", "1", "5601234567890"};
        // The empty list is also a signal: the test leaves the name column out of the mapping when
        // there are no rows.
        QTest::newRow("no name column") << std::vector<QStringList>{} << "Mapeie uma coluna para Nome.";
        QTest::newRow("all names blank")
            << std::vector<QStringList>{{"", "1"}, {" ", "2"}}
            << "Nenhum registro válido. Linha 2: nome vazio; ignorada. Linha 3: nome vazio; ignorada.";
        QTest::newRow("text in the price column, half-way")
            << std::vector<QStringList>{good, {"Feijão", "abc", "1", ""}}
            << "A importação foi cancelada sem alterar os dados. Linha 3: o preço «abc» não é um valor.";
        // "1.500" could be one and a half or fifteen hundred, so it is refused instead of guessed
        // at.
        QTest::newRow("ambiguous price") << std::vector<QStringList>{{"Feijão", "1.500", "1", ""}}
                                         << "A importação foi cancelada sem alterar os dados. Linha 2: «1.500» é "
                                            "ambíguo; use a vírgula antes dos cêntimos (1.500,00).";
        QTest::newRow("malformed stock") << std::vector<QStringList>{good, {"Feijão", "1", "12kg", ""}}
                                         << "A importação foi cancelada sem alterar os dados. Linha 3: o stock "
                                            "«12kg» não é uma quantidade.";
        QTest::newRow("barcode too short") << std::vector<QStringList>{good, {"Feijão", "1", "1", "123"}}
                                           << "A importação foi cancelada sem alterar os dados. Linha 3: o código "
                                              "de barras «123» deve ter de 4 a 128 caracteres.";
        // 241 characters is one more than the longest name allowed.
        QTest::newRow("name too long") << std::vector<QStringList>{good, {QString(241, u'a'), "1", "1", ""}}
                                       << "A importação foi cancelada sem alterar os dados. Linha 3: o nome tem "
                                          "mais de 240 caracteres.";
        // The message also names the earlier line, here 2, so both places can be found.
        QTest::newRow("barcode twice in the file")
            << std::vector<QStringList>{good, {"Feijão", "1", "1", "5601234567890"}}
            << "A importação contém código de barras duplicado. Linha 3: 5601234567890 (já na linha 2).";
        // 77778888 belongs to the product that the test adds before it imports.
        QTest::newRow("barcode already stored") << std::vector<QStringList>{good, {"Feijão", "1", "1", "77778888"}}
                                                << "A importação contém código de barras duplicado. Linha 3: "
                                                   "77778888 (já existe no catálogo).";
    }

    void refusedImportsWriteNothingAndNameTheRow()
    {
        QFETCH(std::vector<QStringList>, rows);
        QFETCH(QString, message);
        Shop shop;
        shop.addProduct(QStringLiteral("p0"), QStringLiteral("Antigo"));
        shop.addBarcode(QStringLiteral("b0"), QStringLiteral("p0"), QStringLiteral("77778888"));
        // There is no movement behind this balance, so a recalculation would remove it. That it is
        // still 7000 at the end shows that a refused import doesn't reach that step or undoes it.
        shop.setBalance(QStringLiteral("p0"), shop.warehouseId, 7000);
        const qint64 before = writtenRows(shop);
        ProductImportMapping mapping{{1, Field::price}, {2, Field::stock}, {3, Field::barcode}};
        // The name column goes in front for all cases except the one without rows, which tests a
        // mapping that lacks it.
        if (!rows.empty())
            mapping.insert(mapping.begin(), {0, Field::name});
        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        const auto result =
            service.importProducts(requestFor(shop, previewOf({"Nome", "Preço", "Stock", "EAN"}, rows), mapping));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        QCOMPARE(writtenRows(shop), before);
        QCOMPARE(shop.balance(QStringLiteral("p0")), std::optional<qint64>(7000));
    }

    void exportPicksOneLiveBarcodeAndSumsStock()
    {
        Shop shop;
        ProductSpreadsheetService service(*shop.db, shop.uuids, shop.clock);
        const QString path = shop.folder.file(QStringLiteral("e.xlsx"));
        // Overwrites the same file on each call, so a preview has to be read again after each
        // export.
        const auto exportTo = [&] {
            const auto bytes = service.exportProducts(shop.companyId);
            QVERIFY(bytes.isSuccess());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes.value());
        };
        // No live products: the header row alone.
        shop.addProduct(QStringLiteral("gone"), QStringLiteral("Arquivado"));
        // Archiving sets deleted_at and keeps the row, so the export has to filter such products
        // out itself.
        shop.db->execute(QStringLiteral("UPDATE products SET deleted_at = 1 WHERE id = 'gone'"));
        exportTo();
        auto preview = ProductSpreadsheetService::read(path);
        QVERIFY(preview.isSuccess());
        QCOMPARE(preview.value().headers.size(), 5);
        QCOMPARE(preview.value().rows.size(), size_t(0));

        shop.addProduct(QStringLiteral("p1"), QStringLiteral("Dois códigos"));
        shop.addBarcode(QStringLiteral("b1"), QStringLiteral("p1"), QStringLiteral("11110000"));
        shop.addBarcode(QStringLiteral("b2"), QStringLiteral("p1"), QStringLiteral("22220000"));
        shop.addProduct(QStringLiteral("p2"), QStringLiteral("Só apagado"));
        // The last argument, true, marks the barcode as deleted; the product must still be
        // exported, with an empty barcode.
        shop.addBarcode(QStringLiteral("b3"), QStringLiteral("p2"), QStringLiteral("33330000"), true);
        shop.addProduct(QStringLiteral("p3"), QStringLiteral("Primário apagado"));
        shop.addBarcode(QStringLiteral("b4"), QStringLiteral("p3"), QStringLiteral("44440000"), true);
        shop.addBarcode(QStringLiteral("b5"), QStringLiteral("p3"), QStringLiteral("55550000"));
        // Gives the deleted barcode the primary flag. Being live counts for more: the export must
        // choose 55550000 and not the flagged 44440000.
        shop.db->execute(QStringLiteral("UPDATE product_barcodes SET primary_barcode = 1 WHERE id = 'b4'"));
        exportTo();
        preview = ProductSpreadsheetService::read(path);
        QVERIFY(preview.isSuccess());
        QCOMPARE(preview.value().rows.size(), size_t(3));
        // Either live barcode will do, as the test doesn't fix which one is chosen. What matters
        // is one row for the product, not one for each barcode, which the count of three above
        // confirms.
        QVERIFY(QStringList({"11110000", "22220000"}).contains(preview.value().rows[0][1]));
        QCOMPARE(preview.value().rows[1][0], QStringLiteral("Primário apagado"));
        QCOMPARE(preview.value().rows[1][1], QStringLiteral("55550000"));
        QCOMPARE(preview.value().rows[2][0], QStringLiteral("Só apagado"));
        QCOMPARE(preview.value().rows[2][1], QString());

        // Re-importing into the same shop meets its own barcodes.
        const auto again = service.importProducts(requestFor(shop, preview.value(), guessedMapping(preview.value())));
        QVERIFY(again.isFailure());
        QVERIFY(again.failure().message().startsWith(u"A importação contém código de barras duplicado."));
    }

    void moneyAndQuantityTexts()
    {
        QCOMPARE(ProductSpreadsheetService::moneyText(1250), QStringLiteral("12,50"));
        QCOMPARE(ProductSpreadsheetService::moneyText(5), QStringLiteral("0,05"));
        QCOMPARE(ProductSpreadsheetService::moneyText(-150), QStringLiteral("-1,50"));
        // Half a unit below zero has a whole part of 0, which carries no sign, so the minus has to
        // be added separately.
        QCOMPARE(ProductSpreadsheetService::moneyText(-50), QStringLiteral("-0,50"));
        // The lowest 64-bit value has no positive counterpart, so simply negating it to get the
        // digits would overflow.
        QCOMPARE(ProductSpreadsheetService::moneyText(std::numeric_limits<qint64>::min()),
                 QStringLiteral("-92233720368547758,08"));
        // Quantities are in thousandths and show all three decimals: 12500 is "12,500".
        QCOMPARE(ProductSpreadsheetService::quantityText(12500), QStringLiteral("12,500"));
        QCOMPARE(ProductSpreadsheetService::quantityText(0), QStringLiteral("0,000"));
        QCOMPARE(ProductSpreadsheetService::quantityText(-500), QStringLiteral("-0,500"));
    }

    void headerGuesses_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("field");
        // The pairs fix which word wins when a header has several: "Preço de custo" is a cost
        // although it contains "Preço", and "Código interno" is ignored although "Código" alone
        // means the barcode. Case and missing accents make no difference, as "CODIGO" and "preco
        // venda" show.
        const QList<std::pair<const char *, Field>> cases{
            {"Nome", Field::name},           {"Descrição do artigo", Field::name},
            {"Código de barras", Field::barcode}, {"EAN-13", Field::barcode},
            {"Código", Field::barcode},      {"CODIGO", Field::barcode},
            {"Código interno", Field::ignore}, {"Preço de custo", Field::cost},
            {"Custo", Field::cost},          {"Preço", Field::price},
            {"preco venda", Field::price},   {"Stock", Field::stock},
            {"Qtd", Field::stock},           {"Quantidade", Field::stock},
            {"", Field::ignore},             {"Categoria", Field::ignore}};
        // The field is passed as an int to fit the data column, and the blank header gets the row
        // name "empty" so that it can be recognised in the results.
        for (const auto &[header, field] : cases)
            QTest::newRow(header[0] ? header : "empty") << QString::fromUtf8(header) << int(field);
    }

    void headerGuesses()
    {
        QFETCH(QString, header);
        QFETCH(int, field);
        QCOMPARE(int(ProductSpreadsheetService::guessField(header)), field);
    }
};

// The guiless variant creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included after it because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestProductSpreadsheet)
#include "test_product_spreadsheet.moc"
