/*
 * Drives CallCameraLifecycle against a camera whose switches stay unfinished until the test
 * settles them, so requests can be placed in the middle of a switch. Each test passes HeldCamera's
 * apply() to the lifecycle, asks for changes, then settles the held switches in order with
 * finishOne() or failOne(). The tasks returned by the lifecycle are awaited after that, because a
 * held switch cannot finish by itself. The list of applied values then shows which switches really
 * started and in what order.
 */
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/calls/call_camera_lifecycle.h"
#include "fake_clock.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>

using testing_support::wait;

namespace {

// A camera whose switches wait until the test lets them finish, and that can fail.
struct HeldCamera {
    // Filled when a switch starts, not when it finishes, so a held or failed switch is listed too.
    QList<bool> applied;
    // Oldest first. A copy of a completer settles the same future, which is why completing the
    // copy kept here finishes the task handed to the lifecycle.
    std::vector<async::Completer<>> pending;

    // The returned function captures this, so the camera has to outlive the lifecycle; the tests
    // declare it first for that reason.
    CallCameraLifecycle::Apply apply() {
        return [this](bool on) -> QCoro::Task<> {
            applied << on;
            async::Completer<> done;
            pending.push_back(done);
            return done.future();
        };
    }
    void finishOne() {
        // With nothing held this does nothing, so a surplus call is harmless and the check on the
        // applied list decides.
        if (pending.empty()) return;
        async::Completer<> first = pending.front();
        // Removed before completing, since completing can let the lifecycle start its next switch,
        // which appends to this same list.
        pending.erase(pending.begin());
        first.complete();
        // Lets the waiting coroutines run, so that a follow-up switch is already held when the
        // test calls finishOne() again.
        drainEvents();
    }
    void failOne() {
        if (pending.empty()) return;
        async::Completer<> first = pending.front();
        pending.erase(pending.begin());
        first.fail(std::make_exception_ptr(StateException(QStringLiteral("Camera busy."))));
        drainEvents();
    }
};

} // namespace

class CallCameraLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    // The first true starts at once and is held. The wishes false, true, false arrive meanwhile,
    // and only the last one counts: one more switch, to false, gives {true, false}. All four tasks
    // finish with that one drain.
    void changesDuringASwitchFoldIntoOneMoreWithTheLatestWish() {
        HeldCamera camera;
        CallCameraLifecycle lifecycle(camera.apply());
        QCoro::Task<> first = lifecycle.setWanted(true);
        QCOMPARE(camera.applied, QList<bool>{true});
        QCoro::Task<> a = lifecycle.setWanted(false);
        QCoro::Task<> b = lifecycle.setWanted(true);
        QCoro::Task<> c = lifecycle.setWanted(false);
        camera.finishOne();
        QCOMPARE(camera.applied, (QList<bool>{true, false}));
        camera.finishOne();
        wait(std::move(first));
        wait(std::move(a));
        wait(std::move(b));
        wait(std::move(c));
        QCOMPARE(camera.applied, (QList<bool>{true, false}));
        QVERIFY(!lifecycle.running());
    }

    void resetDuringASwitchOnTurnsItOffNext() {
        HeldCamera camera;
        CallCameraLifecycle lifecycle(camera.apply());
        QCoro::Task<> on = lifecycle.setWanted(true);
        // Called while the switch to true is still held, so the camera cannot be turned off until
        // that switch finishes.
        lifecycle.reset();
        camera.finishOne();
        camera.finishOne();
        wait(std::move(on));
        QCOMPARE(camera.applied, (QList<bool>{true, false}));
        QVERIFY(!lifecycle.wanted());
    }

    void theCameraIsOnOnlyWhileWantedAndResumed() {
        HeldCamera camera;
        CallCameraLifecycle lifecycle(camera.apply());
        QCoro::Task<> on = lifecycle.setWanted(true);
        camera.finishOne();
        wait(std::move(on));
        // Suspending turns the camera off but keeps the wish: becoming active turns it on again
        // without another setWanted().
        QCoro::Task<> away = lifecycle.lifecycle(Qt::ApplicationSuspended);
        camera.finishOne();
        wait(std::move(away));
        QCoro::Task<> back = lifecycle.lifecycle(Qt::ApplicationActive);
        camera.finishOne();
        wait(std::move(back));
        QCOMPARE(camera.applied, (QList<bool>{true, false, true}));
    }

    void aFailedSwitchFailsEveryCallerOfItsDrainAndTheNextStartsAfresh() {
        HeldCamera camera;
        CallCameraLifecycle lifecycle(camera.apply());
        QCoro::Task<> first = lifecycle.setWanted(true);
        // Joins the switch already running instead of starting its own, so the one failure reaches
        // both tasks.
        QCoro::Task<> second = lifecycle.sync();
        camera.failOne();
        QCOMPARE(testing_support::failureOf(std::move(first)), QStringLiteral("Camera busy."));
        QCOMPARE(testing_support::failureOf(std::move(second)), QStringLiteral("Camera busy."));
        QVERIFY(!lifecycle.running());
        // The failure left true wanted but not applied, so a plain sync() is enough to try again.
        QCoro::Task<> again = lifecycle.sync();
        camera.finishOne();
        wait(std::move(again));
        QCOMPARE(camera.applied.constLast(), true);
    }
};

ORVEL_TEST(CallCameraLifecycleTest)
#include "call_camera_lifecycle_test.moc"
