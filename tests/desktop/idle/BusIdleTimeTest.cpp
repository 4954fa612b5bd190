/*
 * Runs BusIdleTime's two idle-time sources against a private dbus-daemon that the fixture starts
 * for each test, taking the bus address from the daemon's first line of output. Objects that
 * answer the Mutter idle monitor and freedesktop ScreenSaver interfaces are exported from a
 * QThread of their own. Each is on a bus connection named after the service it registers, so the
 * GUI thread can block while a source is opened. Every connection goes through connect(), which
 * records its name for TearDown. TearDown deletes the objects on their thread, stops that thread,
 * drops the connections and then kills the daemon.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>

#include "desktop/idle/BusIdleTime.h"
#include "support/TempFolder.h"
#include "support/qt/WaitFor.h"

namespace corvaline::testing {
namespace {

// GNOME's idle monitor with a fixed idle time. Stand-ins thread.
class MutterStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
  public:
    // The value is given in milliseconds and returned unchanged on every call.
    explicit MutterStandIn(quint64 milliseconds) : milliseconds_(milliseconds) {}
  public slots:
    quint64 GetIdletime() { return milliseconds_; }

  private:
    quint64 milliseconds_;
};

// What a screensaver answers: an idle time, or an error as GNOME's and KDE's Wayland one give.
struct Answer {
    // Milliseconds; narrowed to uint when ScreenSaverStandIn sends it.
    quint64 milliseconds = 0;
    // When set, the call gets a NotSupported error instead of a time.
    bool refuses = false;
};

// The freedesktop screensaver. Stand-ins thread.
class ScreenSaverStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    explicit ScreenSaverStandIn(Answer answer) : answer_(answer) {}
  public slots:
    // Through QDBusContext, once sendErrorReply has been called the slot's return value is not
    // sent, so a refusing answer still returns a number that never reaches the caller.
    uint GetSessionIdleTime() {
        if (answer_.refuses) {
            sendErrorReply(QDBusError::NotSupported,
                           QStringLiteral("GetSessionIdleTime is not supported"));
        }
        return static_cast<uint>(answer_.milliseconds);
    }

  private:
    Answer answer_;
};

// A session bus of the test's own (dbus-daemon) with the desktop's services standing in on a
// thread of their own, since opening a source asks the bus and waits. GUI thread.
class BusIdleTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        const QString socket = QString::fromStdString((folder_.path() / "bus").string());
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                              QStringLiteral("--address=unix:path=") + socket});
        daemon_.start();
        // The address is printed because of --print-address=1; with no such program, or no output
        // within five seconds, the test is skipped.
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
            GTEST_SKIP() << "no dbus-daemon to run a bus";
        }
        // readLine keeps the trailing newline; trimmed() removes it so connectToBus gets a bare
        // address.
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        standIns_.start();
    }

    void TearDown() override {
        // Each object lives on standIns_ after moveToThread, so it is destroyed there; a blocking
        // queued call needs that thread's event loop, which is why this comes before quit().
        for (auto& object : offered_) {
            QMetaObject::invokeMethod(
                object.get(), [&object] { object.reset(); }, Qt::BlockingQueuedConnection);
        }
        standIns_.quit();
        standIns_.wait();
        for (const auto& name : connections_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }

  public:
    QDBusConnection connect(const QString& name) {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

    // Offers the service under its bus name, from a connection of its own.
    void offer(std::unique_ptr<QObject> service, const QString& name, const QString& path) {
        // Moved before registration so its slots run on standIns_, not on the GUI thread that
        // blocks while a source is opened.
        service->moveToThread(&standIns_);
        // Named after the service, so a test can drop the service by disconnecting under that
        // name.
        auto bus = connect(name);
        ASSERT_TRUE(bus.registerObject(path, service.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(name));
        offered_.push_back(std::move(service));
    }
    void offerMutter(quint64 milliseconds) {
        offer(std::make_unique<MutterStandIn>(milliseconds),
              QStringLiteral("org.gnome.Mutter.IdleMonitor"),
              QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
    }
    void offerScreenSaver(Answer answer) {
        offer(std::make_unique<ScreenSaverStandIn>(answer),
              QStringLiteral("org.freedesktop.ScreenSaver"),
              QStringLiteral("/org/freedesktop/ScreenSaver"));
    }

    TempFolder folder_;
    QProcess daemon_;
    QString address_;
    QThread standIns_;
    std::vector<std::unique_ptr<QObject>> offered_;
    QStringList connections_;
};

using Open = std::function<std::unique_ptr<desktop::BusIdleTime>(const QDBusConnection&)>;

struct Source {
    const char* name;
    Open open;
    std::function<void(BusIdleTimeTest&, quint64)> offer;
};

TEST_F(BusIdleTimeTest, ASourceAnswersInSecondsWhereTheSessionOffersIt) {
    const Source sources[] = {
        {"GNOME IdleMonitor", desktop::BusIdleTime::openMutterIdleMonitor,
         [](BusIdleTimeTest& test, quint64 ms) { test.offerMutter(ms); }},
        {"freedesktop ScreenSaver", desktop::BusIdleTime::openScreenSaver,
         [](BusIdleTimeTest& test, quint64 ms) {
             test.offerScreenSaver({ms, false});
         }},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        const auto name = QString::fromLatin1(source.name);
        // With nothing offered yet, opening fails; this uses a connection name of its own, apart
        // from the one opened after the offer.
        EXPECT_EQ(source.open(connect(name + QStringLiteral(" before"))), nullptr);
        // 61500 ms must come back in seconds: at least 61.5 and below 64.
        source.offer(*this, 61500);
        auto idle = source.open(connect(name));
        ASSERT_NE(idle, nullptr);
        // The first reading can be empty until the service has answered, so the test waits for
        // one.
        ASSERT_TRUE(waitFor([&] { return idle->secondsSinceLastInput().has_value(); }));
        EXPECT_GE(*idle->secondsSinceLastInput(), 61.5);
        EXPECT_LT(*idle->secondsSinceLastInput(), 64.0);
    }
}

TEST_F(BusIdleTimeTest, AScreenSaverThatRefusesTheIdleTimeIsNoSource) {
    offerScreenSaver({0, true});
    EXPECT_EQ(desktop::BusIdleTime::openScreenSaver(connect(QStringLiteral("client"))), nullptr);
}

TEST_F(BusIdleTimeTest, AServiceThatStopsAnsweringGivesNoIdleTime) {
    offerMutter(1000);
    auto idle = desktop::BusIdleTime::openMutterIdleMonitor(connect(QStringLiteral("client")));
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(waitFor([&] { return idle->secondsSinceLastInput().has_value(); }));
    // Drops the service's own connection, named after the service in offer(), so the bus releases
    // the name and later questions go unanswered; the reading must then turn empty.
    QDBusConnection::disconnectFromBus(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
    EXPECT_TRUE(waitFor([&] { return !idle->secondsSinceLastInput().has_value(); }));
}

}  // namespace
}  // namespace corvaline::testing

#include "BusIdleTimeTest.moc"
