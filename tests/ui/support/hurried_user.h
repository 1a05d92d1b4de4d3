#pragma once

// A user in a hurry: actions picked at random from a list, each 0 to 50 ms
// after the one before, in an order a seed decides, so a failing storm can be
// run again as it was.
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace korvane::test {

class AppHarness;

class HurriedUser {
public:
    // Does the action if it can be done now; false when it cannot (nothing
    // in sight to tap), and another is picked.
    using Action = std::function<bool()>;

    // KORVANE_STORM_SEED, when set, replaces seed: a storm that failed runs
    // again as it was.
    explicit HurriedUser(quint32 seed);

    quint32 seed() const { return seed_; }
    // count, times KORVANE_STORM_SCALE when set: longer storms by hand.
    static int length(int count);

    void add(const QString &name, Action action, int weight = 1);
    // Runs count actions with the pauses between them. False, and why()
    // tells, when an action failed the test (a QVERIFY inside it).
    bool run(int count);
    // The seed, how many of each action were done and the last ones, for a
    // failure's message.
    QString why() const;

    int below(int bound) { return bound > 0 ? int(random_.bounded(bound)) : 0; }
    template <typename T>
    const T &pick(const QList<T> &from)
    {
        return from.at(below(int(from.size())));
    }

    // A tap where the item is now, without waiting for it to settle: a
    // hurried user does not. False when its middle is out of the window.
    static bool tap(QQuickWindow *window, QQuickItem *item);
    // Items whose objectName starts with prefix that a tap can reach now:
    // shown, enabled, their middle inside the window and not under a popup.
    static QList<QQuickItem *> reachable(AppHarness &app, const QString &prefix);

private:
    struct Entry {
        QString name;
        Action action;
        int weight;
    };
    void pause();

    quint32 seed_;
    QRandomGenerator random_;
    QList<Entry> actions_;
    int totalWeight_ = 0;
    QStringList done_;
    QMap<QString, int> counts_;
};

} // namespace korvane::test
