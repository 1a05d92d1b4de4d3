// What a user waits for in the window, from the input event to the end of
// the first frame drawn with the answer (QQuickWindow::frameSwapped after the
// page's model has it), on the demonstration shop and on a big shop, step by
// step, in one run:
//
// - sign-in: Return in the PIN field to the overview drawn with every figure,
//   right after the program's start (the big shop's file is still being
//   checked) and again once the start's work is done;
// - the overview: a tap on each period to its figures and rankings drawn;
// - Finance: a tap on each period to its figures drawn;
// - the reports page: 1, 7 and 30 days (its chips) and 365 (the range
//   picker's answer) to the first rows drawn;
// - the sales list and the products page opened to their first rows drawn,
//   and a product search typed to its answer drawn (the page waits 250 ms
//   after the last key before it asks).
//
// The big shop (100k products, 1M sales of about 3 lines over three years,
// bench/support/big_shop.h) is made once under $KORVANE_BIG_SHOP_DIR
// (/tmp/korvane-big-shop when unset; about 3 GB) and kept there; a later run
// tops it up to now. Needs a display: run under xvfb-run -a. The machine's
// load is printed with the figures: compare runs made at the same load.
// KORVANE_BENCH_STEPS=dashboard,finance limits the run to those steps.

#include "app/bootstrap/background_services.h"
#include "app/provider_container.h"
#include "core/controls/startup_work.h"
#include "core/database/app_database.h"
#include "core/database/database_location.h"
#include "core/security/services/biometric_owner.h"
#include "core/security/services/session_state.h"
#include "core/shop/shop_context.h"
#include "core/utils/clock.h"
#include "core/utils/uuid.h"
#include "features/alerts/domain/alert_service.h"
#include "features/dashboard/presentation/dashboard_page_model.h"
#include "features/finance/presentation/finance_page_model.h"
#include "features/onboarding/domain/demo_data_seeder.h"
#include "features/onboarding/domain/setup_company.h"
#include "features/products/presentation/products_page_model.h"
#include "features/reports/presentation/reports_page_model.h"
#include "features/sales/presentation/sales_page_model.h"
#include "support/big_shop.h"
#include "support/frame_drawn.h"
#include "support/medians.h"
#include "ui/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// The program's background work that touches the file: the alert refresh
// after the start (Drive, backups and updates stay off).
class BenchBackground : public BackgroundServices {
public:
    void refreshAlerts(AppDatabase &db, const QString &companyId, const QString &deviceId) override
    {
        db.run([companyId, deviceId](AppDatabase &d) {
            try {
                AlertService(d, Clock::system(), UuidGenerator::instance()).refresh(companyId, deviceId);
            } catch (const std::exception &e) {
                std::printf("alert refresh failed: %s\n", e.what());
            }
        });
    }
};

struct Shop {
    const char *name;
    QString folder; // LOCALAPPDATA: the file is folder/Korvane/Data/stock_manager.sqlite
    QString file() const { return folder + QStringLiteral("/Korvane/Data/stock_manager.sqlite"); }
};

QTemporaryDir &demoFolder()
{
    static QTemporaryDir dir;
    return dir;
}

Shop &demoShop()
{
    static Shop shop = [] {
        Shop s{"demo", demoFolder().path()};
        QDir().mkpath(QFileInfo(s.file()).absolutePath());
        auto db = AppDatabase::openFile(s.file());
        const Result<QString> made = SetupCompany(*db, UuidGenerator::instance(), Clock::system()).call(QStringLiteral("Ana Gomes"), QStringLiteral("MZN"),
                                                            bench::benchPin(), QStringLiteral("Mercearia Tembe"),
                                                            QStringLiteral("ana"));
        if (!made.isSuccess())
            throw std::runtime_error("the demonstration shop could not be set up");
        DemoDataSeeder(*db, UuidGenerator::instance(), Clock::system()).seed(requireCompany(*db));
        return s;
    }();
    return shop;
}

