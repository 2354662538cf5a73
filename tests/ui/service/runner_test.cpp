// Jobs of the service windows: the work runs off the window's thread and its result comes back
// on it; a job that throws hands on its failure value; a result whose receiver has gone is
// dropped; the runner says when it is busy.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "service/ui/servicerunner.h"

using lumo::ui::ServiceRunner;

class RunnerTest : public QObject {
    Q_OBJECT
  private slots:
    void resultsComeBackOnTheWindowThread();
    void aThrowingJobHandsOnItsFailure();
    void aGoneReceiverGetsNothing();
};

void RunnerTest::resultsComeBackOnTheWindowThread() {
    ServiceRunner runner;
    QSignalSpy busy(&runner, &ServiceRunner::busyChanged);
    QThread* workThread = nullptr;
    QThread* thenThread = nullptr;
    int got = 0;
    runner.run<int>(
        [&] {
            workThread = QThread::currentThread();
            return 7;
        },
        nullptr,
        [&](int v) {
            thenThread = QThread::currentThread();
            got = v;
        });
    QCOMPARE(runner.running(), 1);
    QTRY_COMPARE(got, 7);
    QVERIFY(workThread != QThread::currentThread());
    QCOMPARE(thenThread, QThread::currentThread());
    QCOMPARE(runner.running(), 0);
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy[0][0].toBool(), true);
    QCOMPARE(busy[1][0].toBool(), false);
}

void RunnerTest::aThrowingJobHandsOnItsFailure() {
    ServiceRunner runner;
    int got = 0;
    runner.run<int>([]() -> int { throw std::runtime_error("bad reply"); }, nullptr,
                    [&](int v) { got = v; }, -1);
    QTRY_COMPARE(got, -1);
    QCOMPARE(runner.running(), 0);
}

void RunnerTest::aGoneReceiverGetsNothing() {
    ServiceRunner runner;
    auto* receiver = new QObject;
    bool called = false;
    runner.run<int>([] { return 1; }, receiver, [&](int) { called = true; });
    delete receiver;
    QTRY_COMPARE(runner.running(), 0);
    QVERIFY(!called);
}

QTEST_MAIN(RunnerTest)
#include "runner_test.moc"
