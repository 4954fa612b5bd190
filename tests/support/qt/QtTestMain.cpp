// The main of the widget tests: one QApplication for the whole program (offscreen), HOME and
// the XDG folders in a temporary folder so no test touches the real settings or store, no
// session bus or compositor of the desktop, and US English so that the texts the tests expect
// do not depend on the machine. A test that leaves a window shown fails: the next test in the
// same process would meet it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <string>

namespace {

class NoWindowLeftShown : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList left;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                left << QStringLiteral("%1 \"%2\"")
                            .arg(QString::fromLatin1(window->metaObject()->className()),
                                 window->windowTitle());
                window->hide();  // one leak fails one test, not all that follow
            }
        }
        EXPECT_TRUE(left.isEmpty()) << "windows left shown: " << left.join(", ").toStdString();
    }
};

}  // namespace

// Qt's font engines keep the patterns fontconfig matched for fallback fonts (emoji, symbols)
// in caches that live until exit: the sanitizer's leak check is not to count them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvaline-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return 1;
    }
    const std::filesystem::path home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    // The desktop the developer is logged into stays out of reach: its session bus and its
    // compositor would answer for idle time and shortcuts. Tests that want a bus start their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    unsetenv("LANGUAGE");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoWindowLeftShown);
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