Shop &bigShop()
{
    static Shop shop = [] {
        const char *given = std::getenv("KORVANE_BIG_SHOP_DIR");
        Shop s{"big", QString::fromLocal8Bit(given && *given ? given : "/tmp/korvane-big-shop")};
        QDir().mkpath(QFileInfo(s.file()).absolutePath());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (!QFile::exists(s.file()))
            bench::buildBigShop(s.file(), now);
        else
            bench::topUpBigShop(s.file(), now);
        return s;
    }();
    return shop;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The program as it runs on a shop: its own open of the file, the start's
// work and the window, opening on the sign-in card.
struct Program {
    std::shared_ptr<AppDatabase> db;
    std::unique_ptr<test::AppHarness> app;
    const Shop *shop = nullptr;
};
Program program;

void stopProgram()
{
    program.app.reset();
    program.db.reset();
    program.shop = nullptr;
}

test::AppHarness &startProgram(const Shop &shop)
{
    stopProgram();
    {
        // As a shop's computer keeps it: the administrator signed in last,
        // and the card opens on her.
        auto db = AppDatabase::openFile(shop.file());
        const User ana = *db->selectRow(db->users(), QStringLiteral("WHERE username = 'ana'"));
        setCurrentSessionUser(*db, ana, Clock::system());
        rememberPinSignIn(*db, ana.id, Clock::system().nowUtc());
    }
    DatabaseLocation where;
    const QString folder = shop.folder;
    where.environment = [folder](const char *name) {
        return QByteArray(name) == "LOCALAPPDATA" ? folder : QString();
    };
    where.applicationSupportDirectory = folder;
    where.documentsDirectory = folder + QStringLiteral("/Documents");
    program.db = AppDatabase::open(where);
    program.app = std::make_unique<test::AppHarness>(program.db, std::make_shared<BenchBackground>());
    program.app->resize(1280, 800);
    program.shop = &shop;
    return *program.app;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 120000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QQuickItem *item(test::AppHarness &app, const QString &name)
{
    QQuickItem *found = nullptr;
    waitFor([&] { return (found = app.find(name)) != nullptr && found->isVisible(); }, 30000);
    return found;
}

// A plain press and release in the middle of the item, as a mouse makes them.
void press(test::AppHarness &app, QQuickItem *target)
{
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, at);
}

template <typename Model>
Model *pageModel(test::AppHarness &app, const char *page)
{
    QQuickItem *current = app.currentPage();
    if (!current || current->objectName() != QLatin1String(page))
        return nullptr;
    return current->findChild<Model *>();
}

// Every figure of the overview has arrived: the cards, the chart and both rankings.
bool overviewDrawn(test::AppHarness &app)
{
    auto *page = pageModel<DashboardPageModel>(app, "DashboardPage");
    if (!page || !page->ready() || !page->chartReady() || !page->rankingsReady())
        return false;
    StreamListModel *metrics = page->metrics();
    const int arrived = metrics->roleNames().key("arrived");
    for (int row = 0; row < metrics->rowCount(); ++row) {
        if (!metrics->data(metrics->index(row, 0), arrived).toBool())
            return false;
    }
    return true;
}

// The times of each step by shop, in the order the steps ran.
std::vector<std::string> stepOrder;
std::map<std::string, std::map<std::string, std::vector<double>>> times;
std::map<std::string, std::vector<double>> loads;

void record(const Shop &shop, const std::string &step, double ms, benchmark::State &state)
{
    if (std::find(stepOrder.begin(), stepOrder.end(), step) == stepOrder.end())
        stepOrder.push_back(step);
    times[step][shop.name].push_back(ms);
    loads[shop.name].push_back(loadAverage());
    state.SetIterationTime(ms / 1000);
}

bool failed(benchmark::State &state, double ms, const char *what)
{
    if (ms >= 0)
        return false;
    state.SkipWithError(what);
    return true;
}

bool signInCardShown(test::AppHarness &app)
{
    QQuickItem *pin = app.find(QStringLiteral("pinField"));
    return pin && pin->isVisible() && app.currentPage() && app.currentPage()->objectName() == u"StartupPage";
}

// Types the PIN in the card's field; the Return is the trigger.
void typePin(test::AppHarness &app)
{
    QQuickItem *pin = item(app, QStringLiteral("pinField"));
    press(app, pin);
    test::typeText(app.window(), bench::benchPin());
}

void signIn(benchmark::State &state, Shop &shop, bool startWorkDone)
{
    for (auto _ : state) {
        test::AppHarness *app = program.app.get();
        if (!startWorkDone || program.shop != &shop) {
            app = &startProgram(shop);
        } else {
            app->container().signOut();
        }
        if (!waitFor([&] { return signInCardShown(*app); })) {
            state.SkipWithError("no sign-in card");
            return;
        }
        if (startWorkDone) {
            StartupWork *work = app->container().startupWork();
            waitFor([&] { return !work->checking() && !work->indexing(); });
            // What the start posted behind the check has run too.
            program.db->waitForIdle();
        }
        typePin(*app);
        const double ms = bench::drawnAfter(*app->window(), [&] { QTest::keyClick(app->window(), Qt::Key_Return); },
                                     [&] { return overviewDrawn(*app); });
        if (failed(state, ms, "the overview was not drawn after the sign-in"))
            return;
        record(shop, startWorkDone ? "sign-in, the start's work done" : "sign-in, right after the start", ms, state);
    }
}

// A program signed in on the shop, its start's work done.
test::AppHarness *signedIn(benchmark::State &state, Shop &shop)
{
    if (program.shop != &shop || !program.app) {
        test::AppHarness &app = startProgram(shop);
        if (!waitFor([&] { return signInCardShown(app); })) {
            state.SkipWithError("no sign-in card");
            return nullptr;
        }
        typePin(app);
        QTest::keyClick(app.window(), Qt::Key_Return);
        if (!waitFor([&] { return overviewDrawn(app); })) {
            state.SkipWithError("no overview after the sign-in");
            return nullptr;
        }
    }
    StartupWork *work = program.app->container().startupWork();
    waitFor([&] { return !work->checking() && !work->indexing(); });
    program.db->waitForIdle();
    return program.app.get();
}

bool openPage(test::AppHarness &app, const QString &route, const QString &page)
{
    if (app.currentPage() && app.currentPage()->objectName() == page)
        return true;
    app.container().router()->go(route);
    return app.waitForPage(page, 120000);
}

const char *const kPeriods[] = {"Hoje", "Semana", "Mês", "Trimestre", "Semestre", "Ano"};

void dashboardPeriod(benchmark::State &state, Shop &shop, int period)
{
    test::AppHarness *app = signedIn(state, shop);
    if (!app || !openPage(*app, QStringLiteral("/dashboard"), QStringLiteral("DashboardPage")))
        return;
    const auto tap = [&](int p) {
        return bench::drawnAfter(*app->window(), [&] { press(*app, item(*app, QStringLiteral("dashboardPeriod_%1").arg(p))); },
                          [&] { return overviewDrawn(*app); });
    };
    for (auto _ : state) {
        // From the period before it, as a user taps along.
        if (failed(state, tap(period == 0 ? 5 : period - 1), "the overview was not drawn"))
            return;
        const double ms = tap(period);
        if (failed(state, ms, "the overview was not drawn"))
            return;
        record(shop, std::string("overview: ") + kPeriods[period], ms, state);
    }
}

const char *const kFinancePeriods[] = {"Hoje", "7 dias", "Este mês", "Este ano"};

void financePeriod(benchmark::State &state, Shop &shop, int period)
{
    test::AppHarness *app = signedIn(state, shop);
    if (!app || !openPage(*app, QStringLiteral("/finance"), QStringLiteral("FinancePage")))
        return;
    auto *vm = pageModel<FinancePageModel>(*app, "FinancePage");
    if (!vm) {
        state.SkipWithError("no finance page");
        return;
    }
    const auto tap = [&](int p) {
        if (vm->period() == p)
            return 0.0;
        // The answer for the period tapped: the page's next figures after it.
        int answers = 0;
        QObject context;
        QObject::connect(vm, &FinancePageModel::loaded, &context, [&] {
            // Not the mark of what is shown as stale: an answer.
            if (!vm->property("stale").toBool())
                ++answers;
        });
        QQuickItem *segment = app->find(QStringLiteral("segment:") + kFinancePeriods[p]);
        if (!segment)
            return -1.0;
        return bench::drawnAfter(*app->window(), [&] { press(*app, segment); },
                          [&] { return vm->period() == p && answers > 0 && !vm->loading(); });
    };
    for (auto _ : state) {
        if (failed(state, tap(period == 0 ? 3 : period - 1), "the finance page was not drawn"))
            return;
        const double ms = tap(period);
        if (failed(state, ms, "the finance page was not drawn"))
            return;
        record(shop, std::string("finance: ") + kFinancePeriods[period], ms, state);
    }
}

void reportDays(benchmark::State &state, Shop &shop, int days)
{
    test::AppHarness *app = signedIn(state, shop);
    if (!app || !openPage(*app, QStringLiteral("/reports"), QStringLiteral("ReportsPage")))
        return;
    auto *vm = pageModel<ReportsPageModel>(*app, "ReportsPage");
    if (!vm || !waitFor([&] { return vm->hasData() && !vm->reloading(); })) {
        state.SkipWithError("no reports page");
        return;
    }
    const auto choose = [&](int d) {
        return bench::drawnAfter(
            *app->window(),
            [&] {
                if (d == 365) // the range picker's answer
                    vm->chooseRange(vm->today().addDays(-364), vm->today());
                else
                    press(*app, item(*app, QStringLiteral("reportsChip_%1").arg(d)));
            },
            [&] { return !vm->reloading() && vm->hasData() && vm->startDate() == vm->today().addDays(1 - d); });
    };
    for (auto _ : state) {
        if (failed(state, choose(days == 1 ? 7 : 1), "the report was not drawn"))
            return;
        const double ms = choose(days);
        if (failed(state, ms, "the report was not drawn"))
            return;
        record(shop, "reports: " + std::to_string(days) + (days == 1 ? " day" : " days"), ms, state);
    }
}

void listOpened(benchmark::State &state, Shop &shop, const char *route, const char *pageName)
{
    test::AppHarness *app = signedIn(state, shop);
    if (!app)
        return;
    const auto rowsIn = [&]() -> bool {
        if (QLatin1String(pageName) == QLatin1String("SalesPage")) {
            auto *vm = pageModel<SalesPageModel>(*app, "SalesPage");
            return vm && !vm->sales()->loading() && vm->sales()->count() > 0;
        }
        auto *vm = pageModel<ProductsPageModel>(*app, "ProductsPage");
        return vm && vm->state() == ProductsPageModel::Ready && !vm->products()->loading()
               && vm->products()->count() > 0;
    };
    for (auto _ : state) {
        if (!openPage(*app, QStringLiteral("/dashboard"), QStringLiteral("DashboardPage"))) {
            state.SkipWithError("no overview");
            return;
        }
        waitFor([&] { return overviewDrawn(*app); });
        program.db->waitForIdle();
        const double ms = bench::drawnAfter(*app->window(), [&] { app->container().router()->go(QLatin1String(route)); },
                                     rowsIn);
        if (failed(state, ms, "the list was not drawn"))
            return;
        record(shop, std::string(pageName == QLatin1String("SalesPage") ? "sales list opened" : "products page opened"),
               ms, state);
    }
}

void productSearch(benchmark::State &state, Shop &shop)
{
    test::AppHarness *app = signedIn(state, shop);
    if (!app || !openPage(*app, QStringLiteral("/products"), QStringLiteral("ProductsPage")))
        return;
    auto *vm = pageModel<ProductsPageModel>(*app, "ProductsPage");
    QQuickItem *search = item(*app, QStringLiteral("productsSearch"));
    auto *input = search ? search->property("input").value<QQuickItem *>() : nullptr;
    if (!vm || !input || !waitFor([&] { return vm->state() == ProductsPageModel::Ready; })) {
        state.SkipWithError("no products page");
        return;
    }
    const QString words[] = {QStringLiteral("arroz"), QStringLiteral("leite")};
    int turn = 0;
    for (auto _ : state) {
        const QString word = words[turn++ % 2];
        press(*app, input);
        QTest::keyClick(app->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app->window(), Qt::Key_Backspace);
        waitFor([&] { return vm->searchText().isEmpty() && !vm->products()->loading(); });
        test::typeText(app->window(), word.chopped(1));
        int updates = 0;
        bool asked = false;
        QObject context;
        QObject::connect(vm, &ProductsPageModel::queryChanged, &context, [&] { asked = vm->searchText() == word; });
        QObject::connect(vm->products(), &StreamListModel::updated, &context, [&] {
            if (asked)
                ++updates;
        });
        const double ms = bench::drawnAfter(*app->window(), [&] { test::typeText(app->window(), word.right(1)); },
                                     [&] { return asked && updates > 0 && !vm->products()->loading(); });
        if (failed(state, ms, "the search was not drawn"))
            return;
        record(shop, "product search typed", ms, state);
    }
}

struct Step {
    std::string name;
    std::string group;
    int iterations;
    std::function<void(benchmark::State &, Shop &)> run;
};

std::vector<Step> steps()
{
    std::vector<Step> all;
    all.push_back({"SignInAfterStart", "signin", 5, [](benchmark::State &s, Shop &shop) { signIn(s, shop, false); }});
    all.push_back({"SignInStartDone", "signin", 5, [](benchmark::State &s, Shop &shop) { signIn(s, shop, true); }});
    for (int p = 0; p < 6; ++p)
        all.push_back({"Overview/" + std::to_string(p), "dashboard", 7,
                       [p](benchmark::State &s, Shop &shop) { dashboardPeriod(s, shop, p); }});
    for (int p = 0; p < 4; ++p)
        all.push_back({"Finance/" + std::to_string(p), "finance", 7,
                       [p](benchmark::State &s, Shop &shop) { financePeriod(s, shop, p); }});
    for (int d : {1, 7, 30, 365})
        all.push_back({"Reports/" + std::to_string(d), "reports", 5,
                       [d](benchmark::State &s, Shop &shop) { reportDays(s, shop, d); }});
    all.push_back({"SalesList", "lists", 5,
                   [](benchmark::State &s, Shop &shop) { listOpened(s, shop, "/sales", "SalesPage"); }});
    all.push_back({"ProductsPage", "lists", 5,
                   [](benchmark::State &s, Shop &shop) { listOpened(s, shop, "/products", "ProductsPage"); }});
    all.push_back({"ProductSearch", "lists", 6, [](benchmark::State &s, Shop &shop) { productSearch(s, shop); }});
    return all;
}

bool wanted(const std::string &group)
{
    const char *given = std::getenv("KORVANE_BENCH_STEPS");
    if (!given || !*given)
        return true;
    for (const QString &part : QString::fromLocal8Bit(given).split(QLatin1Char(',')))
        if (part.trimmed().toStdString() == group)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::printf("needs a display: run under xvfb-run -a\n");
        return 1;
    }
    test::initUiTestEnvironment();
    // Both files before any timing.
    demoShop();
    bigShop();
    for (Shop *shop : {&demoShop(), &bigShop()}) {
        for (const Step &step : steps()) {
            if (!wanted(step.group))
                continue;
            benchmark::RegisterBenchmark((std::string("BM_") + shop->name + "/" + step.name).c_str(),
                                         [step, shop](benchmark::State &state) { step.run(state, *shop); })
                ->Iterations(step.iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        // The next shop starts its own program.
        benchmark::RegisterBenchmark((std::string("BM_") + shop->name + "/Stop").c_str(), [](benchmark::State &state) {
            for (auto _ : state)
                stopProgram();
        })->Iterations(1);
    }
    bench::MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    stopProgram();

    const auto medianOf = [](const std::vector<double> &v) { return bench::median(v); };
    std::printf("\nload average while measuring: demo %.1f-%.1f, big %.1f-%.1f\n",
                loads["demo"].empty() ? 0 : *std::min_element(loads["demo"].begin(), loads["demo"].end()),
                loads["demo"].empty() ? 0 : *std::max_element(loads["demo"].begin(), loads["demo"].end()),
                loads["big"].empty() ? 0 : *std::min_element(loads["big"].begin(), loads["big"].end()),
                loads["big"].empty() ? 0 : *std::max_element(loads["big"].begin(), loads["big"].end()));
    std::printf("%-38s %22s %28s %7s\n", "step (median, min-max, ms)", "demonstration shop", "big shop", "ratio");
    for (const std::string &step : stepOrder) {
        const auto &demo = times[step]["demo"];
        const auto &big = times[step]["big"];
        const auto range = [&](const std::vector<double> &v) {
            if (v.empty())
                return std::string("-");
            char text[64];
            std::snprintf(text, sizeof text, "%7.0f (%.0f-%.0f)", medianOf(v), *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        const double ratio = !demo.empty() && !big.empty() ? medianOf(big) / medianOf(demo) : 0;
        std::printf("%-38s %22s %28s %6.2fx\n", step.c_str(), range(demo).c_str(), range(big).c_str(), ratio);
    }
    benchmark::Shutdown();
    return 0;
}
